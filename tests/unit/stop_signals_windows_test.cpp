// Ctrl-C, Ctrl-Break and closing the console on Windows: the orderly stop is asked once,
// off the system's handler thread; closing waits until that stop is over.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

#include "platform/stop_signals.h"
#include "platform/stop_signals_windows.h"
#include "support/line_event_log.h"

using VelmarToolSet::StopSignals;
using VelmarToolSet::StopSignalsConsoleHandler;

namespace {

TEST(StopSignalsWindows, CtrlCAsksOnceOnTheWatchingThreadAndRepeatsAreMerged) {
    std::atomic<int> asked{0};
    std::atomic<bool> onAnotherThread{false};
    const std::thread::id self = std::this_thread::get_id();
    {
        StopSignals signals([&] {
            onAnotherThread = std::this_thread::get_id() != self;
            ++asked;
        });
        EXPECT_FALSE(signals.Requested());
        EXPECT_TRUE(StopSignalsConsoleHandler(CTRL_C_EVENT));  // handled: the process goes on
        ASSERT_TRUE(sl_test::WaitUntil([&] { return asked.load() == 1; }));
        EXPECT_TRUE(signals.Requested());
        EXPECT_TRUE(onAnotherThread);
        EXPECT_TRUE(StopSignalsConsoleHandler(CTRL_BREAK_EVENT));
        EXPECT_TRUE(StopSignalsConsoleHandler(CTRL_C_EVENT));
    }
    EXPECT_EQ(asked.load(), 1);
    // Without a StopSignals the system's own handling applies again.
    EXPECT_FALSE(StopSignalsConsoleHandler(CTRL_C_EVENT));
}

// A wait that the program's main loop does ends when the stop is asked. (The handler is
// called as the system would: a real Ctrl-Break would reach every process on the console,
// the test runner too.)
TEST(StopSignalsWindows, CtrlBreakEndsAWait) {
    std::promise<void> stopAsked;
    StopSignals signals([&] { stopAsked.set_value(); });
    std::thread system([] { StopSignalsConsoleHandler(CTRL_BREAK_EVENT); });
    EXPECT_EQ(stopAsked.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    system.join();
}

TEST(StopSignalsWindows, ClosingTheConsoleWaitsUntilTheOrderlyStopIsOver) {
    std::promise<void> stopAsked;
    auto signals = std::make_unique<StopSignals>([&] { stopAsked.set_value(); });
    std::atomic<bool> handlerReturned{false};
    std::thread system([&] {  // as the system calls the handler, on a thread of its own
        StopSignalsConsoleHandler(CTRL_CLOSE_EVENT);
        handlerReturned = true;
    });
    ASSERT_EQ(stopAsked.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_FALSE(handlerReturned.load());  // returning would end the process now
    signals->BeginStopping();
    signals.reset();  // the orderly stop is over
    system.join();
    EXPECT_TRUE(handlerReturned.load());
}

TEST(StopSignalsWindows, OnlyOneAtATime) {
    StopSignals signals;
    EXPECT_THROW(StopSignals second, std::logic_error);
}

TEST(StopSignalsWindows, CtrlCWhileStoppingEndsTheProcessAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            StopSignals signals;
            StopSignalsConsoleHandler(CTRL_C_EVENT);
            while (!signals.Requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            signals.BeginStopping();
            StopSignalsConsoleHandler(CTRL_C_EVENT);
            for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        },
        ::testing::ExitedWithCode(128 + SIGINT), "ending at once");
}

}  // namespace
