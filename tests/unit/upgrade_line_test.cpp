// One upgrade line with real worker threads over fake ports: what each operation leaves
// for the worker, how sessions step through their list, and how the line record hands
// events to its observers.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "protocol/frame.h"
#include "upgrade_data/observer.h"
#include "protocol/read_back_job.h"
#include "protocol/upgrade_line.h"
#include "support/fake_line_manager.h"
#include "support/line_event_log.h"
#include "support/test_upgrade_image.h"

using namespace VelmarToolSet;
using sl_test::FakeComm;
using sl_test::FakeLineManager;
using sl_test::LineEventLog;
using sl_test::WaitUntil;
using Codes = std::vector<int>;

namespace {

class LineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Empty reads wait a little, as a real port's do, so idle workers do not spin.
        manager->OnCreateComm([](int, FakeComm& port) { port.SetAttemptWait(std::chrono::milliseconds(3)); });
        for (int i = 0; i < 3; ++i)
            list.Buffers.push_back(sl_test::MakeUpgradeImage(sl_test::PatternPayload(100, static_cast<unsigned>(i)), 10 + i));
    }
    // Workers report into log through its callback, so they have to end here, before the fixture's
    // members are destroyed.
    void TearDown() override { manager->CloseAll(); }

    std::shared_ptr<FakeLineManager> manager = FakeLineManager::Install(2);
    std::shared_ptr<UpgradeLine> line = manager->Line(0);
    LineEventLog log;
    UpgradeList list;
};

TEST_F(LineTest, StartWithAnEmptyListDoesNothing) {
    EXPECT_FALSE(line->Start(log.Callback(), UpgradeList{}, true));
    EXPECT_FALSE(line->IsRunning());
    EXPECT_TRUE(line->IsIdle());
    EXPECT_TRUE(manager->Ports(0).empty());
    // No command may stay behind, because the next worker on this line would take it as its own.
    EXPECT_EQ(line->TakeCommand(), CmdNone);
}

TEST_F(LineTest, StartOffersImage0OnAFreshWorker) {
    ASSERT_TRUE(line->Start(log.Callback(), list, true));
    EXPECT_TRUE(line->IsRunning());
    EXPECT_TRUE(line->AutoRestart());
    // Compares the image pointers, so the line must hold the list's own image object and not an
    // equal one.
    EXPECT_EQ(line->CurrentBuffer(), list.Buffers[0]);
    ASSERT_TRUE(log.WaitFor(EvReady));
    // WaitFor has seen EvReady by now, so the whole sequence up to it is in the log and can be
    // compared exactly.
    EXPECT_EQ(log.Codes(), (Codes{EvConnected, EvReady}));
    EXPECT_EQ(manager->Ports(0).size(), 1u);
}

TEST_F(LineTest, StartOnARunningWorkerKeepsItsCallbackAndPortAndOffersTheNewImage0) {
    ASSERT_TRUE(line->Start(log.Callback(), list, false));
    ASSERT_TRUE(log.WaitFor(EvReady));
    LineEventLog other;
    UpgradeList second;
    second.Buffers.push_back(sl_test::MakeUpgradeImage(sl_test::PatternPayload(50, 9), 99));
    ASSERT_TRUE(line->Start(other.Callback(), second, false));
    // This event also shows that the running worker has taken up the second Start, so the checks
    // below do not run too early.
    ASSERT_TRUE(log.WaitFor(EvUnexpected)) << "UpgradeReady does not expect a second image";
    EXPECT_TRUE(other.Events().empty());
    EXPECT_EQ(manager->Ports(0).size(), 1u);
    EXPECT_EQ(line->CurrentBuffer(), second.Buffers[0]);

    manager->LastPort(0)->Feed(BuildFrame(MsgHeaderRequest, ""));
    ASSERT_TRUE(log.WaitFor(EvHeaderSent));
    // EvUnexpected did not reject the image: the header request is answered with the first 78
    // bytes of the new image, not of the old list's image 0.
    EXPECT_EQ(manager->LastPort(0)->Written(), BuildFrame(MsgHeader, second.Buffers[0]->Data.substr(0, 78)));
}

