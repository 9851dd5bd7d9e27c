// Adding package files to an upgrade list: insertion order by data type, warnings,
// refusals, notifications, and what a loaded buffer holds.
#include <gtest/gtest.h>

#include <ios>
#include <stdexcept>
#include <string>
#include <vector>

#include "session/add_upgrade_file.h"
#include "upgrade_data/observer.h"
#include "support/package_builder.h"
#include "support/system_texts.h"
#include "support/temp_folder.h"
#include "upgrade_data/data_type.h"
#include "upgrade_data/upgrade_list.h"

using namespace VelmarToolSet;

namespace {

// Appends its own name to a log shared with the other observer at each list change, so one vector
// shows both how often observers were told and in which order. Line texts and line events are
// ignored.
class RecordingObserver : public Observer {
public:
    RecordingObserver(std::vector<std::string>& log, std::string name) : log_(log), name_(std::move(name)) {}
    void OnLineText(int, std::string) override {}
    void OnLineEvent(int, int, int) override {}
    void OnListChanged() override { log_.push_back(name_); }

private:
    // Held by reference, so the vector must outlive the observer.
    std::vector<std::string>& log_;
    std::string name_;
};

class AddFileTest : public ::testing::Test {
protected:
    AddFileTest() {
        // The list gets the addresses of two fixture members, which stay valid for the whole test
        // body. Their order here is the order in which the notifications are expected.
        list_.Observers = {&first_, &second_};
        list_.OnWarning = [this](const std::string& text, const std::string& caption) {
            warnings_.push_back(caption + ": " + text);
        };
    }

    // A package of that type, written under `name`; returns its path.
    std::string Package(const std::string& name, uint8_t type) {
        // The name goes into the payload, so packages of the same type still differ in content.
        return folder_.Write(name, sl_test::MakePackage(type, "payload of " + name));
    }

    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        // Cuts off the folder and the one separator behind it, so this works only for files added
        // under the temp folder's own path.
        for (const auto& buffer : list_.Buffers) names.push_back(buffer->FileName.substr(folder_.Path().size() + 1));
        return names;
    }

    sl_test::TempFolder folder_;
    UpgradeList list_;
    // Declared before the two observers, which keep a reference to it: members are destroyed in
    // reverse order, so the log goes after them.
    std::vector<std::string> notified_;
    RecordingObserver first_{notified_, "first"};
    RecordingObserver second_{notified_, "second"};
    std::vector<std::string> warnings_;
};

// Caption and text as the fixture's hook joins them, with ": " in between. The tests compare it
// whole, so a changed word in either part fails them.
const std::string kWarning = "Adding Fie Warning: Warning: File of that DataType has been added before";

TEST_F(AddFileTest, BooterGoesFirstAndSysconfigRightBehindIt) {
    EXPECT_EQ(list_.AddFile(Package("A", 2)), 0);
    EXPECT_EQ(list_.AddFile(Package("B", 3)), 1);
    // Inserted at 0, which moves A and B to 1 and 2. The returned index is the place taken, not
    // the end of the list.
    EXPECT_EQ(list_.AddFile(Package("BOOT", kDataTypeBooter)), 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"BOOT", "A", "B"}));
    EXPECT_EQ(list_.AddFile(Package("SYS", kDataTypeSysconfig)), 1);
    EXPECT_EQ(Names(), (std::vector<std::string>{"BOOT", "SYS", "A", "B"}));
    // The list holds four buffers at 0 to 3, so an ordinary type is appended at 4.
    EXPECT_EQ(list_.AddFile(Package("C", 0)), 4);
    // The five types differ, so nothing warns. Five adds to two observers make the ten
    // notifications below.
    EXPECT_TRUE(warnings_.empty());
    // Each add tells every observer once, in the order they were registered.
    EXPECT_EQ(notified_.size(), 10u);
    EXPECT_EQ(notified_[0], "first");
    EXPECT_EQ(notified_[1], "second");
}

TEST_F(AddFileTest, SysconfigWithoutBooterGoesFirst) {
    list_.AddFile(Package("A", 2));
    list_.AddFile(Package("B", 2));
    // With no booter to stand behind, index 0 is the place, ahead of files added earlier.
    EXPECT_EQ(list_.AddFile(Package("SYS", kDataTypeSysconfig)), 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"SYS", "A", "B"}));
    EXPECT_EQ(warnings_, std::vector<std::string>{kWarning});  // B after A
}

