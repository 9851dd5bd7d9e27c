// Whole-file writes and reads through the wide calls: a path with characters outside the
// ANSI code page, a replaced file, and failures that must leave the old file as it was.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

#include "support/temp_folder.h"
#include "platform/atomic_file_write.h"
#include "platform/file_bytes.h"

using VelmarToolSet::FileFailure;
using VelmarToolSet::ReadFileBytes;
using VelmarToolSet::WriteFileAtomically;

namespace {

const VelmarToolSet::FileWriteTexts kTexts{"error: Cannot Create File", "error: Cannot Write File"};

// "Ölwerk 漢字" and "Übersicht ✓.bin": characters that no single ANSI code page has.
const std::string kFolderName = "\xC3\x96lwerk \xE6\xBC\xA2\xE5\xAD\x97";
const std::string kFileName = "\xC3\x9C" "bersicht \xE2\x9C\x93.bin";

class AtomicFileWriteWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = temp_.Path() + "\\" + kFolderName;
        ASSERT_TRUE(std::filesystem::create_directory(std::filesystem::u8path(folder_)));
        path_ = folder_ + "\\" + kFileName;
    }
    // The names in the folder: no temporary file may be left.
    size_t EntriesInFolder() const {
        size_t count = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(std::filesystem::u8path(folder_)))
            ++count;
        return count;
    }

    sl_test::TempFolder temp_;
    std::string folder_, path_;
};

TEST_F(AtomicFileWriteWindowsTest, NonAsciiPathIsWrittenReplacedAndReadBack) {
    WriteFileAtomically(path_, std::string("first\0\r\n", 8), kTexts);
    EXPECT_EQ(ReadFileBytes(path_), std::string("first\0\r\n", 8));  // bytes, no text-mode line ends
    WriteFileAtomically(path_, "second", kTexts);
    EXPECT_EQ(ReadFileBytes(path_), "second");
    EXPECT_EQ(EntriesInFolder(), 1u);
    // The name on disk is the one given, not a code-page mangling of it.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::u8path(folder_) / std::filesystem::u8path(kFileName)));
}

TEST_F(AtomicFileWriteWindowsTest, FileHeldOpenByAnotherProgramStaysAsItWas) {
    WriteFileAtomically(path_, "old", kTexts);
    // As an editor or a spreadsheet holds a file: others may read it, not replace it.
    const HANDLE held = CreateFileW(std::filesystem::u8path(path_).wstring().c_str(), GENERIC_READ, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    try {
        WriteFileAtomically(path_, "new", kTexts);
        ADD_FAILURE() << "a held file was replaced";
    } catch (const FileFailure& failure) {
        EXPECT_EQ(failure.Path(), path_);
        EXPECT_FALSE(failure.Reason().empty());
        EXPECT_EQ(std::string(failure.what()).rfind("error: Cannot Write File: " + path_ + ": ", 0), 0u)
            << failure.what();
    }
    CloseHandle(held);
    EXPECT_EQ(ReadFileBytes(path_), "old");
    EXPECT_EQ(EntriesInFolder(), 1u);
}

TEST_F(AtomicFileWriteWindowsTest, FolderInThePlaceOfTheFileIsLeftAlone) {
    ASSERT_TRUE(std::filesystem::create_directory(std::filesystem::u8path(path_)));
    EXPECT_THROW(WriteFileAtomically(path_, "data", kTexts), FileFailure);
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::u8path(path_)));
    EXPECT_EQ(EntriesInFolder(), 1u);
    try {
        ReadFileBytes(path_);
        ADD_FAILURE() << "a folder was read as a file";
    } catch (const FileFailure& failure) {
        EXPECT_EQ(failure.Reason(), "Is a directory");
    }
}

TEST_F(AtomicFileWriteWindowsTest, MissingFolderNamesThePathAndTheSystemsReason) {
    const std::string path = folder_ + "\\missing\\out.bin";
    try {
        WriteFileAtomically(path, "data", kTexts);
        ADD_FAILURE() << "wrote into a missing folder";
    } catch (const FileFailure& failure) {
        EXPECT_EQ(std::string(failure.what()), "error: Cannot Create File: " + path + ": " + failure.Reason());
        EXPECT_FALSE(failure.Reason().empty());
    }
    EXPECT_THROW(ReadFileBytes(path), FileFailure);
    EXPECT_THROW(VelmarToolSet::CheckFolderTakesNewFiles(path), FileFailure);
    EXPECT_NO_THROW(VelmarToolSet::CheckFolderTakesNewFiles(path_));
    EXPECT_EQ(EntriesInFolder(), 0u);
}

TEST_F(AtomicFileWriteWindowsTest, DeviceIsWrittenInPlaceNeverReplaced) {
    EXPECT_NO_THROW(WriteFileAtomically("NUL", "discarded", kTexts));
    EXPECT_NO_THROW(VelmarToolSet::CheckFolderTakesNewFiles("NUL"));
}

TEST(FolderOfWindowsPath, EitherSeparatorAndDriveRoots) {
    struct Case {
        const char* path;
        const char* folder;
    } cases[] = {
        {"C:\\data\\out.bin", "C:\\data"}, {"C:/data/out.bin", "C:/data"}, {"C:\\out.bin", "C:\\"},
        {"C:out.bin", "C:"},               {"out.bin", "."},               {"\\\\server\\share\\out.bin", "\\\\server\\share"},
    };
    for (const Case& c : cases) EXPECT_EQ(VelmarToolSet::FolderOf(c.path), c.folder) << c.path;
}

}  // namespace
