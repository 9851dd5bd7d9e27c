// Every file the programs write is complete or not there: a missing folder, a full disk
// or a folder in the file's place fails the write with the path and the system's reason,
// leaves the old file as it was and no temporary file behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ios>
#include <string>

#include "settings/ravenflash_config.h"
#include "export/read_back_file.h"
#include "keyconv/key_conversion.h"
#include "sim/simulated_sender.h"
#include "support/small_disk.h"
#include "support/temp_folder.h"
#include "platform/atomic_file_write.h"
#include "upgrade_data/rs232_header.h"

using namespace VelmarToolSet;

namespace {

// One kind of file the programs write, with the words its failure starts with: cannotCreate when
// the new file cannot be made, cannotWrite when its bytes do not fit. The tests add the path and
// the system's reason to these.
struct Writer {
    const char* name;
    std::function<void(const std::string& path)> write;
    std::string cannotCreate;
    std::string cannotWrite;
};

class AtomicFileWriteTest : public ::testing::Test {
protected:
    // The key package entry captures this fixture to reach work_, so the returned writers must not
    // be used after the test ends.
    std::vector<Writer> Writers() {
        return {
            {"package",
             [](const std::string& path) {
                 Rs232Header header(false);
                 header.Payload = MakeDemoProgramData(100000);
                 header.WritePackageFile(path);
             },
             "出错：无法打开输入文件", "error: Cannot Write File"},
            {"factory data text",
             [](const std::string& path) {
                 const std::string block = MakeDemoFactoryBlock();
                 Rs232Header record(false);
                 SaveReadBackFile(reinterpret_cast<const uint8_t*>(block.data()), block.size(), record,
                                  ReadBackFileKind::FactoryDataText, path);
             },
             "error: Cannot Create File", "error: Cannot Write File"},
            {"settings",
             [](const std::string& path) {
                 RavenflashConfig config;
                 config.FilePath = path;
                 config.Save();
             },
             "Can not Open Config File", "Can not Write Config File"},
            {"key package",
             [this](const std::string& path) {
                 // The source file goes into work_ because the tests compare the whole listing of
                 // folder_, where it would count as a stray file.
                 work_.Write("block2.txt", std::string(20000, 'k'));
                 WriteKeyPackage(work_.Path(), path);
             },
             "出错：无法打开输入文件", "error: Cannot Write File"},
        };
    }

    // What `write` threw, "" when it did not.
    static std::string FailureOf(const Writer& writer, const std::string& path) {
        // Only std::ios_base::failure is turned into text; an exception of another type escapes
        // and fails the test.
        try {
            writer.write(path);
        } catch (const std::ios_base::failure& failure) {
            return failure.what();
        }
        return "";
    }

    sl_test::TempFolder folder_;
    sl_test::TempFolder work_;  // where the key tools left block2.txt
};

TEST_F(AtomicFileWriteTest, MissingFolderNamesThePathAndTheReason) {
    const std::string path = folder_.PathOf("no/such/out.rs232");
    for (const Writer& writer : Writers()) {
        // For the settings writer this is "Can not Open Config File: ", the full path, then ": No
        // such file or directory".
        EXPECT_EQ(FailureOf(writer, path), writer.cannotCreate + ": " + path + ": No such file or directory")
            << writer.name;
    }
    // An empty listing also shows that no writer created the missing parent folders.
    EXPECT_EQ(sl_test::FolderListing(folder_.Path()), "");
}

TEST_F(AtomicFileWriteTest, FolderInThePlaceOfTheFileIsLeftAlone) {
    const std::string path = folder_.PathOf("out.rs232");
    std::filesystem::create_directory(path);
    for (const Writer& writer : Writers()) {
        EXPECT_EQ(FailureOf(writer, path), writer.cannotCreate + ": " + path + ": Is a directory") << writer.name;
        // Checked after each writer, so that the one that removed the folder is the one named.
        EXPECT_TRUE(std::filesystem::is_directory(path)) << writer.name;
    }
    EXPECT_EQ(sl_test::FolderListing(folder_.Path()), "out.rs232\n");
}

TEST_F(AtomicFileWriteTest, FullDiskKeepsTheOldFileWholeAndLeavesNoPartialFile) {
    for (const Writer& writer : Writers()) {
        // Each writer gets a disk of its own, because after Fill there is no room to set up the
        // old file for the next one.
        sl_test::SmallDisk disk;
        if (!disk.Mounted()) GTEST_SKIP() << "no small disk here: " << disk.Why();
        const std::string path = disk.PathOf("out.rs232");
        // The old file must be there before the disk is filled. The unnamed stream closes at the
        // end of this statement, which puts its bytes on the disk first.
        std::ofstream(path) << "the old file";
        disk.Fill();
        EXPECT_EQ(FailureOf(writer, path), writer.cannotWrite + ": " + path + ": No space left on device")
            << writer.name;
        EXPECT_EQ(sl_test::ReadWholeFile(path), "the old file") << writer.name;
        // The filler comes from Fill; a temporary file left by the failed write would show as a
        // third name.
        EXPECT_EQ(sl_test::FolderListing(disk.Path()), "filler\nout.rs232\n") << writer.name;
    }
}

TEST_F(AtomicFileWriteTest, EveryWriterReplacesAnOldFileWhole) {
    const std::string path = folder_.PathOf("out.rs232");
    for (const Writer& writer : Writers()) {
        // Puts the old text back for each writer, as the one before has replaced it.
        folder_.Write("out.rs232", "the old file");
        writer.write(path);
        const std::string written = sl_test::ReadWholeFile(path);
        EXPECT_NE(written, "the old file") << writer.name;
        // The old text has 12 bytes, so a result above 100 cannot be the old file or an empty one.
        EXPECT_GT(written.size(), 100u) << writer.name;
        EXPECT_EQ(sl_test::FolderListing(folder_.Path()), "out.rs232\n") << writer.name;
    }
}

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    stat(path.c_str(), &info);
    // Drops the file type and keeps the permission, set-id and sticky bits: a regular file's
    // 0100640 becomes 0640.
    return info.st_mode & 07777;
}

