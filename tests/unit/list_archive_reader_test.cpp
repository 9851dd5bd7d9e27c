// Reading saved upgrade lists (text archives): layout, sharing, raw strings, and broken
// or lying files that must end in an archive error without harm.
#include <gtest/gtest.h>

#include <ios>
#include <sstream>
#include <string>
#include <vector>

#include "upgrade_data/observer.h"
#include "support/archive_writer.h"
#include "support/temp_folder.h"
#include "upgrade_data/archive_error.h"
#include "upgrade_data/upgrade_list.h"

using namespace VelmarToolSet;
using sl_test::ArchivedBuffer;
using sl_test::ListArchive;
using sl_test::WriteListArchive;

namespace {

// Loads text archives, built by WriteListArchive or written by hand, into an UpgradeList and
// checks the buffers, error texts and notifications that result. A test describes buffers and
// items, turns them into text and passes it to Load or LoadError. The fixture's observer counts
// list changes: a load that succeeds notifies once, a load that fails does not notify. A refused
// head leaves the old list alone, while a later error can leave the items finished before it.
class CountingObserver : public Observer {
public:
    void OnLineText(int, std::string) override {}
    void OnLineEvent(int, int, int) override {}
    void OnListChanged() override { ++changes; }
    int changes = 0;
};

class ListArchiveTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so the list starts empty and the count at 0.
    ListArchiveTest() { list_.Observers.push_back(&observer_); }

    // An ArchiveError passes through to the caller, so a test that expects success fails on it.
    void Load(const std::string& archive) {
        std::istringstream in(archive);
        list_.LoadArchive(in);
    }

    // The archive error text of loading `archive`, or "" when it loads.
    std::string LoadError(const std::string& archive) {
        // Only ArchiveError is turned into text; another exception type escapes and fails the
        // test. Since "" stands for success, an error needs a text of its own to be noticed.
        try {
            Load(archive);
        } catch (const ArchiveError& e) {
            return e.what();
        }
        return "";
    }

    // Puts one old buffer into the list, so replacing it shows.
    void PutOldBuffer() {
        auto old = std::make_shared<UpgradeBuf_ID>();
        old->FileName = "old";
        // Assigning the buffers directly goes past the observers, so this does not add to the
        // count of changes.
        list_.Buffers = {old};
    }

    UpgradeList list_;
    CountingObserver observer_;
};

// Name, data and payload get different texts made from one name, so two fields swapped by the
// reader would show.
ArchivedBuffer Buffer(const std::string& name, int dataType) {
    ArchivedBuffer b;
    b.fileName = "/images/" + name;
    b.data = "DATA of " + name;
    b.payload = "payload of " + name;
    b.dataTypeToken = dataType;
    return b;
}

// An item is an index into the buffers. The same index twice makes both items share one buffer,
// and -1 makes an empty item.
ListArchive Archive(std::vector<ArchivedBuffer> buffers, std::vector<int> items) {
    ListArchive a;
    a.buffers = std::move(buffers);
    a.items = std::move(items);
    return a;
}

TEST_F(ListArchiveTest, WriterProducesTheKnownFirstLine) {
    const std::string text = WriteListArchive(Archive({Buffer("a", 2)}, {0}));
    // The other tests read what the writer produces, so its layout is held here against a literal.
    // The leading 22 is the length of "serialization::archive".
    EXPECT_EQ(text.rfind("22 serialization::archive 3 0 0 0 0 1 0 1 3 1 0\n0 ", 0), 0u) << text;
}

