// The journal of units the records file could not take: every field survives it, a line
// that is not a whole unit is set aside (never lost, never a crash), a merge repeated after
// a crash doubles nothing, and writers that append while another merges lose nothing.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "records/record_journal.h"
#include "records/record_store.h"
#include "support/temp_folder.h"

namespace {

using records::JournalMerge;
using records::RecordStore;
using records::UnitRecord;

UnitRecord Unit(int n) {
    UnitRecord r;
    char id[33];
    std::snprintf(id, sizeof id, "%032x", static_cast<unsigned>(n));
    r.unitId = id;
    r.station = "bench-2";
    r.portDevice = "/dev/ttyUSB0";
    r.portByPath = "pci-0000:00:14.0-usb-0:2:1.0-port0";
    r.portById = "usb-FTDI_A50285BI-if00-port0";
    r.portName = "/srv/slot1";
    r.lineIndex = 3;
    r.kind = records::UnitKind::ReadBack;
    r.startTime = "2026-12-15T08:00:00.125Z";
    r.endTime = "2026-12-15T08:02:00.500Z";
    r.imageName = "main \"v2\".pck";
    r.imageSize = 5000000000ULL;
    r.imageCrc = "DEADBEEF, 0BADF00D";
    r.bytesSent = 4999999999ULL;
    r.averageSpeed = 11520.25;
    r.blockRetries = n;
    r.result = records::UnitResult::PortLost;
    r.statusText = "Port lost";
    r.consoleText = "boot\r\nline \"2\"\ttab \xE2\x82\xAC\n";
    r.programVersion = "1.4.0";
    r.programRevision = "1a2b3c4-dirty";
    r.jobFingerprint = std::string(64, 'f');
    return r;
}

// The units' block retries in the file, oldest first: each unit's number once.
std::vector<int> UnitNumbers(const std::string& path) {
    std::vector<int> numbers;
    const auto found = RecordStore(path, RecordStore::Access::ReadOnly).Query({});
    for (auto it = found.rbegin(); it != found.rend(); ++it) numbers.push_back(it->blockRetries);
    return numbers;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

class JournalTest : public ::testing::Test {
protected:
    sl_test::TempFolder folder_;
    const std::string path_ = folder_.PathOf("records.sqlite");
    const std::string journal_ = records::JournalPathOf(path_);
    const std::string setAside_ = records::SetAsidePathOf(path_);

    // Removed after a merge (on Windows: emptied).
    bool JournalGone() const {
        std::error_code ec;
        return !std::filesystem::exists(journal_) || std::filesystem::file_size(journal_, ec) == 0;
    }

    JournalMerge Merge() {
        RecordStore store(path_, RecordStore::Access::ReadWrite);
        return records::MergeJournal(store);
    }
};

TEST(JournalLine, EveryFieldSurvives) {
    const UnitRecord unit = Unit(7);
    const std::string line = records::JournalLine(unit);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    const std::optional<UnitRecord> back = records::UnitOfJournalLine(line);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(records::JournalLine(*back), line);
    EXPECT_EQ(back->consoleText, unit.consoleText);
    EXPECT_EQ(back->imageSize, unit.imageSize);
    EXPECT_EQ(back->averageSpeed, unit.averageSpeed);
    EXPECT_EQ(back->kind, unit.kind);
    EXPECT_EQ(back->result, unit.result);
    // Bytes that are not UTF-8 keep the line a line of JSON; they become U+FFFD as in the file.
    UnitRecord raw = unit;
    raw.consoleText = "a\xFF" "b";
    const std::optional<UnitRecord> replaced = records::UnitOfJournalLine(records::JournalLine(raw));
    ASSERT_TRUE(replaced.has_value());
    EXPECT_EQ(replaced->consoleText, "a\xEF\xBF\xBD" "b");
}

struct BadLineCase {
    const char* what;
    std::string line;
};

// A line that is not a whole unit goes aside as it was; the units around it go into the file.
TEST_F(JournalTest, ALineThatIsNotAUnitIsSetAside) {
    const std::string good = records::JournalLine(Unit(5));
    const BadLineCase cases[] = {
        {"CutOffByACrash", good.substr(0, good.size() / 2)},
        {"NotJson", "hello"},
        {"JsonButNoObject", "[1, 2, 3]"},
        {"MissingField", Replaced(good, "\"station\":\"bench-2\",", "")},
        {"TextWhereANumberGoes", Replaced(good, "\"line_index\":3", "\"line_index\":\"3\"")},
        {"NegativeSize", Replaced(good, "\"image_size\":5000000000", "\"image_size\":-1")},
        {"CountTooBig", Replaced(good, "\"block_retries\":5", "\"block_retries\":99999999999")},
        {"FractionalCount", Replaced(good, "\"line_index\":3", "\"line_index\":3.5")},
        {"NotAUnitId", Replaced(good, std::string(30, '0') + "05", "../../etc/passwd")},
        {"UpperCaseUnitId", Replaced(good, std::string(30, '0') + "05", std::string(30, 'A') + "05")},
        {"UnknownResult", Replaced(good, "\"port lost\"", "\"exploded\"")},
        {"UnknownKind", Replaced(good, "\"read-back\"", "\"reflash\"")},
        {"RawBytesNotUtf8", Replaced(good, "Port lost", "Port \xFF lost")},
        {"NulInside", Replaced(good, "Port lost", std::string("Port\0lost", 9))},
        {"TooLong", Replaced(good, "\"boot", "\"" + std::string(records::kJournalLineLimit, 'x'))},
        {"TwoUnitsOnOneLine", good + good},
    };
    for (const BadLineCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(path_);
        std::filesystem::remove(setAside_);
        folder_.Write("records.sqlite.pending", records::JournalLine(Unit(1)) + "\n" + c.line + "\n" +
                                                    records::JournalLine(Unit(2)) + "\n");
        const JournalMerge merge = Merge();
        EXPECT_EQ(merge.units, 2u);
        EXPECT_EQ(merge.setAside, 1u);
        EXPECT_EQ(UnitNumbers(path_), (std::vector<int>{1, 2}));
        EXPECT_EQ(sl_test::ReadWholeFile(setAside_), c.line + "\n");
        EXPECT_TRUE(JournalGone());
    }
}

// Blank lines (each append starts with a line end) and CRLF line ends (a journal edited on
// Windows) are no units but no faults either.
TEST_F(JournalTest, BlankLinesAndCrlfAreNoFaults) {
    folder_.Write("records.sqlite.pending", "\n\n" + records::JournalLine(Unit(1)) + "\r\n  \r\n\n" +
                                                records::JournalLine(Unit(2)));
    const JournalMerge merge = Merge();
    EXPECT_EQ(merge.units, 2u);
    EXPECT_EQ(merge.setAside, 0u);
    EXPECT_EQ(UnitNumbers(path_), (std::vector<int>{1, 2}));
    EXPECT_FALSE(std::filesystem::exists(setAside_));
}

TEST_F(JournalTest, NoJournalIsNothingToDo) {
    const JournalMerge merge = Merge();
    EXPECT_EQ(merge.units, 0u);
    EXPECT_TRUE(JournalGone());
    EXPECT_FALSE(std::filesystem::exists(setAside_));
}

// A crash after the units went into the file but before the journal was removed leaves
// the same journal for the next open: its units are there once all the same.
TEST_F(JournalTest, AMergeRepeatedAfterACrashDoublesNothing) {
    records::AppendToJournal(path_, {Unit(1), Unit(2), Unit(3)});
    const std::string journal = sl_test::ReadWholeFile(journal_);
    EXPECT_EQ(Merge().units, 3u);
    folder_.Write("records.sqlite.pending", journal);
    EXPECT_EQ(Merge().units, 3u);
    EXPECT_EQ(UnitNumbers(path_), (std::vector<int>{1, 2, 3}));
}

// An append after one that a crash cut off: the cut-off line goes aside, the new unit in.
TEST_F(JournalTest, AnAppendAfterACutOffLineKeepsItsUnit) {
    const std::string good = records::JournalLine(Unit(1));
    folder_.Write("records.sqlite.pending", good.substr(0, 50));
    UnitRecord withoutId = Unit(2);
    withoutId.unitId.clear();
    records::AppendToJournal(path_, {withoutId});
    const JournalMerge merge = Merge();
    EXPECT_EQ(merge.units, 1u);
    EXPECT_EQ(merge.setAside, 1u);
    const auto found = RecordStore(path_, RecordStore::Access::ReadOnly).Query({});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].blockRetries, 2);
    EXPECT_EQ(found[0].unitId.size(), 32u);  // given one on the way in
}

// Writers append while another process merges now and then: every unit lands once.
TEST_F(JournalTest, AppendsDuringMergesLoseNothing) {
    constexpr int kWriters = 4, kUnitsEach = 100;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([this, w] {
            for (int n = 0; n < kUnitsEach; ++n) records::AppendToJournal(path_, {Unit(w * kUnitsEach + n)});
        });
    std::atomic<bool> writing{true};
    std::thread merger([this, &writing] {
        while (writing) Merge();
    });
    for (std::thread& writer : writers) writer.join();
    writing = false;
    merger.join();
    Merge();
    std::vector<int> numbers = UnitNumbers(path_);
    std::sort(numbers.begin(), numbers.end());
    std::vector<int> expected;
    for (int n = 0; n < kWriters * kUnitsEach; ++n) expected.push_back(n);
    EXPECT_EQ(numbers, expected);
    EXPECT_TRUE(JournalGone());
}

}  // namespace
