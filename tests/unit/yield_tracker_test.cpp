// Each port's yield as a run records units on top of what the records file held.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/record_store.h"
#include "records/yield_tracker.h"
#include "support/temp_folder.h"

namespace {

using records::UnitOutcome;
using records::UnitRecord;
using records::UnitResult;
using records::YieldTracker;

// These tests feed unit results into a tracker, first as history and then one at a time, and check
// the totals for a port and when a warning is due. The warning comes with the third failure in a
// row, and history counts towards that streak. Short names for the results keep the case table
// readable, and a helper builds the records used by the tracker and the store.
constexpr UnitResult Ok = UnitResult::Ok;
constexpr UnitResult Failed = UnitResult::Failed;
constexpr UnitResult Lost = UnitResult::PortLost;
constexpr UnitResult Stopped = UnitResult::Stopped;

UnitRecord Unit(const std::string& device, const std::string& byPath, UnitResult result) {
    UnitRecord record;
    record.portDevice = device;
    record.portByPath = byPath;
    record.startTime = record.endTime = "2026-12-15T10:00:00Z";
    record.result = result;
    return record;
}

struct TrackCase {
    const char* name;
    // Runs opposite to the list of added results: the first entry here is the unit just before the
    // run began.
    std::vector<UnitResult> loadedNewestFirst;  // what the file held for port "a"
    std::vector<UnitResult> added;              // recorded in this run, in order
    // Needs one entry for each added result, since both are read with the same index.
    std::vector<bool> warns;                    // Add's answer for each
    int units, failures;
    bool failingInARow;
};

class TrackCases : public ::testing::TestWithParam<TrackCase> {};

TEST_P(TrackCases, WarnsOnceWhenTheStreakIsReached) {
    const TrackCase& c = GetParam();
    // Limits the recent units to two, while the totals go on counting past that.
    YieldTracker tracker(2);
    std::vector<UnitOutcome> loaded;
    for (UnitResult result : c.loadedNewestFirst) loaded.push_back({"a", result});
    tracker.Load(loaded);
    for (size_t i = 0; i < c.added.size(); ++i)
        EXPECT_EQ(tracker.Add(Unit("/dev/ttyUSB0", "a", c.added[i])), c.warns[i]) << "unit " << i;
    const records::PortYield yield = tracker.Yield("a");
    EXPECT_EQ(yield.units, c.units);
    EXPECT_EQ(yield.failures, c.failures);
    EXPECT_EQ(yield.failingInARow, c.failingInARow);
    EXPECT_LE(yield.recentUnits, 2);
}

// In the first case the two newest units in the file failed, so one more makes three and warns; a
// lost port counts as a failure. A stopped unit is left out of the totals: two loaded plus one
// failure gives 3. A good unit resets the streak, so a later third failure warns again.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrackCases,
    ::testing::Values(
        TrackCase{"ThirdFailureAfterTwoInTheFile", {Failed, Lost, Ok}, {Failed}, {true}, 4, 3, true},
        TrackCase{"FourthFailureDoesNotWarnAgain", {}, {Failed, Failed, Failed, Failed}, {false, false, true, false},
                  4, 4, true},
        TrackCase{"AGoodUnitEndsTheStreak", {Failed, Failed, Failed}, {Ok}, {false}, 4, 3, false},
        TrackCase{"AStopNeitherCountsNorBreaks", {Failed, Failed}, {Stopped, Failed}, {false, true}, 3, 3, true},
        TrackCase{"WarnsAgainAfterANewStreak", {Failed, Failed, Failed}, {Ok, Failed, Failed, Failed},
                  {false, false, false, true}, 7, 6, true}),
    [](const ::testing::TestParamInfo<TrackCase>& test) { return std::string(test.param.name); });

TEST(YieldTracker, PortsAreKeptApartByTheirRecordsName) {
    YieldTracker tracker;
    tracker.Add(Unit("/dev/ttyUSB0", "", Failed));
    // Same device, but a path name is given and becomes the key, so this unit does not join the
    // failure above.
    tracker.Add(Unit("/dev/ttyUSB0", "pci-0:2", Ok));
    EXPECT_EQ(tracker.Yield("/dev/ttyUSB0").failures, 1);
    EXPECT_EQ(tracker.Yield("pci-0:2").units, 1);
    // Asking for an unknown port gives an empty yield, not an error.
    EXPECT_EQ(tracker.Yield("never").units, 0);
    EXPECT_EQ(records::DescribeYield(tracker.Yield("never")), "No units recorded");
    EXPECT_EQ(records::DescribeYield(tracker.Yield("pci-0:2")), "Yield 100.0% of the last 1 units (1 good), 100.0% of all 1");
}

TEST(YieldTracker, LoadsWhatTheFileHoldsAndIgnoresAFileItCannotRead) {
    sl_test::TempFolder folder;
    const std::string path = folder.PathOf("records.sqlite");
    YieldTracker missing;
    missing.LoadFrom(path);
    EXPECT_EQ(missing.Yield("a").units, 0);
    {
        // The inner block destroys the store before the tracker reads the same file.
        records::RecordStore store(path, records::RecordStore::Access::ReadWrite);
        store.Add(Unit("/dev/ttyUSB0", "a", Failed));
        store.Add(Unit("/dev/ttyUSB0", "a", Failed));
    }
    YieldTracker tracker;
    tracker.LoadFrom(path);
    EXPECT_EQ(tracker.Yield("a").failures, 2);
    // Two failures from the file plus this one reach the streak of three.
    EXPECT_TRUE(tracker.Add(Unit("/dev/ttyUSB0", "a", Failed)));
    YieldTracker garbage;
    // The content is no database; loading it leaves the tracker empty and throws nothing.
    garbage.LoadFrom(folder.Write("garbage.sqlite", std::string(4096, 'x')));
    EXPECT_EQ(garbage.Yield("a").units, 0);
}

}  // namespace