TEST_F(ListArchiveTest, ReadsEveryFieldOfSeveralBuffers) {
    ArchivedBuffer first = Buffer("boot.pck", 6);
    first.id = 17;
    first.force = true;
    // The explicit length of 7 keeps the five zero bytes; without it the string would end after
    // "AB".
    first.text1 = std::string("AB\0\0\0\0\0", 7);
    first.text2 = "CD";
    first.text3 = "EF";
    first.addressText = "FA020000";
    first.text4 = "001";
    first.text5 = "V1";
    first.invert = true;
    first.payloadLength = 123456;
    first.sourcePath = "/src/boot.pck";
    ArchivedBuffer second = Buffer("app.pck", 2);
    second.id = -5;
    second.data.clear();  // an empty string token
    PutOldBuffer();

    Load(WriteListArchive(Archive({first, second, Buffer("font.pck", 4)}, {0, 1, 2})));
    // Three and not four: the loaded buffers replace the old one instead of following it.
    ASSERT_EQ(list_.Count(), 3u);
    const UpgradeBuf_ID& b = *list_.At(0);
    EXPECT_EQ(b.Data, first.data);
    EXPECT_EQ(b.Id, 17);
    EXPECT_TRUE(b.Force);
    EXPECT_EQ(b.FileName, "/images/boot.pck");
    EXPECT_EQ(b.Header.Text1, first.text1);
    EXPECT_EQ(b.Header.Text2, "CD");
    EXPECT_EQ(b.Header.Text3, "EF");
    EXPECT_EQ(b.Header.AddressText, "FA020000");
    EXPECT_EQ(b.Header.Text4, "001");
    EXPECT_EQ(b.Header.DataType, 6);
    EXPECT_EQ(b.Header.Text5, "V1");
    EXPECT_EQ(b.Header.Payload, "payload of boot.pck");
    EXPECT_TRUE(b.Header.Invert);
    EXPECT_EQ(b.Header.PayloadLength, 123456u);
    EXPECT_EQ(b.Header.SourcePath, "/src/boot.pck");
    EXPECT_EQ(list_.At(1)->Id, -5);
    EXPECT_EQ(list_.At(1)->Data, "");
    // Right only if the empty data string before it was read as a full token; otherwise the
    // following fields would be out of step.
    EXPECT_EQ(list_.At(2)->FileName, "/images/font.pck");
    // One notification for the whole load, not one for each buffer.
    EXPECT_EQ(observer_.changes, 1);
}

TEST_F(ListArchiveTest, ItemNamingAnEarlierObjectSharesItsBuffer) {
    Load(WriteListArchive(Archive({Buffer("a", 2), Buffer("b", 3)}, {0, 1, 0})));
    ASSERT_EQ(list_.Count(), 3u);
    // This compares pointers, so equal content in two separate buffers would not pass.
    EXPECT_EQ(list_.At(0), list_.At(2));
    EXPECT_NE(list_.At(0), list_.At(1));
}

TEST_F(ListArchiveTest, StringLengthAloneDecidesWhereAStringEnds) {
    ArchivedBuffer b = Buffer("a", 2);
    b.fileName = "C:\\upgrade files\\new image.pck";
    // Ten characters with line ends, a zero byte and digits that look like further tokens. A
    // reader that skips white space or stops at a line end would lose its place here.
    b.data = std::string("\r\n 12 3 \0\n", 10);
    b.payload = std::string(" \r\n", 3);
    b.text5 = "\n";
    Load(WriteListArchive(Archive({b}, {0})));
    ASSERT_EQ(list_.Count(), 1u);
    EXPECT_EQ(list_.At(0)->FileName, b.fileName);
    EXPECT_EQ(list_.At(0)->Data, b.data);
    EXPECT_EQ(list_.At(0)->Header.Payload, b.payload);
    EXPECT_EQ(list_.At(0)->Header.Text5, "\n");
}

// The token may be wider than the byte that is kept: 262 is 256 + 6 and is stored as 6, and -1 is
// stored as 255. 65535 is still accepted, but 65536 no longer fits 16 bits and ends the load.
TEST_F(ListArchiveTest, DataTypeTokenKeepsItsLowByte) {
    struct {
        int token;
        uint8_t stored;
    } cases[] = {{262, 6}, {7, 7}, {255, 255}, {-1, 255}, {65535, 255}};
    for (const auto& c : cases) {
        Load(WriteListArchive(Archive({Buffer("a", c.token)}, {0})));
        ASSERT_EQ(list_.Count(), 1u);
        EXPECT_EQ(list_.At(0)->Header.DataType, c.stored) << c.token;
    }
    EXPECT_EQ(LoadError(WriteListArchive(Archive({Buffer("a", 65536)}, {0}))), "stream error");
}

