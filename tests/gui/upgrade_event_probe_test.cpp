// The latency probe on line notifications: the application object tells it of each
// event it handled, with the time since the worker posted it carried through the queue.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "app/app.h"
#include "gui/upgrade_event.h"
#include "protocol/event_codes.h"
#include "support/gui_test_env.h"
#include "support/idle_line_manager.h"

SL_GUI_TEST_ENVIRONMENT(RavenflasherApp);

namespace {

using namespace VelmarToolSet;
using Clock = std::chrono::steady_clock;

struct Seen {
    int line;
    int code;
    Clock::duration waited;
};

class UpgradeEventProbeTest : public ::testing::Test {
protected:
    void SetUp() override {
        sl_test::InstallIdleLines(2);
        SetUpgradeEventProbe([this](const wxUpgradeEvent& event, Clock::duration waited) {
            seen_.push_back({event.LineIndex, event.Code, waited});
        });
    }
    void TearDown() override { SetUpgradeEventProbe({}); }

    std::vector<Seen> seen_;
};

TEST_F(UpgradeEventProbeTest, HandledEventsCarryTheirWaitSincePosting) {
    const Clock::time_point before = Clock::now();
    PostUpgradeEvent(1, EvHeaderSent, 0);
    PostUpgradeEvent(0, EvBlockSent, 2048);
    PostUpgradeEvent(7, EvBlockSent, 0);  // no such line: not handled
    const auto held = std::chrono::milliseconds(30);
    std::this_thread::sleep_for(held);  // the events wait in the queue meanwhile
    ASSERT_TRUE(sl_test::PumpEventsUntil([&] { return seen_.size() >= 2; }));
    sl_test::PumpEventsFor(std::chrono::milliseconds(50));
    const Clock::duration sinceBefore = Clock::now() - before;

    ASSERT_EQ(seen_.size(), 2u);
    EXPECT_EQ(seen_[0].line, 1);
    EXPECT_EQ(seen_[0].code, EvHeaderSent);
    EXPECT_EQ(seen_[1].line, 0);
    EXPECT_EQ(seen_[1].code, EvBlockSent);
    for (const Seen& event : seen_) {
        // At least the time held in the queue, at most the time since the post: the post
        // time survived the copy the queue keeps.
        EXPECT_GE(event.waited, held);
        EXPECT_LE(event.waited, sinceBefore);
    }
}

TEST_F(UpgradeEventProbeTest, AnEmptyProbeHearsNothing) {
    SetUpgradeEventProbe({});
    PostUpgradeEvent(0, EvHeaderSent, 0);
    sl_test::PumpEventsFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(seen_.empty());
}

}  // namespace
