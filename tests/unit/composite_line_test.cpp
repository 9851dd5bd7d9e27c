// A group of lines behind the line interface.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "protocol/composite_line.h"
#include "support/fake_line_manager.h"
#include "support/line_event_log.h"
#include "support/test_upgrade_image.h"

using namespace VelmarToolSet;
using sl_test::FakeComm;
using sl_test::FakeLineManager;
using sl_test::LineEventLog;

namespace {

// Drives a CompositeUpgradeLine over the lines of a fake manager with four lines and checks how
// starts, stops and settings spread to its members. The tests and the group hold the same line
// objects, so what the group did is read back from the members themselves and from lines outside
// it. The two lists hold different images, so a line's current buffer tells which start it belongs
// to. TearDown calls CloseAll while the log whose callback the lines were given still exists.
class GroupTest : public ::testing::Test {
protected:
    void SetUp() override {
        manager->OnCreateComm([](int, FakeComm& port) { port.SetAttemptWait(std::chrono::milliseconds(3)); });
        first.Buffers.push_back(sl_test::MakeUpgradeImage(sl_test::PatternPayload(64, 1), 1));
        second.Buffers.push_back(sl_test::MakeUpgradeImage(sl_test::PatternPayload(64, 2), 2));
    }
    void TearDown() override { manager->CloseAll(); }
    std::shared_ptr<UpgradeLine> Line(int i) { return manager->Line(i); }

    std::shared_ptr<FakeLineManager> manager = FakeLineManager::Install(4);
    CompositeUpgradeLine group;
    LineEventLog log;
    UpgradeList first;
    UpgradeList second;
};

TEST_F(GroupTest, StartSkipsAMemberThatRuns) {
    for (int i = 0; i < 3; ++i) group.AddLine(Line(i));
    ASSERT_TRUE(Line(1)->Start(log.Callback(), first, false));
    EXPECT_TRUE(group.Start(log.Callback(), second, true));
    EXPECT_EQ(Line(0)->CurrentBuffer(), second.Buffers[0]);
    EXPECT_EQ(Line(1)->CurrentBuffer(), first.Buffers[0]) << "the running member keeps its session";
    EXPECT_FALSE(Line(1)->AutoRestart());
    EXPECT_EQ(Line(2)->CurrentBuffer(), second.Buffers[0]);
    EXPECT_TRUE(Line(2)->AutoRestart());
    EXPECT_TRUE(Line(3)->IsIdle()) << "not a member";
}

TEST_F(GroupTest, StartWithAnEmptyListSkipsEveryMemberAndStillSaysTrue) {
    group.AddLine(Line(0));
    // True does not mean that a member was started; IsRunning is what tells.
    EXPECT_TRUE(group.Start(log.Callback(), UpgradeList{}, false));
    EXPECT_FALSE(group.IsRunning());
    EXPECT_TRUE(Line(0)->IsIdle());
}

TEST_F(GroupTest, IsRunningWhenAnyMemberRuns) {
    EXPECT_FALSE(group.IsRunning()) << "empty group";
    group.AddLine(Line(0));
    group.AddLine(Line(1));
    EXPECT_FALSE(group.IsRunning());
    ASSERT_TRUE(Line(1)->Start(log.Callback(), first, false));
    EXPECT_TRUE(group.IsRunning());
    group.Stop();
    EXPECT_FALSE(group.IsRunning());
}

TEST_F(GroupTest, MembersAreUniqueAndKeepTheirOrder) {
    group.AddLine(Line(3));
    group.AddLine(Line(0));
    group.AddLine(Line(3));
    ASSERT_EQ(group.Count(), 2);
    group.RemoveLine(Line(2));
    ASSERT_EQ(group.Count(), 2);

    struct Case {
        int lineIndex;
        int position;
    };
    for (const Case c : {Case{3, 0}, Case{0, 1}, Case{1, -1}, Case{2, -1}})
        EXPECT_EQ(group.IndexOf(c.lineIndex), c.position) << "line " << c.lineIndex;

    group.RemoveLine(Line(3));
    EXPECT_EQ(group.IndexOf(0), 0);
    EXPECT_EQ(group.IndexOf(3), -1);
}

TEST_F(GroupTest, SettingsReachEveryMember) {
    group.AddLine(Line(0));
    group.AddLine(Line(2));
    group.SetBaudRate(38400);
    EXPECT_EQ(Line(0)->CurrentBaudRate(), 38400);
    EXPECT_EQ(Line(2)->CurrentBaudRate(), 38400);
    EXPECT_EQ(Line(1)->CurrentBaudRate(), 115200);

    // Started with the flag off, so that the flags read below can come only from SetAutoRestart.
    ASSERT_TRUE(group.Start(log.Callback(), first, false));
    group.SetAutoRestart(true);
    EXPECT_TRUE(Line(0)->AutoRestart());
    EXPECT_TRUE(Line(2)->AutoRestart());

    group.Close();
    // One disconnect event is expected from each of the two started members; the idle state is
    // then polled for separately.
    ASSERT_TRUE(log.WaitFor(EvDisconnected, 2));
    ASSERT_TRUE(sl_test::WaitUntil([&] { return Line(0)->IsIdle() && Line(2)->IsIdle(); }));
}

}  // namespace