TEST_F(AddFileTest, SecondSysconfigStandsBeforeTheFirstAfterOneWarning) {
    list_.AddFile(Package("BOOT", kDataTypeBooter));
    list_.AddFile(Package("SYS1", kDataTypeSysconfig));
    list_.AddFile(Package("A", 2));
    ASSERT_TRUE(warnings_.empty());
    // The place right behind the booter is taken again, which pushes SYS1 from 1 to 2. A repeated
    // type warns but is not refused.
    EXPECT_EQ(list_.AddFile(Package("SYS2", kDataTypeSysconfig)), 1);
    EXPECT_EQ(Names(), (std::vector<std::string>{"BOOT", "SYS2", "SYS1", "A"}));
    EXPECT_EQ(warnings_, std::vector<std::string>{kWarning});
}

TEST_F(AddFileTest, OneWarningPerEarlierBufferOfThatType) {
    list_.AddFile(Package("A1", 2));
    list_.AddFile(Package("X", 4));
    list_.AddFile(Package("A2", 2));
    // Drops the warning that A2 raised about A1, so that only those of A3 are counted.
    warnings_.clear();
    // A3 meets A1 and A2, hence two warnings; X, of type 4, stands between them and adds none.
    EXPECT_EQ(list_.AddFile(Package("A3", 2)), 3);
    EXPECT_EQ(warnings_, (std::vector<std::string>{kWarning, kWarning}));
}

TEST_F(AddFileTest, WithoutAWarningHookTheFileIsStillAdded) {
    // The hook is optional. The second file of type 2 would raise a warning here, and must still
    // land at index 1.
    list_.OnWarning = nullptr;
    list_.AddFile(Package("A1", 2));
    EXPECT_EQ(list_.AddFile(Package("A2", 2)), 1);
}

TEST_F(AddFileTest, RefusedFilesLeaveTheListAsItWas) {
    const std::string added = Package("A", 2);
    list_.AddFile(added);
    // The successful add has notified both observers; clearing leaves only what the refusals would
    // add.
    notified_.clear();

    sl_test::PackageFields broken;
    broken.breakPayloadCrc = true;
    struct {
        const char* name;
        std::string path;
        const char* error;
    } cases[] = {
        {"SamePathAgain", added, "File has been added"},
        {"NotAPackage", folder_.Write("text.txt", "just text"), "Invalid Rs232 File"},
        {"PayloadCrcWrong", folder_.Write("broken.pck", sl_test::MakePackage(broken, "data")), "Invalid Rs232 File"},
        {"Empty", folder_.Write("empty.pck", ""), "Invalid Rs232 File"},
    };
    // A refusal must be an invalid_argument with exactly this text. Another exception type leaves
    // the loop and fails the test.
    for (const auto& c : cases) {
        try {
            list_.AddFile(c.path);
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.error) << c.name;
        }
    }
    // Kept out of the table because a file that cannot be opened is reported by another exception
    // type, with the path and the system's reason in its text.
    try {
        list_.AddFile(folder_.PathOf("missing.pck"));
        ADD_FAILURE() << "missing file: no exception";
    } catch (const std::ios_base::failure& e) {
        EXPECT_EQ(std::string(e.what()),
                  "error: Cannot Open File: " + folder_.PathOf("missing.pck") + ": " + sl_test::MissingFileReason());
    }
    EXPECT_EQ(Names(), std::vector<std::string>{"A"});
    // The path added again also has a type that is already listed, yet no warning comes: a refused
    // file must leave no trace, not even that.
    EXPECT_TRUE(warnings_.empty());
    EXPECT_TRUE(notified_.empty());
}

TEST_F(AddFileTest, PathsAreComparedExactly) {
    const std::string path = Package("A", 2);
    list_.AddFile(path);
    // The same file under another spelling is another path.
    EXPECT_EQ(list_.AddFile(folder_.Path() + "/./A"), 1);
}

