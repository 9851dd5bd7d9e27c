// "Conv Key" in the main window: its two dialogs, the tools run on key.txt in the chosen
// file's folder off the GUI thread, and what the operator sees when no package can be
// written. The tools are stand-in shell scripts put on PATH.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>

#include <wx/timer.h>

#include "app/app.h"
#include "support/upgrader_frame_fixture.h"
#include "upgrade_data/rs232_header.h"

// Presses "Conv Key" with file-dialog answers queued beforehand and shell scripts standing in for
// the two tools, then checks the dialogs, the boxes and the files left in the work folder. Data
// goes from key.txt through buildBlock2 to key.bin, through block2 to block2.txt, and from there
// into the .rs232 package. Scripts and answers must be in place before the click, and answers are
// used up in order: key file first, output file second. ConvertKeys pumps events until the run has
// ended; tests that look at a running conversion click the button themselves.
SL_GUI_TEST_ENVIRONMENT(RavenflasherApp);

namespace {

// Copies input to output unchanged, so the text of key.txt can be recognised in the finished
// package.
const char* const kCopyingBuildBlock2 = "#!/bin/sh\ncat \"$1\" > \"$2\"\n";
// Ignores its second argument and writes block2.txt to the current folder, so it works only if the
// tool is started in the key file's folder.
const char* const kCopyingBlock2 = "#!/bin/sh\n[ -f \"$1\" ] || exit 3\ncat \"$1\" > block2.txt\n";
const char* const kExits3 = "#!/bin/sh\nexit 3\n";
// $$ is the shell's own process id, so the script ends by a signal and has no exit status.
const char* const kKillsItself = "#!/bin/sh\nkill -9 $$\n";
// exec replaces the shell with sleep, so the id written to tool.pid stays that of the running
// process.
const char* const kHangs = "#!/bin/sh\necho $$ > tool.pid\nexec sleep 30\n";
// Reports success without writing a file: exit status 0 alone must not count as a result.
const char* const kLeavesNothing = "#!/bin/sh\nexit 0\n";
// Waits until the test lets it go on, so the test decides when the tool ends; gives up
// waiting after about 10 s, so a window that blocks on it fails instead of hanging.
const char* const kWaitsForGo =
    "#!/bin/sh\n"
    "i=0\n"
    "while [ ! -f go ] && [ $i -lt 500 ]; do sleep 0.02; i=$((i+1)); done\n"
    "cat \"$1\" > \"$2\"\n";

class ConvKeyTest : public sl_test::UpgraderFrameFixture {
protected:
    void SetUp() override {
        UpgraderFrameFixture::SetUp();
        const char* path = ::getenv("PATH");
        // getenv gives null when PATH is unset, and a std::string must not be built from null. The
        // scripts' folder then goes in front, while sh's own commands are still found on the old
        // path.
        savedPath_ = path ? path : "";
        ::setenv("PATH", (tools_.Path() + ":" + savedPath_).c_str(), 1);
        work_.Write("key.txt", "KEY MATERIAL\n");
    }
    void TearDown() override {
        ::setenv("PATH", savedPath_.c_str(), 1);
        UpgraderFrameFixture::TearDown();
    }

    // A null script leaves that tool off PATH.
    void InstallTools(const char* buildBlock2, const char* block2) {
        // Takes away the script of an earlier call, or a null argument would leave that one on
        // PATH. Removing a file that is not there is no error.
        std::filesystem::remove(tools_.PathOf("buildBlock2"));
        if (buildBlock2) ::chmod(tools_.Write("buildBlock2", buildBlock2).c_str(), 0755);
        ::chmod(tools_.Write("block2", block2).c_str(), 0755);
    }

    // Clicks "Conv Key" and lets the window run until the conversion has ended.
    void ConvertKeys() {
        ClickButton(ID_CONV_KEY_BUTTON);
        // This relies on the click itself marking the conversion as running; otherwise the wait
        // would be over before it began.
        ASSERT_TRUE(sl_test::PumpEventsUntil([this] { return !frame_->KeyConversionRunning(); }));
    }

