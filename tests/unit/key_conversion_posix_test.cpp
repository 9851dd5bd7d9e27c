// Key conversion with stand-in tools: shell scripts named buildBlock2 and block2, put
// on PATH by the test, that record their arguments and folder, or fail in the ways a
// real tool can.
#include "keyconv/key_conversion.h"
#include "keyconv/key_tools_job.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <ios>
#include <memory>
#include <string>
#include <thread>

#include "support/package_builder.h"
#include "support/temp_folder.h"
#include "upgrade_data/data_type.h"
#include "upgrade_data/rs232_header.h"

using namespace VelmarToolSet;
using sl_test::ReadWholeFile;
using sl_test::TempFolder;

namespace {

// buildBlock2 takes its time before key.bin appears, so a block2 started without waiting
// for it finds no key.bin and fails.
const char* const kBuildBlock2Script =
    "#!/bin/sh\n"
    "printf '%s\\n' \"$@\" > buildBlock2.args\n"
    "pwd -P > buildBlock2.cwd\n"
    "sleep 0.2\n"
    "cat \"$1\" > \"$2\"\n";
// Exits with 3 when its input file is absent, otherwise copies it. Together the two scripts carry
// key.txt unchanged through key.bin into block2.txt, so tests can compare the end result with the
// key text.
const char* const kBlock2Script =
    "#!/bin/sh\n"
    "printf '%s\\n' \"$@\" > block2.args\n"
    "[ -f \"$1\" ] || exit 3\n"
    "cat \"$1\" > block2.txt\n";

class KeyConversion : public ::testing::Test {
protected:
    // The tools folder goes in front, so its scripts win over installed tools of the same name,
    // while the rest of PATH stays reachable for the cat and sleep they call. An unset PATH is
    // saved as an empty one.
    void SetUp() override {
        const char* path = ::getenv("PATH");
        savedPath_ = path ? path : "";
        ::setenv("PATH", (tools_.Path() + ":" + savedPath_).c_str(), 1);
    }
    void TearDown() override { ::setenv("PATH", savedPath_.c_str(), 1); }

    void InstallTool(const std::string& name, const char* script, mode_t mode = 0755) {
        InstallToolIn(tools_, name, script, mode);
    }
    // Static and given its folder, so the fault table can install tools in a fresh folder for each
    // row.
    static void InstallToolIn(const TempFolder& folder, const std::string& name, const char* script,
                              mode_t mode = 0755) {
        ::chmod(folder.Write(name, script).c_str(), mode);
    }
    void InstallGoodTools() {
        InstallTool("buildBlock2", kBuildBlock2Script);
        InstallTool("block2", kBlock2Script);
    }

    // The whole conversion as the window runs it, with `chosenOutput` inside the folder.
    std::string Convert(const std::string& keyText, const std::string& chosenOutput = "block.rs232") {
        InstallGoodTools();
        work_.Write("key.txt", keyText);
        const std::string folder = KeyWorkingFolder(work_.PathOf("key.txt"));
        RunKeyTools(folder);
        return WriteKeyPackage(folder, work_.PathOf(chosenOutput));
    }

    // What RunKeyTools threw ("" when it did not).
    std::string FailureOf(std::chrono::milliseconds timeLimit = kKeyToolTimeLimit) {
        return FailureIn(work_.Path(), timeLimit);
    }
    // Catches KeyToolFailure alone; any other exception escapes and fails the test. An empty
    // result means that both tools succeeded.
    static std::string FailureIn(const std::string& folder, std::chrono::milliseconds timeLimit) {
        try {
            RunKeyTools(folder, timeLimit);
        } catch (const KeyToolFailure& failure) {
            return failure.what();
        }
        return "";
    }

    // The expected header is fixed and does not depend on the key text, so the plain and the
    // packaged input are checked against the same values.
    static void ExpectKeyHeader(const Rs232Header& header) {
        EXPECT_STREQ(header.Text1.c_str(), "QUORIX");
        EXPECT_STREQ(header.Text2.c_str(), "QUORIX");
        EXPECT_STREQ(header.Text3.c_str(), "00000000102");
        EXPECT_EQ(header.AddressText, "FA020000");
        EXPECT_STREQ(header.Text4.c_str(), "001");
        EXPECT_EQ(header.DataType, DataTypeFromName("Extend"));
    }