// With three images the two steps to images 1 and 2 return true. The third call finds nothing
// left, which ends the session and clears the current image; a further call finds no session and
// returns false again.
TEST_F(LineTest, NextBufferStepsThroughTheListAndStaysFalsePastItsEnd) {
    ASSERT_TRUE(line->Start(log.Callback(), list, false));
    EXPECT_TRUE(line->NextBuffer());
    EXPECT_EQ(line->CurrentBuffer(), list.Buffers[1]);
    EXPECT_TRUE(line->NextBuffer());
    EXPECT_EQ(line->CurrentBuffer(), list.Buffers[2]);
    EXPECT_FALSE(line->NextBuffer());
    EXPECT_FALSE(line->IsRunning());
    EXPECT_EQ(line->CurrentBuffer(), nullptr);
    EXPECT_FALSE(line->NextBuffer());
    EXPECT_FALSE(line->IsRunning());
}

// The flag belongs to the session: set without one it is ignored, and Stop clears it together with
// the session.
TEST_F(LineTest, AutoRestartChangesOnlyWhileASessionRuns) {
    line->SetAutoRestart(true);
    EXPECT_FALSE(line->AutoRestart());
    ASSERT_TRUE(line->Start(log.Callback(), list, false));
    line->SetAutoRestart(true);
    EXPECT_TRUE(line->AutoRestart());
    line->Stop();
    EXPECT_FALSE(line->AutoRestart());
    EXPECT_FALSE(line->IsRunning());
}

TEST_F(LineTest, BaudRateOnAnIdleLineIsOnlyStoredForTheNextPort) {
    line->SetBaudRate(9600);
    // No worker is there to reopen a port, so a command left here would only reach a later worker
    // that already opens at the new rate.
    EXPECT_EQ(line->TakeCommand(), CmdNone);
    EXPECT_EQ(line->CurrentBaudRate(), 9600);
    ASSERT_TRUE(line->Connect(log.Callback()));
    ASSERT_TRUE(log.WaitFor(EvConnected));
    EXPECT_EQ(manager->LastPort(0)->BaudRate(), 9600);
}

TEST_F(LineTest, BaudRateOnABusyLineReopensItsPort) {
    ASSERT_TRUE(line->Connect(log.Callback()));
    ASSERT_TRUE(log.WaitFor(EvConnected));
    line->SetBaudRate(19200);
    ASSERT_TRUE(log.WaitFor(EvBaudChanged));
    EXPECT_EQ(manager->LastPort(0)->BaudRate(), 19200);
    // The new rate alone is not enough: the port must be open again once EvBaudChanged is
    // reported.
    EXPECT_TRUE(manager->LastPort(0)->IsOpen());
}

TEST_F(LineTest, CloseOnAnIdleLineChangesNothing) {
    line->Close();
    // A close command kept here would end the next worker as soon as it started.
    EXPECT_EQ(line->TakeCommand(), CmdNone);
    EXPECT_TRUE(line->IsIdle());
}

TEST_F(LineTest, CloseOnABusyLineEndsTheWorker) {
    ASSERT_TRUE(line->Start(log.Callback(), list, true));
    ASSERT_TRUE(log.WaitFor(EvReady));
    line->Close();
    EXPECT_FALSE(line->IsRunning());
    EXPECT_FALSE(line->AutoRestart());
    ASSERT_TRUE(log.WaitFor(EvDisconnected));
    ASSERT_TRUE(WaitUntil([&] { return line->IsIdle(); }));
    // Joined before the port is examined, so the check does not race with what the worker thread
    // still has to do.
    line->JoinWorker();
    EXPECT_FALSE(manager->LastPort(0)->IsOpen());
    // Close goes straight to EvDisconnected, whereas a Stop after EvReady reports EvUserCanceled
    // first.
    EXPECT_EQ(log.Codes(), (Codes{EvConnected, EvReady, EvDisconnected}));
}