TEST_F(ListArchiveTest, EmptyItemsAreLeftOut) {
    Load(WriteListArchive(Archive({Buffer("a", 2), Buffer("b", 2)}, {-1, 0, -1, 1, 0})));
    // Five items with two empty ones leave three entries, which close up in their order: a, b, a.
    ASSERT_EQ(list_.Count(), 3u);
    for (const auto& buffer : list_.Buffers) ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(list_.At(0)->FileName, "/images/a");
    EXPECT_EQ(list_.At(1)->FileName, "/images/b");
    EXPECT_EQ(list_.At(2), list_.At(0));
}

TEST_F(ListArchiveTest, CountZeroEmptiesTheListAndNotifiesOnce) {
    PutOldBuffer();
    Load(WriteListArchive(Archive({}, {})));
    // An archive without items is a valid one, so it clears the list and counts as a change.
    EXPECT_EQ(list_.Count(), 0u);
    EXPECT_EQ(observer_.changes, 1);
}

TEST_F(ListArchiveTest, VersionsUpToThreeAreRead) {
    for (unsigned version = 0; version <= 3; ++version) {
        ListArchive a = Archive({Buffer("a", 2)}, {0});
        a.version = version;
        EXPECT_EQ(LoadError(WriteListArchive(a)), "") << version;
    }
}

TEST_F(ListArchiveTest, RefusedBeforeTheListIsTouched) {
    ListArchive newer = Archive({Buffer("a", 2)}, {0});
    newer.version = 4;
    ListArchive oneLetterOff = newer;
    // The copy goes back to a readable version, so the signature is its only fault. The changed
    // last letter keeps the length at 22, which leaves the difference to the text itself.
    oneLetterOff.version = 3;
    oneLetterOff.signature = "serialization::archivf";
    // The two length rows differ in kind: 99999999999999 is a readable number far beyond the text,
    // while the 23 digits of the next row do not even fit 64 bits. Both must end as a wrong
    // signature.
    struct {
        const char* name;
        std::string text;
        const char* error;
    } cases[] = {
        {"Version4", WriteListArchive(newer), "unsupported version"},
        {"SignatureOneLetterOff", WriteListArchive(oneLetterOff), "invalid signature"},
        {"Empty", "", "invalid signature"},
        {"Package", std::string("KYINFO\0\0\0\0AB", 12), "invalid signature"},
        {"SignatureLengthLies", "99999999999999 serialization::archive 3", "invalid signature"},
        {"SignatureLengthOverflows", "99999999999999999999999 serialization::archive", "invalid signature"},
        {"NoVersion", "22 serialization::archive", "stream error"},
        {"TrackedList", "22 serialization::archive 3 1 0 0 0 0", "stream error"},
    };
    for (const auto& c : cases) {
        PutOldBuffer();
        EXPECT_EQ(LoadError(c.text), c.error) << c.name;
        // The old buffer is still there, so the head is checked before the list is cleared.
        ASSERT_EQ(list_.Count(), 1u) << c.name;
        EXPECT_EQ(list_.At(0)->FileName, "old") << c.name;
    }
    EXPECT_EQ(observer_.changes, 0);
}

TEST_F(ListArchiveTest, LyingCountsAndLengthsEndInAnError) {
    // A head the reader accepts, ending just before the item count, so the rows fail in what
    // follows it.
    const std::string head = "22 serialization::archive 3 0 0 0 0 ";
    // 18446744073709551615 is the largest 64-bit number, so it is read and then refused as a
    // count; one more digit cannot be read at all. Forty items are refused because fewer than 40
    // characters follow. The string row claims 5 bytes where 4 are left.
    struct {
        const char* name;
        std::string text;
        const char* error;
    } cases[] = {
        {"HugeCount", head + "18446744073709551615 0 1 3 1 0\n0 4 DATA", "item count too large"},
        {"CountAboveBytesLeft", head + "40 0 1 3 1 0\n0 4 DATA", "item count too large"},
        {"CountOverflows", head + "184467440737095516150 0 1", "stream error"},
        {"HugeStringLength", head + "1 0 1 3 1 0\n0 18446744073709551615 DATA", "stream error"},
        {"StringLongerThanFile", head + "1 0 1 3 1 0\n0 5 DATA", "stream error"},
        {"ReferenceToUnreadObject", head + "1 0 1 3 1 0\n1", "stream error"},
        {"UnknownPointerClass", head + "1 0 1 4 1 0\n0 4 DATA", "stream error"},
        {"NotANumber", head + "1 0 1 3 1 0\nx", "stream error"},
        {"BoolOtherThanZeroOrOne", head + "1 0 1 3 2 0\n0", "stream error"},
        {"NegativeCount", head + "-1 0 1", "stream error"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LoadError(c.text), c.error) << c.name;
        // The list was empty before, so 0 means that no half-read buffer was added.
        EXPECT_EQ(list_.Count(), 0u) << c.name;
    }
    EXPECT_EQ(observer_.changes, 0);
}