    TempFolder tools_;
    TempFolder work_;
    std::string savedPath_;
};

// True when the process has ended: no such process, or a zombie left to its new parent.
bool ProcessGone(pid_t pid) {
    // Signal 0 sends nothing and only asks whether the process exists. An error other than ESRCH
    // does not count as ended. A zombie still answers, so its state has to be read from /proc.
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    const std::string stat = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
    // The stat line looks like "1234 (sleep) Z 1 ...". The name may itself contain a closing
    // parenthesis, so the last one is taken, and the state letter follows it after one space.
    const size_t nameEnd = stat.rfind(')');
    return nameEnd != std::string::npos && stat.compare(nameEnd, 3, ") Z") == 0;
}

// Waits (hang guard only) until the process has ended.
bool EndsSoon(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ProcessGone(pid)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The number a tool script wrote into `name`, waiting for it to appear (hang guard).
pid_t PidWrittenTo(const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        const std::string text = ReadWholeFile(path);
        // The trailing newline shows that echo has written the whole number; without this check a
        // half-written pid could be parsed.
        if (!text.empty() && text.back() == '\n') return static_cast<pid_t>(std::stol(text));
        // 0 stands for "never appeared". Callers must assert that the pid is above 0 before using
        // it, since kill treats 0 as the caller's own process group.
        if (std::chrono::steady_clock::now() >= deadline) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

TEST_F(KeyConversion, ToolsRunInTheKeyFolderOnKeyTxtOneAfterTheOther) {
    InstallGoodTools();
    work_.Write("key.txt", "KEY DATA");
    const std::string before = std::filesystem::current_path().string();

    // Whatever file was chosen, the tools are given key.txt.
    const std::string folder = KeyWorkingFolder(work_.PathOf("new.txt"));
    EXPECT_EQ(folder, work_.Path());
    RunKeyTools(folder);

    // The script prints one argument per line, so this checks their number and order as well as
    // their text.
    EXPECT_EQ(ReadWholeFile(work_.PathOf("buildBlock2.args")), "key.txt\nkey.bin\n");
    EXPECT_EQ(ReadWholeFile(work_.PathOf("block2.args")), "key.bin\n-f\n");
    // pwd -P prints the path with symbolic links resolved, so the expected path is made canonical
    // too.
    EXPECT_EQ(ReadWholeFile(work_.PathOf("buildBlock2.cwd")),
              std::filesystem::canonical(work_.Path()).string() + "\n");
    EXPECT_EQ(ReadWholeFile(work_.PathOf("block2.txt")), "KEY DATA");
    // The working folder belongs to the whole process, so the tools must get theirs without the
    // caller's being changed.
    EXPECT_EQ(std::filesystem::current_path().string(), before);
}

// A tool that fails in any way stops the conversion with a text naming the tool, its
// arguments and the reason; last run's key.bin and block2.txt are gone, so no stale key
// can be packaged.
struct ToolFault {
    const char* what;
    const char* buildBlock2;  // script; nullptr: not on PATH
    const char* block2;
    // Applies to buildBlock2 alone and has no effect when its script is nullptr; block2 is
    // installed with the default 0755.
    mode_t buildBlock2Mode;
    const char* expected;     // "{folder}" stands for the working folder
};

const char* const kExits3 = "#!/bin/sh\nexit 3\n";
// $$ is the shell's own pid, so the tool ends by a signal and has no exit status to report.
const char* const kKillsItself = "#!/bin/sh\nkill -9 $$\n";
// exec replaces the shell with sleep under the same pid, so the time limit acts on a single
// process.
const char* const kHangs = "#!/bin/sh\nexec sleep 30\n";
// Reports success without writing its output, which shows that exit status 0 alone is not
// accepted.
const char* const kLeavesNothing = "#!/bin/sh\nexit 0\n";

const ToolFault kToolFaults[] = {
    {"missing", nullptr, kBlock2Script, 0755, "buildBlock2 key.txt key.bin: not found"},
    {"not executable", kBuildBlock2Script, kBlock2Script, 0644, "buildBlock2 key.txt key.bin: not executable"},
    {"exits 3", kExits3, kBlock2Script, 0755, "buildBlock2 key.txt key.bin: exited with status 3"},
    {"killed", kBuildBlock2Script, kKillsItself, 0755, "block2 key.bin -f: killed by signal 9"},
    {"hangs", kHangs, kBlock2Script, 0755, "buildBlock2 key.txt key.bin: did not finish within 300 ms"},
    {"no key.bin", kLeavesNothing, kBlock2Script, 0755,
     "buildBlock2 key.txt key.bin: finished but left no {folder}/key.bin"},
    {"no block2.txt", kBuildBlock2Script, kLeavesNothing, 0755,
     "block2 key.bin -f: finished but left no {folder}/block2.txt"},
};

TEST_F(KeyConversion, FailingToolStopsTheConversionNamingToolArgumentsAndReason) {
    for (const ToolFault& fault : kToolFaults) {
        SCOPED_TRACE(fault.what);
        // New folders for each row keep one row's tools and output away from the next. PATH is
        // rebuilt from savedPath_, so the "missing" row cannot find a buildBlock2 installed for
        // another row.
        const TempFolder tools;
        const TempFolder work;
        ::setenv("PATH", (tools.Path() + ":" + savedPath_).c_str(), 1);
        if (fault.buildBlock2) InstallToolIn(tools, "buildBlock2", fault.buildBlock2, fault.buildBlock2Mode);
        InstallToolIn(tools, "block2", fault.block2);
        work.Write("key.txt", "NEW KEY");
        work.Write("key.bin", "LAST WEEK");
        work.Write("block2.txt", "LAST WEEK");

        std::string expected = fault.expected;
        const size_t folder = expected.find("{folder}");
        // 8 is the length of "{folder}". Rows without the placeholder are compared as they stand.
        if (folder != std::string::npos) expected.replace(folder, 8, work.Path());
        // The limit must stay above the 200 ms that kBuildBlock2Script sleeps, or the rows where
        // block2 is at fault would report buildBlock2 as too slow.
        EXPECT_EQ(FailureIn(work.Path(), std::chrono::milliseconds(300)), expected);

        EXPECT_FALSE(std::filesystem::exists(work.PathOf("block2.txt")));
        // Not a check for absence: in the "killed" and "no block2.txt" rows buildBlock2 succeeds,
        // so key.bin exists and holds the new key.
        EXPECT_NE(ReadWholeFile(work.PathOf("key.bin")), "LAST WEEK");
    }
}

TEST_F(KeyConversion, ToolPastItsTimeLimitIsKilledWithWhatItStarted) {
    // The script leaves a background sleep behind and records both pids: $! is the helper, and $$
    // stays valid for the tool because exec keeps the pid.
    InstallTool("buildBlock2",
                "#!/bin/sh\n"
                "sleep 30 &\n"
                "echo $! > helper.pid\n"
                "echo $$ > tool.pid\n"
                "exec sleep 30\n");
    InstallTool("block2", kBlock2Script);
    EXPECT_NE(FailureOf(std::chrono::milliseconds(500)).find("did not finish within 500 ms"), std::string::npos);

    const pid_t tool = PidWrittenTo(work_.PathOf("tool.pid"));
    const pid_t helper = PidWrittenTo(work_.PathOf("helper.pid"));
    ASSERT_GT(tool, 0);
    ASSERT_GT(helper, 0);
    // The tool must be gone as soon as RunKeyTools returns, so there is no waiting here. The
    // helper is not a child of this process, so its end is polled for.
    EXPECT_TRUE(ProcessGone(tool)) << "the tool was not reaped";
    EXPECT_TRUE(EndsSoon(helper)) << "a process the tool started still runs";
    EXPECT_FALSE(std::filesystem::exists(work_.PathOf("block2.args")));  // block2 never ran
}

TEST_F(KeyConversion, FolderThatCannotBeEnteredIsNamed) {
    InstallGoodTools();
    const std::string missing = work_.PathOf("no-such-folder");
    try {
        // Must throw; reaching FAIL on the next line means that the missing folder went unnoticed.
        RunKeyTools(missing);
        FAIL() << "no exception";
    } catch (const KeyToolFailure& failure) {
        EXPECT_EQ(std::string(failure.what()),
                  "buildBlock2 key.txt key.bin: cannot enter folder " + missing + ": No such file or directory");
    }
}

TEST_F(KeyConversion, OldOutputThatCannotBeRemovedStopsBeforeAnyTool) {
    InstallGoodTools();
    work_.Write("key.txt", "KEY");
    // A folder with a file in it takes the place of the old output, so it cannot be removed the
    // way a plain file can.
    std::filesystem::create_directory(work_.PathOf("block2.txt"));
    work_.Write("block2.txt/inside", "x");
    try {
        RunKeyTools(work_.Path());
        FAIL() << "no exception";
    } catch (const KeyToolFailure& failure) {
        EXPECT_NE(std::string(failure.what()).find("cannot remove the old " + work_.PathOf("block2.txt")),
                  std::string::npos)
            << failure.what();
    }
    // The script writes this file before anything else, so its absence proves that buildBlock2 was
    // not started.
    EXPECT_FALSE(std::filesystem::exists(work_.PathOf("buildBlock2.args")));
}

TEST_F(KeyConversion, PlainBlock2TxtBecomesThePayload) {
    // Old output that the conversion has to replace; if it survived, the payload check below would
    // see "LAST WEEK".
    work_.Write("block2.txt", "LAST WEEK");
    const std::string output = Convert("plain key text\r\n");
    // The chosen name already ends in .rs232, so it comes back unchanged.
    // UnwritableOutputThrowsNamingIt covers a name without the extension.
    EXPECT_EQ(output, work_.PathOf("block.rs232"));
    Rs232Header written(false);
    ASSERT_TRUE(written.ReadPackageFile(output));
    // The carriage return and line feed must survive, so the text has to be carried byte for byte.
    EXPECT_EQ(written.Payload, "plain key text\r\n");
    ExpectKeyHeader(written);
}

TEST_F(KeyConversion, PackageBlock2TxtGivesItsPayloadUnderTheKeyHeader) {
    sl_test::PackageFields fields;
    fields.text1 = "OTHER";
    fields.address = "12345678";
    fields.dataType = kDataTypeBooter;
    // The scripts only copy, so block2.txt is itself a complete package here. Its inner payload
    // must be taken out and its own text, address and data type replaced by the key header, not
    // wrapped a second time.
    const std::string output = Convert(sl_test::MakePackage(fields, "inner payload"));
    Rs232Header written(false);
    ASSERT_TRUE(written.ReadPackageFile(output));
    EXPECT_EQ(written.Payload, "inner payload");
    ExpectKeyHeader(written);
}

// The tools on a worker thread, as the window runs them.
TEST_F(KeyConversion, JobRunsTheToolsAndReportsTheirFailure) {
    InstallGoodTools();
    work_.Write("key.txt", "KEY DATA");
    {
        KeyToolsJob job(work_.Path());
        // Finish gives the failure text, empty on success, and the job must count as done once it
        // has returned.
        EXPECT_EQ(job.Finish(), "");
        EXPECT_TRUE(job.IsDone());
    }
    EXPECT_EQ(ReadWholeFile(work_.PathOf("block2.txt")), "KEY DATA");

    // Overwrites block2 only. The good buildBlock2 stays in place, so the reported failure has to
    // come from the second tool.
    InstallTool("block2", kExits3);
    KeyToolsJob failing(work_.Path());
    EXPECT_EQ(failing.Finish(), "block2 key.bin -f: exited with status 3");
}

TEST_F(KeyConversion, DroppingARunningJobKillsTheToolAndReturns) {
    InstallTool("buildBlock2", "#!/bin/sh\necho $$ > tool.pid\nexec sleep 30\n");
    InstallTool("block2", kBlock2Script);
    auto job = std::make_unique<KeyToolsJob>(work_.Path());  // the full 60 s limit
    // Waiting for the pid makes sure that the tool is really running before the job is dropped.
    const pid_t tool = PidWrittenTo(work_.PathOf("tool.pid"));
    ASSERT_GT(tool, 0);
    EXPECT_FALSE(job->IsDone());

    const auto before = std::chrono::steady_clock::now();
    job.reset();
    // The tool would sleep for 30 s, so a destructor that waited for it to end by itself would
    // exceed this bound.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));  // hang guard
    EXPECT_TRUE(ProcessGone(tool));
}

TEST_F(KeyConversion, MissingBlock2TxtThrowsAndWritesNothing) {
    try {
        WriteKeyPackage(work_.Path(), work_.PathOf("block.rs232"));
        FAIL() << "no exception";
    } catch (const std::ios_base::failure& error) {
        EXPECT_NE(std::string(error.what()).find(work_.PathOf("block2.txt")), std::string::npos) << error.what();
    }
    // A failed conversion must not leave an output file that could be taken for a finished
    // package.
    EXPECT_FALSE(std::filesystem::exists(work_.PathOf("block.rs232")));
}

TEST_F(KeyConversion, UnwritableOutputThrowsNamingIt) {
    work_.Write("block2.txt", "data");
    const std::string chosen = work_.PathOf("no-such-folder/block");
    try {
        WriteKeyPackage(work_.Path(), chosen);
        FAIL() << "no exception";
    } catch (const std::ios_base::failure& error) {
        // The chosen name has no extension, so the error must name the path actually opened, with
        // .rs232 added.
        EXPECT_NE(std::string(error.what()).find(chosen + ".rs232"), std::string::npos) << error.what();
    }
}

}  // namespace