TEST_F(AtomicFileWriteTest, ReplacedFileKeepsItsPermissionsAndANewOneFollowsTheUmask) {
    const FileWriteTexts texts{"cannot create", "cannot write"};
    const std::string kept = folder_.Write("kept", "old");
    // Under the common umask 022 a new file would get 0644, so finding 0640 afterwards shows that
    // the mode was carried over from the old file.
    chmod(kept.c_str(), 0640);
    WriteFileAtomically(kept, "new", texts);
    EXPECT_EQ(ModeOf(kept), 0640u);
    EXPECT_EQ(sl_test::ReadWholeFile(kept), "new");

    // The umask belongs to the whole process, so it is put back before the check. A new file's
    // 0666 without the bits of 027 gives the 0640 expected below.
    const mode_t mask = umask(027);
    WriteFileAtomically(folder_.PathOf("fresh"), "new", texts);
    umask(mask);
    EXPECT_EQ(ModeOf(folder_.PathOf("fresh")), 0640u);
}

TEST_F(AtomicFileWriteTest, SymbolicLinkStaysALinkToTheNewContent) {
    const std::string target = folder_.Write("target", "old");
    const std::string link = folder_.PathOf("link");
    // The relative target is resolved from the link's own folder, not from the working directory,
    // so it names the file made above.
    std::filesystem::create_symlink("target", link);
    WriteFileAtomically(link, "new", {"cannot create", "cannot write"});
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    // Read through the target's own path: had the link been replaced by a regular file, this would
    // still be "old".
    EXPECT_EQ(sl_test::ReadWholeFile(target), "new");
    EXPECT_EQ(sl_test::FolderListing(folder_.Path()), "link\ntarget\n");
}

TEST_F(AtomicFileWriteTest, DeviceIsWrittenInPlaceNeverReplaced) {
    WriteFileAtomically("/dev/null", "bytes", {"cannot create", "cannot write"});
    try {
        // Each write to /dev/full fails with "no space", which gives a write error without a small
        // disk.
        WriteFileAtomically("/dev/full", "bytes", {"cannot create", "cannot write"});
        // Reached only when nothing was thrown; ADD_FAILURE records the failure without leaving
        // the test.
        ADD_FAILURE() << "no exception";
    } catch (const FileFailure& failure) {
        EXPECT_STREQ(failure.what(), "cannot write: /dev/full: No space left on device");
        EXPECT_EQ(failure.Reason(), "No space left on device");
    }
    // Replacing by rename would have left a regular file under this name.
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
}

TEST_F(AtomicFileWriteTest, FolderCheckNamesTheFolderAndLeavesNothing) {
    // The argument is the path of a file to be written later; the check is on its folder, and
    // out.bin itself must not appear.
    CheckFolderTakesNewFiles(folder_.PathOf("out.bin"));
    EXPECT_EQ(sl_test::FolderListing(folder_.Path()), "");
    try {
        CheckFolderTakesNewFiles(folder_.PathOf("missing/out.bin"));
        ADD_FAILURE() << "no exception";
    } catch (const FileFailure& failure) {
        // Here the failure carries the folder, without the file name that was passed in, unlike
        // the write failures above, which name the file.
        EXPECT_EQ(failure.Path(), folder_.PathOf("missing"));
        EXPECT_EQ(failure.Reason(), "No such file or directory");
    }
}

}  // namespace