// There is no wait between Start and Close, so the worker may not have opened its port yet. How
// many events precede EvDisconnected depends on timing, and for that reason the full sequence is
// not compared.
TEST_F(LineTest, CloseRightAfterStartIsNotLost) {
    ASSERT_TRUE(line->Start(log.Callback(), list, false));
    line->Close();
    ASSERT_TRUE(log.WaitFor(EvDisconnected));
    ASSERT_TRUE(WaitUntil([&] { return line->IsIdle(); }));
}

TEST_F(LineTest, PortThatDoesNotOpenLeavesTheSessionForTheNextWorker) {
    manager->OnCreateComm([](int, FakeComm& port) { port.SetOpenResult(false); });
    ASSERT_TRUE(line->Start(log.Callback(), list, false));
    ASSERT_TRUE(log.WaitFor(EvCannotOpen));
    ASSERT_TRUE(WaitUntil([&] { return line->IsIdle(); }));
    // IsIdle is about the worker and IsRunning about the session: the failed open ended the first
    // but not the second.
    EXPECT_TRUE(line->IsRunning());

    // Stop now only leaves its command: the next worker takes it and ends at once.
    line->Stop();
    manager->OnCreateComm([](int, FakeComm& port) { port.SetAttemptWait(std::chrono::milliseconds(3)); });
    // The old worker is gone by now, so from here on the log holds only what the next one reports.
    log.Clear();
    ASSERT_TRUE(line->Connect(log.Callback()));
    ASSERT_TRUE(log.WaitFor(EvDisconnected));
    // The waiting Stop meets a worker that has not reported EvReady, so it shows up as
    // EvUnexpected here and not as EvUserCanceled.
    EXPECT_EQ(log.Codes(), (Codes{EvConnected, EvUnexpected, EvDisconnected}));
    ASSERT_TRUE(WaitUntil([&] { return line->IsIdle(); }));
}

TEST_F(LineTest, ANewWorkerFollowsAFinishedOneOnTheSameLine) {
    for (int round = 0; round < 3; ++round) {
        log.Clear();
        ASSERT_TRUE(line->Start(log.Callback(), list, false));
        ASSERT_TRUE(log.WaitFor(EvReady));
        line->Stop();
        ASSERT_TRUE(log.WaitFor(EvDisconnected));
        // Without this wait the next round's Start could still meet the old worker, and the count
        // of one port a round would no longer be certain.
        ASSERT_TRUE(WaitUntil([&] { return line->IsIdle(); }));
        EXPECT_EQ(log.Codes(), (Codes{EvConnected, EvReady, EvUserCanceled, EvDisconnected}));
    }
    EXPECT_EQ(manager->Ports(0).size(), 3u);
}

TEST_F(LineTest, StartReadOnALineWhoseUpgradeWorkerRunsDoesNothing) {
    ASSERT_TRUE(line->Connect(log.Callback()));
    ASSERT_TRUE(log.WaitFor(EvConnected));
    // The true result does not mean that a read has begun: no second port is made and no command
    // is left for the running worker.
    EXPECT_TRUE(line->StartRead(log.Callback(), std::make_shared<ReadBackJob>()));
    EXPECT_EQ(manager->Ports(0).size(), 1u);
    EXPECT_EQ(line->TakeCommand(), CmdNone);
}

