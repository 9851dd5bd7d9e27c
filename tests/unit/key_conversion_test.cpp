// Key conversion with stand-in tools: shell scripts named buildBlock2 and block2, put
// on PATH by the test, that record their arguments and folder.
#include "keyconv/key_conversion.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <ios>
#include <string>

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
// The arguments are recorded before the check, so block2.args exists even when the run ends with
// exit code 3. block2.txt is written only when the first argument names an existing file.
const char* const kBlock2Script =
    "#!/bin/sh\n"
    "printf '%s\\n' \"$@\" > block2.args\n"
    "[ -f \"$1\" ] || exit 3\n"
    "cat \"$1\" > block2.txt\n";

// The tools live in one folder and the key files in another, so a tool that starts was found
// through PATH and not because it lay beside the key.
class KeyConversion : public ::testing::Test {
protected:
    void SetUp() override {
        InstallTool("buildBlock2", kBuildBlock2Script);
        InstallTool("block2", kBlock2Script);
        const char* path = ::getenv("PATH");
        // getenv returns null for an unset variable, which a std::string must not be built from.
        // The copy is taken before setenv, which may invalidate the pointer.
        savedPath_ = path ? path : "";
        ::setenv("PATH", (tools_.Path() + ":" + savedPath_).c_str(), 1);
    }
    // Runs after a failed assertion too, so a test that points PATH elsewhere cannot spoil the
    // next one.
    void TearDown() override { ::setenv("PATH", savedPath_.c_str(), 1); }

    // The execute bit is what lets the PATH search start the script; Write alone only supplies its
    // text.
    void InstallTool(const std::string& name, const char* script) {
        ::chmod(tools_.Write(name, script).c_str(), 0755);
    }

    // The whole conversion as the window runs it, with `chosenOutput` inside the folder.
    std::string Convert(const std::string& keyText, const std::string& chosenOutput = "block.rs232") {
        work_.Write("key.txt", keyText);
        const std::string folder = KeyWorkingFolder(work_.PathOf("key.txt"));
        // The report is dropped here. A tool that failed shows up in the next step, which throws
        // when block2.txt is missing.
        RunKeyTools(folder);
        return WriteKeyPackage(folder, work_.PathOf(chosenOutput));
    }

    // The c_str() comparisons stop at the first NUL, so any padding behind these texts does not
    // matter, while AddressText must match in full length.
    static void ExpectKeyHeader(const Rs232Header& header) {
        EXPECT_STREQ(header.Text1.c_str(), "QUORIX");
        EXPECT_STREQ(header.Text2.c_str(), "QUORIX");
        EXPECT_STREQ(header.Text3.c_str(), "00000000102");
        EXPECT_EQ(header.AddressText, "FA020000");
        EXPECT_STREQ(header.Text4.c_str(), "001");
        EXPECT_EQ(header.DataType, DataTypeFromName("Extend"));
    }

    // GoogleTest builds a new fixture object for each test, so both folders start fresh and no
    // block2.txt is left over from an earlier test.
    TempFolder tools_;
    TempFolder work_;
    std::string savedPath_;
};

TEST_F(KeyConversion, ToolsRunInTheKeyFolderOnKeyTxtOneAfterTheOther) {
    // Only key.txt is written. The new.txt named below is never created, so the folder has to come
    // from the path's text alone.
    work_.Write("key.txt", "KEY DATA");
    const std::string before = std::filesystem::current_path().string();

    // Whatever file was chosen, the tools are given key.txt.
    const std::string folder = KeyWorkingFolder(work_.PathOf("new.txt"));
    // The chosen path lies directly in the work folder, so cutting off its file name must give
    // back that folder.
    EXPECT_EQ(folder, work_.Path());
    const KeyToolsReport report = RunKeyTools(folder);

    EXPECT_TRUE(report.buildBlock2.Succeeded()) << report.buildBlock2.error;
    EXPECT_TRUE(report.block2.Succeeded()) << report.block2.error;
    // The script's printf repeats its format for each argument, so every line is one argument, in
    // order.
    EXPECT_EQ(ReadWholeFile(work_.PathOf("buildBlock2.args")), "key.txt\nkey.bin\n");
    EXPECT_EQ(ReadWholeFile(work_.PathOf("block2.args")), "key.bin\n-f\n");
    // pwd -P prints the path with symbolic links resolved, so the expected side has to be
    // canonical as well; a temp folder reached through a link would differ otherwise.
    EXPECT_EQ(ReadWholeFile(work_.PathOf("buildBlock2.cwd")),
              std::filesystem::canonical(work_.Path()).string() + "\n");
    EXPECT_EQ(ReadWholeFile(work_.PathOf("block2.txt")), "KEY DATA");
    // The tools' folder must apply to the started processes only, leaving the test's own current
    // folder as it was.
    EXPECT_EQ(std::filesystem::current_path().string(), before);
}