    sl_test::TempFolder tools_;
    sl_test::TempFolder work_;
    std::string savedPath_;
};

TEST_F(ConvKeyTest, ToolsRunOnKeyTxtInTheChosenFolderAndThePackageIsWritten) {
    InstallTools(kCopyingBuildBlock2, kCopyingBlock2);
    // The operator picks new.txt, yet the package must hold the text of key.txt: only the folder
    // of the chosen file counts. Likewise keys.bin as output becomes keys.rs232.
    work_.Write("new.txt", "NOT THE KEY\n");
    AnswerFileDialog(work_.PathOf("new.txt"));
    AnswerFileDialog(work_.PathOf("keys.bin"));
    ConvertKeys();

    ASSERT_EQ(dialogs_.size(), 2u);
    EXPECT_EQ(dialogs_[0].message, "Select the upgrade key.txt file");
    EXPECT_EQ(dialogs_[0].wildcard, "All Support files (*.txt)|*.txt|BIN files (*.txt)|*.txt|All files (*.*)|*");
    EXPECT_EQ(dialogs_[1].message, "Make block.rs232 file");
    EXPECT_EQ(dialogs_[1].wildcard, "All Support files (*.rs232)|*.rs232");
    EXPECT_TRUE(boxes_.empty());

    VelmarToolSet::Rs232Header written(false);
    ASSERT_TRUE(written.ReadPackageFile(work_.PathOf("keys.rs232")));
    EXPECT_EQ(written.Payload, "KEY MATERIAL\n");
    EXPECT_STREQ(written.Text1.c_str(), "QUORIX");
    EXPECT_EQ(written.DataType, 0);
}

TEST_F(ConvKeyTest, CancellingTheOutputDialogLeavesTheToolFilesAndWritesNothing) {
    InstallTools(kCopyingBuildBlock2, kCopyingBlock2);
    AnswerFileDialog(work_.PathOf("key.txt"));
    // An empty answer stands for Cancel. The output dialog comes after both tools have finished,
    // so their files are already there.
    AnswerFileDialog("");
    ConvertKeys();

    EXPECT_TRUE(std::filesystem::exists(work_.PathOf("key.bin")));
    EXPECT_TRUE(std::filesystem::exists(work_.PathOf("block2.txt")));
    EXPECT_FALSE(std::filesystem::exists(work_.PathOf("block.rs232")));
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(ConvKeyTest, CancellingTheKeyDialogRunsNothing) {
    InstallTools(kCopyingBuildBlock2, kCopyingBlock2);
    AnswerFileDialog("");
    ClickButton(ID_CONV_KEY_BUTTON);
    EXPECT_FALSE(frame_->KeyConversionRunning());
    EXPECT_EQ(dialogs_.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(work_.PathOf("key.bin")));
}

// Whatever goes wrong with a tool, the operator is told which tool, its arguments and
// why; no output dialog follows, nothing is written, and last run's files are gone.
struct ToolFault {
    const char* what;
    const char* buildBlock2;  // nullptr: not on PATH
    const char* block2;
    // Only the start of the box's text, so whatever follows it is not compared.
    const char* expected;
};

// The first three and the last case cover a tool that cannot start, fails, is killed or leaves no
// file; "hangs" runs into the time limit. Faults in block2 come after a buildBlock2 that worked.
const ToolFault kToolFaults[] = {
    {"missing", nullptr, kCopyingBlock2, "buildBlock2 key.txt key.bin: not found"},
    {"exits 3", kExits3, kCopyingBlock2, "buildBlock2 key.txt key.bin: exited with status 3"},
    {"killed", kCopyingBuildBlock2, kKillsItself, "block2 key.bin -f: killed by signal 9"},
    {"hangs", kHangs, kCopyingBlock2, "buildBlock2 key.txt key.bin: did not finish within 300 ms"},
    {"no output", kCopyingBuildBlock2, kLeavesNothing, "block2 key.bin -f: finished but left no "},
};

TEST_F(ConvKeyTest, FailingToolShowsWhyAndWritesNoPackage) {
    // Short against the 30 s sleep of the hanging script, so that case ends quickly. The limit
    // holds for the copying scripts too.
    frame_->SetKeyToolTimeLimit(std::chrono::milliseconds(300));
    for (const ToolFault& fault : kToolFaults) {
        SCOPED_TRACE(fault.what);
        InstallTools(fault.buildBlock2, fault.block2);
        // Leftovers of an earlier run, which must not be taken for this run's output.
        work_.Write("key.bin", "LAST WEEK");
        work_.Write("block2.txt", "LAST WEEK");
        boxes_.clear();
        dialogs_.clear();
        AnswerFileDialog(work_.PathOf("key.txt"));
        // Not expected to be used: if the output dialog did open, it would be answered and counted
        // instead of blocking the test.
        AnswerFileDialog(work_.PathOf("block"));
        ConvertKeys();

        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0].caption, "Conv Key Error");
        EXPECT_EQ(boxes_[0].text.rfind(fault.expected, 0), 0u) << boxes_[0].text;
        EXPECT_EQ(dialogs_.size(), 1u) << "the output dialog was shown";
        EXPECT_FALSE(std::filesystem::exists(work_.PathOf("block.rs232")));
        EXPECT_FALSE(std::filesystem::exists(work_.PathOf("block2.txt")));
        // key.bin may exist, since buildBlock2 succeeds in some cases, so its content is checked
        // and not its absence.
        EXPECT_NE(sl_test::ReadWholeFile(work_.PathOf("key.bin")), "LAST WEEK");
        EXPECT_TRUE(frame_->FindWindow(ID_CONV_KEY_BUTTON)->IsEnabled());
        // Drops the unused output answer, which the next pass would otherwise take as its key
        // file.
        dialogAnswers_.clear();
    }
}