TEST_F(LineTest, RepeatedUpgradeOkDoesNotFinishTheNextImage) {
    ASSERT_TRUE(line->Start(log.Callback(), list, false));
    ASSERT_TRUE(log.WaitFor(EvReady));
    FakeComm& port = *manager->LastPort(0);
    // The length is given because the text ends in a NUL: 11 characters plus the NUL make 12, and
    // a string built from the literal alone would stop before it.
    const std::string ok = BuildFrame(MsgText, std::string("Upgrade OK!\0", 12));
    port.Feed(BuildFrame(MsgHeaderRequest, ""));
    ASSERT_TRUE(log.WaitFor(EvHeaderSent));
    port.Feed(ok);
    ASSERT_TRUE(log.WaitFor(EvUpgradeOk));
    ASSERT_TRUE(line->NextBuffer());  // as the window does on EvUpgradeOk
    // The log is not cleared in this test, so the second EvReady is the one for image 1.
    ASSERT_TRUE(log.WaitFor(EvReady, 2));

    // The receiver repeats its result before it asked for the next image's header.
    port.Feed(ok);
    // The same frame now counts as plain console text. Waiting for that event proves the repeat
    // was handled before EvUpgradeOk is counted.
    ASSERT_TRUE(log.WaitFor(EvConsoleText));
    EXPECT_EQ(log.CountOf(EvUpgradeOk), 1) << "image 1 is not done: not a byte of it was sent";

    // Drops the first header from the record, so the comparison below sees only the answer to the
    // second request.
    port.ClearWritten();
    port.Feed(BuildFrame(MsgHeaderRequest, ""));
    ASSERT_TRUE(log.WaitFor(EvHeaderSent, 2));
    EXPECT_EQ(port.Written(), BuildFrame(MsgHeader, list.Buffers[1]->Data.substr(0, 78)));
    port.Feed(ok);
    ASSERT_TRUE(log.WaitFor(EvUpgradeOk, 2));
    // The last field shows which image the result was credited to: image 1, once its own header
    // had been sent.
    EXPECT_EQ(log.Events().back(), (sl_test::LineEvent{0, EvUpgradeOk, list.Buffers[1]->Id}));
}

// A tty may take seconds to close while it drains its output at a low rate. Meanwhile
// every other line, and the window restarting this one, must answer at once.
TEST_F(LineTest, SlowPortCloseDelaysNoOtherLineAndTheRestartIsKept) {
    using std::chrono::milliseconds;
    using Clock = std::chrono::steady_clock;
    constexpr auto kCloseTime = std::chrono::seconds(2);
    constexpr milliseconds kHangGuard(500);  // the lock is held for microseconds; the close takes 2 s
    manager->OnCreateComm([&](int index, FakeComm& port) {
        port.SetAttemptWait(milliseconds(3));
        if (index == 0) port.SetCloseTime(kCloseTime);
    });
    LineEventLog otherLog;
    std::shared_ptr<UpgradeLine> other = manager->Line(1);
    ASSERT_TRUE(line->Start(log.Callback(), list, false));
    ASSERT_TRUE(other->Connect(otherLog.Callback()));
    ASSERT_TRUE(log.WaitFor(EvReady));
    ASSERT_TRUE(otherLog.WaitFor(EvConnected));

    // Kept because LastPort(0) will mean the restarted worker's port later, while the old port is
    // still checked at the end.
    std::shared_ptr<FakeComm> closing = manager->LastPort(0);
    line->Stop();
    // A started close is the precondition for everything below: the restart and the other line
    // must be timed while it is in progress.
    ASSERT_TRUE(WaitUntil([&] { return closing->CloseCount() > 0; }));
    // Ports made from here on close without the delay, the restarted worker's port included.
    manager->OnCreateComm([](int, FakeComm& port) { port.SetAttemptWait(milliseconds(3)); });
    // The 300 ms are a margin: the prober polls for about 1.7 s of the 2 s, so its Stop and Start
    // should still fall within the close.
    const auto closeEnds = Clock::now() + kCloseTime - milliseconds(300);

    // Another thread works the other line while this one (the window) restarts line 0.
    milliseconds slowestOther(0);
    // Keeps the longest duration of any operation. Only the prober thread writes slowestOther, and
    // it is read after the join, so it needs no lock.
    auto timed = [&slowestOther](const std::function<void()>& operation) {
        const auto start = Clock::now();
        operation();
        slowestOther = std::max(slowestOther, std::chrono::duration_cast<milliseconds>(Clock::now() - start));
    };
    std::thread prober([&] {
        while (Clock::now() < closeEnds) timed([&] { other->IsIdle(); });
        timed([&] { other->Stop(); });
        timed([&] { other->Start(otherLog.Callback(), list, false); });
    });
    const auto start = Clock::now();
    ASSERT_TRUE(line->Start(log.Callback(), list, false));
    const auto restart = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
    prober.join();
    std::printf("restart during a %lld ms close: %lld ms; slowest operation on the other line: %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<milliseconds>(kCloseTime).count()),
                static_cast<long long>(restart.count()), static_cast<long long>(slowestOther.count()));
    EXPECT_LT(restart, kHangGuard);
    EXPECT_LT(slowestOther, kHangGuard);

    // The start that came while the old worker was closing its port runs once it has.
    ASSERT_TRUE(log.WaitFor(EvReady, 2));
    // The second EvConnected comes after the old worker's EvDisconnected: the two workers follow
    // each other on the line and do not overlap.
    EXPECT_EQ(log.Codes(), (Codes{EvConnected, EvReady, EvUserCanceled, EvDisconnected, EvConnected, EvReady}));
    EXPECT_FALSE(closing->IsOpen());
    EXPECT_TRUE(manager->LastPort(0)->IsOpen());
    EXPECT_TRUE(line->IsRunning());
    manager->CloseAll();  // line 1 reports to otherLog until then
}

