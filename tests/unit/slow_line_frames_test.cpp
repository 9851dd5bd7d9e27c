// At slow rates a frame's bytes trickle in for longer than one Read (three 100 ms
// attempts): the worker waits for the rest of a frame its wire time at the line's rate
// with a margin for the receiver's clock, plus 100 ms, and no longer.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "protocol/frame.h"
#include "protocol/loading_side.h"
#include "protocol/protocol_worker.h"
#include "protocol/upgrade_line.h"
#include "support/fake_comm.h"
#include "support/line_event_log.h"
#include "support/test_upgrade_image.h"

using namespace VelmarToolSet;
using sl_test::FakeComm;
using sl_test::LineEventLog;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kFailureText = TextPayload(kFlashFailureReport);

struct SlowLine {
    explicit SlowLine(int baudRate) {
        line.SetBaudRate(baudRate);
        // Each read attempt on an empty script waits like a real one, so the deadline is
        // what ends a frame that does not complete.
        port->SetAttemptWait(std::chrono::milliseconds(100));
        worker.SetMinimumSilentTurn(std::chrono::milliseconds(0));
    }
    bool Begin() { return worker.BeginWith(log.Callback(), port); }

    UpgradeLine line{0};
    std::shared_ptr<FakeComm> port = std::make_shared<FakeComm>();
    LineEventLog log;
    ProtocolWorker worker{line};
};

// The failure text frame (49 bytes) at 1200 baud: start and length byte first, then the
// rest byte by byte with gaps that add up to more than one Read's 300 ms.
TEST(SlowLineFrames, FailureTextTricklingInAt1200BaudIsReported) {
    SlowLine slow(1200);
    ASSERT_TRUE(slow.Begin());
    slow.line.QueueBuffer(sl_test::MakeUpgradeImage(sl_test::PatternPayload(100), 1));
    ASSERT_TRUE(slow.worker.Turn());

    const std::string frame = BuildFrame(MsgText, kFailureText);
    ASSERT_EQ(frame.size(), 49u);
    slow.port->Feed(frame.substr(0, 2));
    for (size_t i = 2; i < frame.size(); ++i) {
        if (i % 8 == 0) slow.port->FeedSilence(1);  // about 8 ms a byte at 1200 baud
        slow.port->Feed(frame.substr(i, 1));
    }
    ASSERT_TRUE(slow.worker.Turn());
    EXPECT_EQ(slow.log.CountOf(EvUpgradeFailure), 1) << "the frame was dropped";
    EXPECT_EQ(slow.log.CountOf(EvInvalidFrame), 0);
}

// A frame whose rest never comes is dropped after its wire time (and margin) plus 100 ms, so a
// broken frame cannot hold the worker (and its commands) for long.
TEST(SlowLineFrames, FrameThatNeverCompletesIsDroppedAfterItsWireTime) {
    const struct {
        int baudRate;
        double atMostSeconds;  // wire time of 255 + 1 bytes + 0.1 s, plus one Read and slack
    } cases[] = {{115200, 1.0}, {9600, 1.6}, {1200, 3.6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.baudRate);
        SlowLine slow(c.baudRate);
        ASSERT_TRUE(slow.Begin());
        slow.port->Feed(std::string("\x02\xff\x03", 3));  // claims 258 bytes, sends 3
        const auto start = Clock::now();
        ASSERT_TRUE(slow.worker.Turn());
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        EXPECT_LT(seconds, c.atMostSeconds);
        EXPECT_EQ(slow.log.CountOf(EvInvalidFrame), 0) << "an incomplete frame is dropped silently";
    }
}

}  // namespace