TEST(LoadFromFileTest, HoldsTheWholeFileWithThePlainAddress) {
    sl_test::TempFolder folder;
    sl_test::PackageFields fields;
    // The file carries the address in inverted form, while the loaded buffer must show it plain,
    // both in the header text and in the data.
    fields.invertAddress = true;
    fields.dataType = 6;
    const std::string package = sl_test::MakePackage(fields, "image bytes");
    const std::string path = folder.Write("inverted.pck", package);

    UpgradeBuf_ID buffer;
    ASSERT_TRUE(buffer.LoadFromFile(path));
    EXPECT_EQ(buffer.FileName, path);
    EXPECT_EQ(buffer.Header.SourcePath, path);
    EXPECT_EQ(buffer.Header.AddressText, "FA020000");
    EXPECT_EQ(buffer.Header.Payload, "image bytes");
    EXPECT_EQ(buffer.Id, -1);
    EXPECT_FALSE(buffer.Force);
    // Must hold before the slices below: substr throws when its start lies beyond the end of the
    // string.
    ASSERT_EQ(buffer.Data.size(), package.size());
    // The address field takes 12 bytes from offset 45: eight characters and four zero bytes. The
    // explicit length is needed because a string built from the bare literal would stop at the
    // first zero.
    EXPECT_EQ(buffer.Data.substr(45, 12), std::string("FA020000\0\0\0\0", 12));
    // Everything else, the now stale header CRC included, is the file as it was.
    EXPECT_EQ(buffer.Data.substr(0, 45), package.substr(0, 45));
    // 45 + 12 = 57, so this slice starts right behind the address field.
    EXPECT_EQ(buffer.Data.substr(57), package.substr(57));
}

TEST(LoadFromFileTest, PlainAddressIsLeftAlone) {
    sl_test::TempFolder folder;
    const std::string package = sl_test::MakePackage(2, "image bytes");
    UpgradeBuf_ID buffer;
    ASSERT_TRUE(buffer.LoadFromFile(folder.Write("plain.pck", package)));
    // With nothing to convert, the data equals the file byte for byte.
    EXPECT_EQ(buffer.Data, package);
}

TEST(LoadFromFileTest, NotAPackageLoadsNothing) {
    sl_test::TempFolder folder;
    UpgradeBuf_ID buffer;
    // A file that is no package gives false here, not the exception that AddFile throws, and the
    // buffer stays empty.
    EXPECT_FALSE(buffer.LoadFromFile(folder.Write("text.txt", std::string(100, 't'))));
    EXPECT_TRUE(buffer.FileName.empty());
    EXPECT_TRUE(buffer.Data.empty());
}

// The operator's message for a file that cannot be loaded says which file (once) and why;
// the caption already says it is an error, so the text does not say "error:" again.
TEST_F(AddFileTest, FailureMessageNamesTheFileOnceAndTheReason) {
    const std::string junkPackage = folder_.Write("junk.pck", std::string(300, 'j'));
    // Same bytes as the .pck file; only the extension differs, and with it the expected caption
    // and reason.
    const std::string junkImage = folder_.Write("junk.bin", std::string(300, 'j'));
    const std::string added = folder_.Write("added.pck", sl_test::MakePackage(2, "image bytes"));
    // The last case needs this path to be in the list already, so the test stops if the add fails.
    ASSERT_EQ(AddUpgradeFile(list_, added).index, 0);
    const struct {
        std::string path;
        std::string caption;
        std::string message;
    } cases[] = {
        {folder_.PathOf("missing.pck"), "Load Package Error",
         "Cannot Open File: " + folder_.PathOf("missing.pck") + ": " + sl_test::MissingFileReason()},
        {folder_.PathOf("missing.rs232"), "Open Rs232 Error",
         "Cannot Open File: " + folder_.PathOf("missing.rs232") + ": " + sl_test::MissingFileReason()},
        {folder_.Path(), "Open Rs232 Error", "Cannot Open File: " + folder_.Path() + ": Is a directory"},
        {junkPackage, "Load Package Error", junkPackage + ": invalid signature"},
        {junkImage, "Open Rs232 Error", junkImage + ": Invalid Rs232 File"},
        // (a package is also tried as a saved list, whose reason would be "invalid signature")
        {added, "Load Package Error", added + ": File has been added"},
    };
    for (const auto& c : cases) {
        const AddFileOutcome outcome = AddUpgradeFile(list_, c.path);
        // A failure comes back as index -1 with a caption and a message, so the caller has no
        // exception to catch.
        EXPECT_EQ(outcome.index, -1) << c.path;
        EXPECT_EQ(outcome.caption, c.caption) << c.path;
        EXPECT_EQ(outcome.message, c.message) << c.path;
    }
}

}  // namespace