// Start while a read-back runs on the line: nothing can start then; the upgrade runs
// once the read-back has ended, unless a Stop took the start back meanwhile or the
// read-back was cancelled (the window closing, Ctrl-C).
TEST_F(LineTest, StartDuringAReadBackRunsWhenTheReadBackEnds) {
    enum Then { kNothing, kStop, kCancel };
    for (const Then then : {kNothing, kStop, kCancel}) {
        SCOPED_TRACE(then == kNothing ? "nothing more" : then == kStop ? "Stop" : "cancel");
        // Each round needs a free line, whatever session or worker the one before it left.
        manager->CloseAll();
        log.Clear();
        // The read-back's port holds its Open until the Start is in; the read-back then
        // finds a silent receiver ("Busy") and ends.
        int portsMade = 0;
        // Only the round's first port, the read-back's, is held; the upgrade's port, made second,
        // opens at once.
        manager->OnCreateComm([&portsMade](int, FakeComm& port) {
            port.SetAttemptWait(std::chrono::milliseconds(3));
            if (portsMade++ == 0) port.HoldOpen(true);
        });
        LineEventLog readLog;
        auto job = std::make_shared<ReadBackJob>();
        ASSERT_TRUE(line->StartRead(readLog.Callback(), job));
        std::shared_ptr<FakeComm> readPort = manager->LastPort(0);
        // The read-back now sits in Open and cannot end by itself, so the Start below is certain
        // to come while it runs.
        ASSERT_TRUE(WaitUntil([&] { return readPort->OpenCount() > 0; })) << "the read-back took its port";

        ASSERT_TRUE(line->Start(log.Callback(), list, false));
        EXPECT_TRUE(line->IsRunning());
        // Stop and cancel both come before the port is released, so the read-back cannot end
        // before they are in.
        if (then == kStop) line->Stop();
        if (then == kCancel) job->RequestCancel();
        readPort->HoldOpen(false);
        // The worker shares the job, so a count of 1 means that only the test's own pointer is
        // left.
        ASSERT_TRUE(WaitUntil([&] { return job.use_count() == 1; })) << "the read-back ends";
        ASSERT_TRUE(readLog.WaitFor(EvConnected));

        if (then != kNothing) {
            EXPECT_TRUE(line->IsIdle());
            // Stop ends the session that Start opened. A cancel only prevents the upgrade worker,
            // and the session stays marked as running.
            EXPECT_EQ(line->IsRunning(), then == kCancel);
            EXPECT_TRUE(log.Events().empty());
            continue;
        }
        ASSERT_TRUE(log.WaitFor(EvReady, 1, std::chrono::seconds(10))) << "the upgrade starts after the read-back";
        // The upgrade reports to the callback given to Start; the read-back's callback hears
        // nothing of it.
        EXPECT_EQ(readLog.Codes(), Codes{EvConnected});
        FakeComm& port = *manager->LastPort(0);
        EXPECT_NE(&port, readPort.get());
        port.Feed(BuildFrame(MsgHeaderRequest, ""));
        ASSERT_TRUE(log.WaitFor(EvHeaderSent));
        port.Feed(BuildFrame(MsgText, "Upgrade OK!"));
        ASSERT_TRUE(log.WaitFor(EvUpgradeOk));
        // Of three images, 1 and 2 are stepped to here; the next call runs past the end and
        // finishes the session.
        for (size_t i = 1; i < list.Buffers.size(); ++i) EXPECT_TRUE(line->NextBuffer());
        EXPECT_FALSE(line->NextBuffer());
        EXPECT_FALSE(line->IsRunning()) << "the session finished";
        EXPECT_EQ(log.Codes(), (Codes{EvConnected, EvReady, EvHeaderSent, EvUpgradeOk}));
        // A finished session says nothing about the worker, so Close makes sure none is left on
        // the line before the next round.
        line->Close();
        ASSERT_TRUE(WaitUntil([&] { return line->IsIdle(); }));
    }
}