TEST_F(ConvKeyTest, WindowHandlesEventsWhileAToolRunsAndStartsNoSecondConversion) {
    InstallTools(kWaitsForGo, kCopyingBlock2);
    AnswerFileDialog(work_.PathOf("key.txt"));
    AnswerFileDialog(work_.PathOf("block"));
    ClickButton(ID_CONV_KEY_BUTTON);
    ASSERT_TRUE(frame_->KeyConversionRunning());
    EXPECT_FALSE(frame_->FindWindow(ID_CONV_KEY_BUTTON)->IsEnabled());

    // The tool waits for "go": the window's own loop must run a timer meanwhile.
    bool fired = false;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&fired](wxTimerEvent&) { fired = true; });
    timer.StartOnce(20);
    ASSERT_TRUE(sl_test::PumpEventsUntil([&fired] { return fired; }));
    EXPECT_TRUE(frame_->KeyConversionRunning());

    // Sent although the button is disabled. A second conversion would open the key dialog and
    // raise the count to 2.
    ClickButton(ID_CONV_KEY_BUTTON);
    EXPECT_EQ(dialogs_.size(), 1u) << "a second conversion was started";

    // The script looks for this file in its current folder every 0.02 s and then copies its input.
    work_.Write("go", "");
    ASSERT_TRUE(sl_test::PumpEventsUntil([this] { return !frame_->KeyConversionRunning(); }));
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(dialogs_.size(), 2u);
    VelmarToolSet::Rs232Header written(false);
    ASSERT_TRUE(written.ReadPackageFile(work_.PathOf("block.rs232")));
    EXPECT_EQ(written.Payload, "KEY MATERIAL\n");
    EXPECT_TRUE(frame_->FindWindow(ID_CONV_KEY_BUTTON)->IsEnabled());
}

TEST_F(ConvKeyTest, ClosingTheWindowKillsARunningToolAndReturns) {
    InstallTools(kHangs, kCopyingBlock2);  // with the full time limit
    AnswerFileDialog(work_.PathOf("key.txt"));
    AnswerFileDialog(work_.PathOf("block"));
    ClickButton(ID_CONV_KEY_BUTTON);
    pid_t tool = 0;
    ASSERT_TRUE(sl_test::PumpEventsUntil([&] {
        const std::string text = sl_test::ReadWholeFile(work_.PathOf("tool.pid"));
        // The shell creates the file before it writes the number, so the id is accepted only once
        // its line end is there.
        if (!text.empty() && text.back() == '\n') tool = static_cast<pid_t>(std::stol(text));
        return tool > 0;
    }));

    const auto before = std::chrono::steady_clock::now();
    CloseFrame();
    // The tool would sleep for 30 s, so returning within 10 s means it was not waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));  // hang guard
    errno = 0;
    // Signal 0 sends nothing and only asks whether the process exists. A killed but unreaped
    // process still exists, so ESRCH shows that it was both ended and collected.
    EXPECT_EQ(::kill(tool, 0), -1) << "the tool still runs or was not reaped";
    EXPECT_EQ(errno, ESRCH);
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(dialogs_.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(work_.PathOf("block.rs232")));
}

TEST_F(ConvKeyTest, UnwritableOutputShowsABox) {
    InstallTools(kCopyingBuildBlock2, kCopyingBlock2);
    AnswerFileDialog(work_.PathOf("key.txt"));
    // Both tools succeed; it is the package file that cannot be created, because its folder does
    // not exist.
    AnswerFileDialog(work_.PathOf("no/such/folder/block"));
    ConvertKeys();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].caption, "Conv Key Error");
}

}  // namespace
