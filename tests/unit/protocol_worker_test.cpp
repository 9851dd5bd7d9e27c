// The protocol worker's receive loop, driven one turn at a time over a scripted port:
// console text, frames split or broken on the wire, silence, and the line's commands.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "upgrade_data/crc32.h"
#include "protocol/frame.h"
#include "protocol/loading_side.h"
#include "protocol/protocol_worker.h"
#include "protocol/upgrade_line.h"
#include "support/case_name.h"
#include "support/fake_comm.h"
#include "support/line_event_log.h"
#include "support/test_upgrade_image.h"

using namespace VelmarToolSet;
using sl_test::FakeComm;
using sl_test::LineEvent;
using sl_test::LineEventLog;
using Codes = std::vector<int>;

namespace {

// `offset` counts from byte 82 of the image's Data, not from its start: blocks asked for at 0, 100
// and 200 together give Data.substr(82).
std::string DataRequestFrame(uint16_t length, uint32_t offset) {
    return BuildFrame(MsgDataRequest, DataRequestPayload(length, offset));
}

std::string ProgressFrame(uint32_t percent) { return BuildFrame(MsgProgress, ProgressPayload(percent)); }

// A complete, valid frame from its start byte to its end byte; the test of broken frames damages
// copies of it.
const std::string kHeaderRequest = BuildFrame(MsgHeaderRequest, HeaderRequestPayload());

// No thread runs the worker here. A test feeds bytes to port or gives line a command, then calls
// Turn itself, so replies in port and events in log can be checked as soon as the call returns.
class WorkerTurns : public ::testing::Test {
protected:
    void SetUp() override {
        // Without a minimum, turns that hear nothing cost no real time, so a test can run 40 of
        // them in a row.
        worker.SetMinimumSilentTurn(std::chrono::milliseconds(0));
        // Logs the EvConnected that CodesSinceConnect later cuts off; if this fails, the test body
        // does not run.
        ASSERT_TRUE(worker.BeginWith(log.Callback(), port));
    }

    // Queues an image the way Start does, and lets the worker take it.
    void Offer(const UpgradeBufPtr& offered) {
        // Queueing alone changes nothing the worker sees; the turn below picks the image up. The
        // first offer logs EvReady, one made while another image is on offer logs EvUnexpected
        // instead.
        line.QueueBuffer(offered);
        ASSERT_TRUE(worker.Turn());
    }
    void Turns(int count) {
        // A failed ASSERT leaves only this helper, not the test that called it, so the checks
        // after the call still run.
        for (int i = 0; i < count; ++i) ASSERT_TRUE(worker.Turn());
    }
    // Needs at least one logged event, since erasing from an empty vector is undefined; SetUp
    // provides it. Only the local copy is shortened, so log.CountOf and log.Events still see
    // everything.
    Codes CodesSinceConnect() {
        Codes codes = log.Codes();
        codes.erase(codes.begin());  // EvConnected
        return codes;
    }

