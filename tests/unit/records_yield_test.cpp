// Yield per port from the units' outcomes, newest first, as one table of cases.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/port_yield.h"

namespace {

using records::PortYield;
using records::UnitOutcome;
using records::UnitResult;

// A port lost or a timeout counts as a failure just as a failed unit does; a stopped unit counts
// as neither good nor bad.
constexpr UnitResult ok = UnitResult::Ok;
constexpr UnitResult failed = UnitResult::Failed;
constexpr UnitResult stopped = UnitResult::Stopped;
constexpr UnitResult lost = UnitResult::PortLost;
constexpr UnitResult timedOut = UnitResult::TimedOut;

// One port's units, newest first.
std::vector<UnitOutcome> On(const std::string& port, const std::vector<UnitResult>& newestFirst) {
    // The order of the vector is the only sign of a unit's age here, so the first result given has
    // to stay first.
    std::vector<UnitOutcome> units;
    for (UnitResult result : newestFirst) units.push_back({port, result});
    return units;
}

// The units and failures fields cover the whole list, the recent ones only the newest lastUnits
// counted units. The what text becomes the test's name, so it must be unique and hold only letters
// and digits.
struct YieldCase {
    const char* what;
    std::vector<UnitResult> newestFirst;
    int lastUnits;
    int units, failures, recentUnits, recentFailures;
    bool failingInARow;
};

class OnePortYield : public ::testing::TestWithParam<YieldCase> {};

TEST_P(OnePortYield, CountsAndStreak) {
    const YieldCase& c = GetParam();
    // A port with nothing but stopped units still gets its entry, with zero counts; OnlyStops
    // relies on that.
    const auto ports = records::ComputeYield(On("p", c.newestFirst), c.lastUnits);
    ASSERT_EQ(ports.size(), 1u);
    const PortYield& y = ports[0];
    EXPECT_EQ(y.port, "p");
    EXPECT_EQ(y.units, c.units);
    EXPECT_EQ(y.failures, c.failures);
    EXPECT_EQ(y.recentUnits, c.recentUnits);
    EXPECT_EQ(y.recentFailures, c.recentFailures);
    EXPECT_EQ(y.failingInARow, c.failingInARow);
}

// In RecentWindowTakesTheNewest the window of 3 covers failed, ok, ok, so 1 recent failure against
// 3 in all 5 units. In RecentWindowSkipsStops the window of 2 passes over the stop and takes ok
// and failed, giving 2 recent units and 1 failure.
INSTANTIATE_TEST_SUITE_P(
    Cases, OnePortYield,
    ::testing::Values(
        YieldCase{"AllGood", {ok, ok, ok}, 50, 3, 0, 3, 0, false},
        YieldCase{"ThreeNewestFailed", {failed, timedOut, lost, ok}, 50, 4, 3, 4, 3, true},
        YieldCase{"TwoFailuresAreNotYetAStreak", {failed, failed, ok, failed}, 50, 4, 3, 4, 3, false},
        YieldCase{"OldStreakEndedByAGoodUnit", {ok, failed, failed, failed}, 50, 4, 3, 4, 3, false},
        YieldCase{"StopsNeitherCountNorBreakTheStreak", {failed, stopped, failed, stopped, failed}, 50, 3, 3, 3, 3,
                  true},
        YieldCase{"OnlyStops", {stopped, stopped}, 50, 0, 0, 0, 0, false},
        YieldCase{"RecentWindowTakesTheNewest", {failed, ok, ok, failed, failed}, 3, 5, 3, 3, 1, false},
        YieldCase{"RecentWindowSkipsStops", {ok, stopped, failed, ok}, 2, 3, 1, 2, 1, false},
        YieldCase{"FewerUnitsThanTheWindow", {ok, failed}, 50, 2, 1, 2, 1, false}),
    [](const ::testing::TestParamInfo<YieldCase>& testCase) { return std::string(testCase.param.what); });

// Units of the other port in between do not break a streak: b's three failures are never adjacent
// in the list, yet they count as in a row.
TEST(PortYield, PortsAreKeptApartAndSortedByName) {
    std::vector<UnitOutcome> units = {{"b", failed}, {"a", ok}, {"b", failed}, {"a", failed}, {"b", failed}};
    const auto ports = records::ComputeYield(units, 50);
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0].port, "a");
    EXPECT_EQ(ports[0].units, 2);
    EXPECT_FALSE(ports[0].failingInARow);
    EXPECT_EQ(ports[1].port, "b");
    EXPECT_EQ(ports[1].failures, 3);
    EXPECT_TRUE(ports[1].failingInARow);
}

// The yield table lists ports in the order of every port list: by their numbers.
TEST(PortYield, PortsSortByTheirNumbers) {
    // Compared as plain text, COM10 would come before COM9 and ttyUSB10 before ttyUSB2.
    std::vector<UnitOutcome> units = {{"st ttyUSB10", ok}, {"st ttyUSB2", ok}, {"st ttyACM0", ok},
                                      {"COM10", ok},       {"COM9", ok},       {"st ttyUSB1", ok}};
    std::vector<std::string> order;
    for (const PortYield& port : records::ComputeYield(units, 50)) order.push_back(port.port);
    EXPECT_EQ(order, (std::vector<std::string>{"COM9", "COM10", "st ttyACM0", "st ttyUSB1", "st ttyUSB2",
                                               "st ttyUSB10"}));
}

TEST(PortYield, RatesArePercentOfGoodUnits) {
    // Three good units of four give 75; the two newest, ok and failed, give 50.
    const auto ports = records::ComputeYield(On("p", {ok, failed, ok, ok}), 2);
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_DOUBLE_EQ(ports[0].Yield(), 75.0);
    EXPECT_DOUBLE_EQ(ports[0].RecentYield(), 50.0);
    // With no units the yield is 0, not the result of dividing zero by zero.
    EXPECT_DOUBLE_EQ(PortYield{}.Yield(), 0.0);
}

TEST(PortYield, WarningText) {
    // Only the port is passed in, so the 3 in the text must change together with the streak length
    // the table above expects.
    EXPECT_EQ(records::FailuresInARowWarning("/dev/ttyUSB2"),
              "/dev/ttyUSB2: 3 failures in a row \xE2\x80\x94 check the cable");
}

}  // namespace