// --- the line record -----------------------------------------------------------------

struct Call {
    std::string who;
    std::string what;  // "text:<text>" or "event:<code>"
    // Needed to compare whole vectors of calls, which checks order and number as well as content.
    bool operator==(const Call& o) const { return who == o.who && what == o.what; }
};

// Several observers append to one shared vector, so the order of calls across observers can be
// checked, not just the order within one. The vector is held by reference and must outlive them.
class RecordingObserver : public Observer {
public:
    RecordingObserver(std::string name, std::vector<Call>& calls) : name_(std::move(name)), calls_(calls) {}
    void OnLineText(int, std::string text) override { calls_.push_back({name_, "text:" + text}); }
    // The unnamed arguments are not recorded, so a test on these calls proves nothing about them.
    void OnLineEvent(int, int code, int) override { calls_.push_back({name_, "event:" + std::to_string(code)}); }
    void OnListChanged() override {}

private:
    std::string name_;
    std::vector<Call>& calls_;
};

// These tests start no worker and call Notify themselves, so every call is made on the test's
// thread and can be checked at once, without waiting.
class LineInfoTest : public LineTest {
protected:
    void SetUp() override {
        LineTest::SetUp();
        // Raw pointers to fixture members; their order here is the order in which the expected
        // calls name them.
        info->Observers = {&main, &console};
    }
    std::shared_ptr<UpgradeLineInfo> info = manager->LineInfo(0);
    // Declared before the observers that refer to it, so it is destroyed after them.
    std::vector<Call> calls;
    RecordingObserver main{"main", calls};
    RecordingObserver console{"console", calls};
};

TEST_F(LineInfoTest, ConsoleTextGoesToEveryObserverBeforeTheEvent) {
    line->AppendConsoleText("boot\n", 5);
    info->Notify(EvConsoleText, 0);
    // Two full rounds: both observers get the text before either gets the event, so one reacting
    // to the event can rely on the text having been delivered everywhere.
    const std::vector<Call> expected = {
        {"main", "text:boot\n"}, {"console", "text:boot\n"}, {"main", "event:6"}, {"console", "event:6"}};
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(info->ConsoleLog, "boot\n");
    // Notify took the text out of the line and added it to ConsoleLog, so a second event would not
    // deliver it again.
    EXPECT_TRUE(line->IsConsoleTextEmpty());
}

TEST_F(LineInfoTest, ConsoleEventWithNoTextStillReachesEveryObserver) {
    info->ConsoleLog = "earlier";
    // With nothing pending the text calls are still made, with an empty string; the earlier log is
    // neither sent again nor changed.
    info->Notify(EvConsoleText, 0);
    const std::vector<Call> expected = {{"main", "text:"}, {"console", "text:"}, {"main", "event:6"}, {"console", "event:6"}};
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(info->ConsoleLog, "earlier");
}

TEST_F(LineInfoTest, OtherCodesLeaveTheConsoleTextAlone) {
    line->AppendConsoleText("pending", 7);
    info->Notify(EvUpgradeOk, 10);
    const std::vector<Call> expected = {{"main", "event:12"}, {"console", "event:12"}};
    EXPECT_EQ(calls, expected);
    // The text stays with the line until a console event or a direct take collects it.
    EXPECT_EQ(line->TakeConsoleText(), "pending");
}

}  // namespace