TEST_F(KeyConversion, MissingToolIsReportedAndDoesNotStopTheNextStep) {
    ::setenv("PATH", "/nonexistent", 1);
    // No key.txt is needed, since neither tool can be found to read it.
    const KeyToolsReport report = RunKeyTools(work_.Path());
    EXPECT_FALSE(report.buildBlock2.started);
    EXPECT_NE(report.buildBlock2.error.find("buildBlock2"), std::string::npos);
    EXPECT_FALSE(report.block2.started);
}

TEST_F(KeyConversion, PlainBlock2TxtBecomesThePayload) {
    // The line ending belongs to the test: the payload is compared byte for byte, so any newline
    // translation on the way would fail it.
    const std::string output = Convert("plain key text\r\n");
    EXPECT_EQ(output, work_.PathOf("block.rs232"));
    Rs232Header written(false);
    // Stops the test here on failure, because the fields of a package that was not read prove
    // nothing.
    ASSERT_TRUE(written.ReadPackageFile(output));
    EXPECT_EQ(written.Payload, "plain key text\r\n");
    ExpectKeyHeader(written);
}

// The inner package carries a different text, address and data type, so a header copied through
// instead of replaced fails ExpectKeyHeader.
TEST_F(KeyConversion, PackageBlock2TxtGivesItsPayloadUnderTheKeyHeader) {
    sl_test::PackageFields fields;
    fields.text1 = "OTHER";
    fields.address = "12345678";
    fields.dataType = kDataTypeBooter;
    const std::string output = Convert(sl_test::MakePackage(fields, "inner payload"));
    Rs232Header written(false);
    ASSERT_TRUE(written.ReadPackageFile(output));
    EXPECT_EQ(written.Payload, "inner payload");
    ExpectKeyHeader(written);
}

TEST_F(KeyConversion, MissingBlock2TxtThrowsAndWritesNothing) {
    try {
        // Called directly on an empty folder, without the tools, so there is no block2.txt to
        // read.
        WriteKeyPackage(work_.Path(), work_.PathOf("block.rs232"));
        // Reached only when nothing was thrown. An exception of another type passes the catch and
        // GoogleTest reports it as a failure.
        FAIL() << "no exception";
    } catch (const std::ios_base::failure& error) {
        EXPECT_NE(std::string(error.what()).find(work_.PathOf("block2.txt")), std::string::npos) << error.what();
    }
    // The input has to be read before the output is created, or a failed conversion would leave a
    // file behind.
    EXPECT_FALSE(std::filesystem::exists(work_.PathOf("block.rs232")));
}

TEST_F(KeyConversion, UnwritableOutputThrowsNamingIt) {
    // With readable input in place, the failure can only come from the output side.
    work_.Write("block2.txt", "data");
    const std::string chosen = work_.PathOf("no-such-folder/block");
    try {
        WriteKeyPackage(work_.Path(), chosen);
        FAIL() << "no exception";
    } catch (const std::ios_base::failure& error) {
        // The message must name the path actually opened, with .rs232 appended, and not the name
        // as chosen.
        EXPECT_NE(std::string(error.what()).find(chosen + ".rs232"), std::string::npos) << error.what();
    }
}

// Only a dot after the last slash counts: "old.keys/name" keeps its folder whole. A leading dot is
// cut like any other, so ".hidden" leaves an empty name and becomes ".rs232".
TEST(KeyOutputPath, CutsAtTheLastDotOfTheFileNameThenAppendsRs232) {
    const std::pair<const char*, const char*> cases[] = {
        {"block", "block.rs232"},
        {"a.b.c", "a.b.rs232"},
        {"keys.bin", "keys.rs232"},
        {"old.keys/name", "old.keys/name.rs232"},
        {"/home/op/old.keys/name", "/home/op/old.keys/name.rs232"},
        {"/home/op/block.rs232", "/home/op/block.rs232"},
        {".hidden", ".rs232"},
    };
    for (auto [chosen, expected] : cases) EXPECT_EQ(KeyOutputPath(chosen), expected) << chosen;
}

// The result is never empty: a bare file name gives "." and a file in the root gives "/".
TEST(KeyWorkingFolder, IsThePathUpToItsLastSlash) {
    const std::pair<const char*, const char*> cases[] = {
        {"/home/op/keys/key.txt", "/home/op/keys"}, {"keys/new.txt", "keys"}, {"key.txt", "."}, {"/key.txt", "/"}};
    for (auto [path, expected] : cases) EXPECT_EQ(KeyWorkingFolder(path), expected) << path;
}

}  // namespace