TEST_F(ListArchiveTest, EveryTruncationEndsInAnErrorKeepingFinishedItems) {
    const std::string full = WriteListArchive(Archive({Buffer("a", 2), Buffer("b", 6)}, {0, 1, 0}));
    ASSERT_EQ(full.back(), '\n');
    // The second buffer begins here, so a text cut beyond this point holds the first one complete.
    const size_t secondItem = full.find("\n1 ");
    ASSERT_NE(secondItem, std::string::npos);
    // The longest cut has size - 2 characters, so more than the final line end is missing.
    for (size_t cut = 0; cut + 1 < full.size(); ++cut) {
        PutOldBuffer();
        EXPECT_NE(LoadError(full.substr(0, cut)), "") << cut;
        // Items finished before the cut replace the old content.
        EXPECT_LE(list_.Count(), 2u) << cut;
        if (cut > secondItem) {
            EXPECT_GE(list_.Count(), 1u) << cut;
        }
        for (const auto& buffer : list_.Buffers) ASSERT_NE(buffer, nullptr) << cut;
    }
    EXPECT_EQ(observer_.changes, 0);
}

// Puts six characters in turn at each position. The damaged text may load or be refused; what
// counts is that the list holds no null pointer, even though the archive contains an empty item.
TEST_F(ListArchiveTest, DamagedBytesNeverLeaveAnEmptyItem) {
    const std::string full = WriteListArchive(Archive({Buffer("a", 2), Buffer("b", 6)}, {0, -1, 1, 0}));
    for (size_t pos = 0; pos < full.size(); ++pos) {
        for (char replacement : {'9', '0', ' ', '-', 'x', '\0'}) {
            std::string damaged = full;
            damaged[pos] = replacement;
            // Loading and an ArchiveError are both accepted here, while another exception type
            // still fails the test.
            try {
                Load(damaged);
            } catch (const ArchiveError&) {
            }
            for (const auto& buffer : list_.Buffers) ASSERT_NE(buffer, nullptr) << pos << " " << replacement;
        }
    }
}

TEST_F(ListArchiveTest, ReadsFromAFile) {
    sl_test::TempFolder folder;
    ArchivedBuffer big = Buffer("big.pck", 2);
    // 4 << 20 is 4194304 bytes. Line ends would be lost or changed by a reader that skips white
    // space or opens the file in text mode on Windows.
    big.data.assign(4 << 20, '\n');  // several MiB of line ends
    big.payload.assign(4 << 20, ' ');
    const std::string path = folder.Write("list.rs232", WriteListArchive(Archive({big, Buffer("b", 3)}, {0, 1})));
    list_.LoadArchiveFile(path);
    ASSERT_EQ(list_.Count(), 2u);
    EXPECT_EQ(list_.At(0)->Data.size(), size_t(4) << 20);
    EXPECT_EQ(list_.At(0)->Header.Payload, big.payload);
    EXPECT_EQ(list_.At(1)->FileName, "/images/b");
    EXPECT_EQ(observer_.changes, 1);

    // A file that cannot be opened gives a stream failure. The call is made directly because
    // LoadError handles only ArchiveError.
    EXPECT_THROW(list_.LoadArchiveFile(folder.PathOf("missing.rs232")), std::ios_base::failure);
}

}  // namespace