    UpgradeLine line{0};
    std::shared_ptr<FakeComm> port = std::make_shared<FakeComm>();
    LineEventLog log;
    // Declared after line, port and log so that it is destroyed before them: it is built on line
    // and gets the other two in SetUp.
    ProtocolWorker worker{line};
    // Data holds 82 bytes ahead of the 300 payload bytes. The 21 is the value that comes back with
    // EvUpgradeOk in WholeUpgradeExchange.
    UpgradeBufPtr image = sl_test::MakeUpgradeImage(sl_test::PatternPayload(300), 21);
};

TEST_F(WorkerTurns, BeginOpensThePortAndMarksTheLineBusy) {
    EXPECT_TRUE(port->IsOpen());
    EXPECT_FALSE(line.IsIdle());
    EXPECT_EQ(log.Codes(), Codes{EvConnected});
    EXPECT_STREQ(worker.Context().State->Name(), "UnReady");
}

TEST(WorkerBegin, PortThatDoesNotOpenGivesEvCannotOpenAndAnIdleLine) {
    UpgradeLine line(0);
    auto port = std::make_shared<FakeComm>();
    port->SetOpenResult(false);
    LineEventLog log;
    ProtocolWorker worker(line);
    EXPECT_FALSE(worker.BeginWith(log.Callback(), port));
    EXPECT_EQ(log.Codes(), Codes{EvCannotOpen});
    EXPECT_TRUE(line.IsIdle());
}

// --- console text --------------------------------------------------------------------

TEST_F(WorkerTurns, ConsoleTextThenSilenceReportsAtEveryEmptyReadUntilTaken) {
    port->Feed("abc");
    // This turn reads "abc" and reports nothing, as no line feed came. The next two turns read
    // nothing and each report the text still waiting; once it is taken, empty reads are quiet.
    Turns(1);
    EXPECT_EQ(CodesSinceConnect(), Codes{});
    Turns(2);
    EXPECT_EQ(CodesSinceConnect(), (Codes{EvConsoleText, EvConsoleText}));
    EXPECT_EQ(line.TakeConsoleText(), "abc");
    Turns(2);
    EXPECT_EQ(CodesSinceConnect(), (Codes{EvConsoleText, EvConsoleText}));
}

TEST_F(WorkerTurns, LineFeedReportsAtOnceAndNulBytesAreDropped) {
    // The explicit length 7 keeps the bytes behind the NUL, where a plain literal would end at
    // "ab". The "de" after the line feed is handed over too, although its own line is not
    // finished.
    port->Feed(std::string("ab\0c\nde", 7));
    Turns(1);
    EXPECT_EQ(CodesSinceConnect(), Codes{EvConsoleText});
    EXPECT_EQ(line.TakeConsoleText(), "abc\nde");
}

TEST_F(WorkerTurns, StartByteInsideConsoleTextBeginsAFrame) {
    Offer(image);
    // The frame is lifted out and the text on both sides joins to "booted". EvHeaderSent comes
    // before EvConsoleText because the line feed that triggers the report arrives last.
    port->Feed("boot" + kHeaderRequest + "ed\n");
    Turns(1);
    EXPECT_EQ(CodesSinceConnect(), (Codes{EvReady, EvHeaderSent, EvConsoleText}));
    EXPECT_EQ(line.TakeConsoleText(), "booted\n");
}

// --- frames on the wire ----------------------------------------------------------------

TEST_F(WorkerTurns, FrameSplitOverTwoArrivalsIsRead) {
    Offer(image);
    const std::string frame = DataRequestFrame(16, 0);
    // The cuts fall behind the start byte and behind byte 7, so the worker has to wait once for
    // the length byte and once for the rest, all within a single turn.
    port->Feed(frame.substr(0, 1));
    port->Feed(frame.substr(1, 6));
    port->Feed(frame.substr(7));
    Turns(1);
    EXPECT_EQ(CodesSinceConnect(), (Codes{EvReady, EvBlockSent}));
}

TEST_F(WorkerTurns, FrameWhoseRestDoesNotComeIsDroppedSilently) {
    Offer(image);
    const std::string frame = DataRequestFrame(16, 0);
    port->Feed(frame.substr(0, 6));
    // The silence makes the worker give up on the half frame. No EvInvalidFrame follows: that
    // event is for frames that arrive in full but do not check out.
    port->FeedSilence(3);
    Turns(1);
    EXPECT_EQ(CodesSinceConnect(), Codes{EvReady});
    EXPECT_TRUE(port->Written().empty());

    // A start byte with no length byte behind it is dropped too.
    port->Feed("\x02");
    port->FeedSilence(3);
    Turns(1);
    EXPECT_EQ(CodesSinceConnect(), Codes{EvReady});
}

TEST_F(WorkerTurns, BrokenFramesAreReportedAndTheNextFrameStillCounts) {
    Offer(image);
    std::string flipped = kHeaderRequest;
    // Byte 2 lies behind the start and length bytes, so the length stays right and only the
    // content is wrong. The worker still finds where the next frame begins.
    flipped[2] ^= 0x10;
    std::string badEnd = kHeaderRequest;
    badEnd.back() = 0x04;
    const std::string tooShort = "\x02\x01\x01\x03";  // length byte below 5
    // Three broken frames give three EvInvalidFrame. "garbage" adds no event: it has no line feed
    // and no empty read follows it in this turn.
    port->Feed(flipped + badEnd + tooShort + "garbage" + kHeaderRequest);
    Turns(1);
    EXPECT_EQ(CodesSinceConnect(), (Codes{EvReady, EvInvalidFrame, EvInvalidFrame, EvInvalidFrame, EvHeaderSent}));
    EXPECT_EQ(port->Written(), BuildFrame(MsgHeader, image->Data.substr(0, 78)));
}

TEST_F(WorkerTurns, ManyRequestsInOneChunkAreAllServedInOneTurn) {
    Offer(image);
    // Three blocks of 100 at 0, 100 and 200 cover the 300 payload bytes exactly. The turn must go
    // on until the whole chunk is used up.
    port->Feed(kHeaderRequest + DataRequestFrame(100, 0) + DataRequestFrame(100, 100) + DataRequestFrame(100, 200));
    Turns(1);
    EXPECT_EQ(CodesSinceConnect(), (Codes{EvReady, EvHeaderSent, EvBlockSent, EvBlockSent, EvBlockSent}));
    std::string served;
    // A block reply is 104 bytes long, the 100 bytes asked for and four more behind them. The size
    // also sorts out the header reply, which is among the writes.
    for (const std::string& w : port->Writes())
        if (w.size() == 104) served += w.substr(0, 100);
    EXPECT_EQ(served, image->Data.substr(82));
}

TEST_F(WorkerTurns, WholeUpgradeExchange) {
    Offer(image);
    port->Feed(kHeaderRequest);
    Turns(1);
    port->Feed(DataRequestFrame(256, 0));
    Turns(1);
    // 256 + 44 = 300, so this second, shorter block ends exactly at the end of the payload.
    port->Feed(DataRequestFrame(44, 256));
    Turns(1);
    port->Feed(ProgressFrame(50));
    Turns(1);
    // 12 counts the 11 letters and the NUL, which a string built without a length would lose.
    port->Feed(BuildFrame(MsgText, std::string("Upgrade OK!\0", 12)));
    Turns(1);
    // The meaning of the last value depends on the code: the block's offset (0, then 256), the
    // percentage (50), or the number the image was made with (21).
    const std::vector<LineEvent> expected = {{0, EvConnected, 0},  {0, EvReady, 0},        {0, EvHeaderSent, 0},
                                             {0, EvBlockSent, 0},  {0, EvBlockSent, 256},  {0, EvProgramming, 50},
                                             {0, EvUpgradeOk, 21}};
    EXPECT_EQ(log.Events(), expected);
    EXPECT_STREQ(worker.Context().State->Name(), "UnReady");
    // After success the worker lets go of the image, so a later request is not served from it.
    EXPECT_EQ(worker.Context().CurrentBuffer, nullptr);
}

TEST_F(WorkerTurns, PortThatCannotTellWhatIsWaitingIsServedAByteATurn) {
    port->SetReadWaiting(false);
    Offer(image);
    port->Feed("ok\n" + kHeaderRequest);
    int turns = 0;
    // The limit of 100 turns makes a worker that never answers fail the checks below instead of
    // hanging the test.
    while (log.CountOf(EvHeaderSent) == 0 && turns < 100) {
        ASSERT_TRUE(worker.Turn());
        ++turns;
    }
    EXPECT_EQ(CodesSinceConnect(), (Codes{EvReady, EvConsoleText, EvHeaderSent}));
    // Each of 'o', 'k' and the line feed takes a turn. The fourth turn reads the start byte and
    // then stays with the frame to its end, however many bytes that takes.
    EXPECT_EQ(turns, 4) << "three console bytes, then the frame";
    EXPECT_EQ(port->Written(), BuildFrame(MsgHeader, image->Data.substr(0, 78)));
}

TEST_F(WorkerTurns, HeaderRequestWithoutAnImageGivesEvHeaderRequestIdleAndNothingOnTheWire) {
    port->Feed(kHeaderRequest);
    Turns(1);
    EXPECT_EQ(CodesSinceConnect(), Codes{EvHeaderRequestIdle});
    EXPECT_TRUE(port->Written().empty());
}

// --- silence -------------------------------------------------------------------------

TEST_F(WorkerTurns, LinkLostComesAfter21EmptyReadsNot20) {
    Turns(21);  // the 21st turn starts after 20 empty reads
    EXPECT_EQ(log.CountOf(EvLinkLost), 0);
    Turns(1);
    EXPECT_EQ(log.CountOf(EvLinkLost), 1);
    Turns(3);
    EXPECT_EQ(log.CountOf(EvLinkLost), 4) << "every further silent turn";

    port->Feed("x");
    // 25 turns have been empty by now. The first of these two checks the count before it reads, so
    // it still reports and makes 5; then "x" resets the count and the second turn is quiet.
    Turns(2);
    EXPECT_EQ(log.CountOf(EvLinkLost), 5) << "a byte ends the silence";
}

TEST_F(WorkerTurns, SilenceWhileAnImageIsOfferedDoesNothing) {
    Offer(image);
    // Well past the 21 empty reads that give EvLinkLost when no image is on offer.
    Turns(40);
    EXPECT_EQ(CodesSinceConnect(), Codes{EvReady});
}

// --- commands ---------------------------------------------------------------------------

// Stop and Close end the worker within one turn: the port closed, the line idle.
struct EndingCase {
    const char* what;
    bool offered;                   // an image is on offer when the command comes
    // A member pointer lets one test body serve both Stop and Close.
    void (UpgradeLine::*command)();
    Codes codes;                    // since the port opened
    const char* state;              // the state the worker ends in
};

class WorkerEnding : public WorkerTurns, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(WorkerEnding, ReportsAndClosesThePortWithinOneTurn) {
    const EndingCase& c = GetParam();
    if (c.offered) Offer(image);
    (line.*c.command)();
    // The command only leaves a request on the line; this turn carries it out and returns false,
    // which tells the caller not to call again.
    EXPECT_FALSE(worker.Turn());
    EXPECT_EQ(CodesSinceConnect(), c.codes);
    EXPECT_STREQ(worker.Context().State->Name(), c.state);
    EXPECT_FALSE(port->IsOpen());
    EXPECT_TRUE(line.IsIdle());
}

// Stop goes through the current state, which answers EvUnexpected with nothing to cancel or
// EvUserCanceled with an image on offer. Close passes the state by, so the worker ends in
// UpgradeReady with no cancel event.
INSTANTIATE_TEST_SUITE_P(
    Commands, WorkerEnding,
    ::testing::Values(
        EndingCase{"stop while UnReady is unexpected, then disconnects", false, &UpgradeLine::Stop,
                   {EvUnexpected, EvDisconnected}, "UnReady"},
        EndingCase{"stop while an image is offered cancels it, then disconnects", true, &UpgradeLine::Stop,
                   {EvReady, EvUserCanceled, EvDisconnected}, "UnReady"},
        EndingCase{"close only disconnects", true, &UpgradeLine::Close, {EvReady, EvDisconnected}, "UpgradeReady"}),
    sl_test::CaseNameFromWhat());

TEST_F(WorkerTurns, ImageQueuedWhileOfferedReplacesItWithEvUnexpectedAndItsHeaderGoesOut) {
    Offer(image);
    auto second = sl_test::MakeUpgradeImage(sl_test::PatternPayload(90, 2), 22);
    Offer(second);
    port->Feed(kHeaderRequest);
    Turns(1);
    EXPECT_EQ(CodesSinceConnect(), (Codes{EvReady, EvUnexpected, EvHeaderSent}));
    EXPECT_EQ(port->Written(), BuildFrame(MsgHeader, second->Data.substr(0, 78)));
    EXPECT_STREQ(worker.Context().State->Name(), "UpgradeReady");
}

// --- replies that do not get out ---------------------------------------------------------

// A reply the receiver does not take: which request asked for it.
struct StalledReply {
    const char* what;
    bool headerFirst;  // the header goes out before the stall
    std::string frame;
};

class StalledReplies : public WorkerTurns, public ::testing::WithParamInterface<StalledReply> {
protected:
    // Offers the image and, when the case says so, sends its header; then the port stalls
    // with `budget` for every write and the case's request arrives.
    void StallOnTheRequest(std::chrono::milliseconds budget) {
        Offer(image);
        if (GetParam().headerFirst) {
            port->Feed(kHeaderRequest);
            Turns(1);
        }
        // Has to come after the header exchange, because the stall holds for every write from here
        // on and would stop the header too.
        port->StallWrites(budget);
        port->Feed(GetParam().frame);
    }
};

TEST_P(StalledReplies, StopEndsTheWaitingWriteBetweenItsPieces) {
    StallOnTheRequest(std::chrono::minutes(10));
    // Turn blocks this thread inside the write, so the stop must come from another one. The 300 ms
    // give the write time to start waiting; with a budget of ten minutes, only the stop can end it
    // within 5 seconds.
    std::thread stopper([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        line.Stop();
    });
    const auto started = std::chrono::steady_clock::now();
    const bool goesOn = worker.Turn();
    const auto took = std::chrono::steady_clock::now() - started;
    // Joined before the checks, since destroying a thread that is still joinable ends the whole
    // program.
    stopper.join();
    EXPECT_TRUE(goesOn) << "the turn that wrote ends; the next one takes the stop";
    EXPECT_LT(took, std::chrono::seconds(5)) << "a write waits 100 ms at a time for the stop";
    EXPECT_EQ(port->WriteFailure(), "stopped");
    EXPECT_FALSE(worker.Turn());
    Codes expected{EvReady};
    if (GetParam().headerFirst) expected.push_back(EvHeaderSent);
    expected.insert(expected.end(), {EvUserCanceled, EvDisconnected});
    EXPECT_EQ(CodesSinceConnect(), expected) << "a stopped reply is neither sent nor a failure";
    EXPECT_FALSE(port->IsOpen());
}

TEST_P(StalledReplies, ReplyThatDoesNotGetOutFailsTheUpgradeWithTheReason) {
    // With no time budget the write fails at once, and no second thread is needed.
    StallOnTheRequest(std::chrono::milliseconds(0));
    Turns(1);
    Codes expected{EvReady};
    if (GetParam().headerFirst) expected.push_back(EvHeaderSent);
    expected.push_back(EvUpgradeFailure);
    EXPECT_EQ(CodesSinceConnect(), expected) << "not reported as sent";
    EXPECT_STREQ(worker.Context().State->Name(), "UnReady");
    EXPECT_EQ(worker.Context().CurrentBuffer, nullptr);
    EXPECT_EQ(line.FailureReason(), "the receiver is not reading");

    // A late "Upgrade OK!" is not about the dropped image.
    port->Feed(BuildFrame(MsgText, std::string("Upgrade OK!\0", 12)));
    // The worker is UnReady with no current image, so this text must not count as a success.
    Turns(1);
    EXPECT_EQ(log.CountOf(EvUpgradeOk), 0);

    // The receiver's own failure report carries no reason of this side.
    Offer(image);
    port->Feed(BuildFrame(MsgText, std::string("Upgrade Failure!\0", 17)));
    Turns(1);
    // The reason left by the failed write must be gone by now, or it would be shown for a failure
    // it did not cause.
    EXPECT_EQ(line.FailureReason(), "");
}

// In the first case the header reply itself stalls; in the second the header gets out and the
// 256-byte block stalls.
INSTANTIATE_TEST_SUITE_P(Requests, StalledReplies,
                         ::testing::Values(StalledReply{"header", false, kHeaderRequest},
                                           StalledReply{"data block", true, DataRequestFrame(256, 0)}),
                         sl_test::CaseNameFromWhat());

TEST_F(WorkerTurns, NewBaudRateReopensThePort) {
    line.SetBaudRate(9600);
    Turns(1);
    EXPECT_EQ(CodesSinceConnect(), Codes{EvBaudChanged});
    EXPECT_EQ(port->BaudRate(), 9600);
    EXPECT_TRUE(port->IsOpen());
    // One opening in SetUp and one for the new rate. The reopening logs EvBaudChanged and no
    // second EvConnected.
    EXPECT_EQ(port->OpenCount(), 2);
}

}  // namespace
