// SIGINT and SIGTERM as a stop request: the first one asks once, repeats before the stop
// has begun are merged into it, one during the stop ends the process, and the handlers
// that were there before come back.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/stop_signals.h"
#include "support/case_name.h"
#include "support/line_event_log.h"

using VelmarToolSet::StopSignals;

namespace {

struct SignalCase {
    const char* what;
    int signal;
};

class StopSignalsTest : public ::testing::TestWithParam<SignalCase> {};

TEST_P(StopSignalsTest, FirstSignalAsksOnceOffTheHandlerAndRepeatsBeforeTheStopAreMerged) {
    std::atomic<int> asked{0};
    std::atomic<bool> onAnotherThread{false};
    const std::thread::id self = std::this_thread::get_id();
    {
        StopSignals signals([&] {
            onAnotherThread = std::this_thread::get_id() != self;
            ++asked;
        });
        EXPECT_FALSE(signals.Requested());
        raise(GetParam().signal);
        ASSERT_TRUE(sl_test::WaitUntil([&] { return asked.load() == 1; }));
        EXPECT_TRUE(signals.Requested());
        EXPECT_TRUE(onAnotherThread);
        raise(SIGINT);
        raise(SIGTERM);
    }  // the signals above are handled before the watching thread ends
    EXPECT_EQ(asked.load(), 1);
}

TEST_P(StopSignalsTest, SignalWhileStoppingEndsTheProcessAsTheSignalDoes) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int signal = GetParam().signal;
    EXPECT_EXIT(
        {
            StopSignals signals;
            raise(signal);
            while (!signals.Requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            signals.BeginStopping();
            raise(signal);
            for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        },
        ::testing::KilledBySignal(signal), "ending at once");
}

const SignalCase kSignals[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}};

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalsTest, ::testing::ValuesIn(kSignals), sl_test::CaseNameFromWhat());

TEST(StopSignals, HandlersThatWereThereComeBackAndOnlyOneAtATime) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction savedTerm {};
    sigaction(SIGTERM, &ignore, &savedTerm);
    {
        StopSignals signals;
        EXPECT_THROW(StopSignals second, std::logic_error);
        struct sigaction during {};
        sigaction(SIGTERM, nullptr, &during);
        EXPECT_NE(during.sa_handler, SIG_IGN);
    }
    struct sigaction after {};
    sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
    sigaction(SIGTERM, &savedTerm, nullptr);
    StopSignals again;  // the first one has gone
    EXPECT_FALSE(again.Requested());
}

}  // namespace
