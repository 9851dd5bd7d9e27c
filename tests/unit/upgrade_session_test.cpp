// The upgrade session that the window and the command-line tool drive: what each line
// event shows, the session steps (next image on EvUpgradeOk, auto restart on EvLinkLost), the
// per-port outcome, and closing every line.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <optional>
#include <string>
#include <vector>

#include "session/line_status.h"
#include "session/upgrade_session.h"
#include "protocol/composite_line.h"
#include "protocol/upgrade_line.h"
#include "support/fake_line_manager.h"
#include "support/line_event_log.h"
#include "support/test_upgrade_image.h"

using namespace VelmarToolSet;
using sl_test::FakeComm;
using sl_test::FakeLineManager;

namespace {

// These tests start upgrades on one fake line, hand in line events themselves and check what is
// shown, how a session moves on and how each port ends. The first fixture supplies the line and a
// list of two images for testing the status and step functions directly. The second puts the line
// into a group and runs a whole session against a view that records its calls as text. The last
// adds a clock moved by hand, so speeds and elapsed times come out exact. A line must be started
// before an image can finish on it.
class LineStatusTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Registered before a test starts the line, so the short wait of 3 ms is in place for the
        // ports created afterwards.
        manager->OnCreateComm([](int, FakeComm& port) { port.SetAttemptWait(std::chrono::milliseconds(3)); });
        list.Buffers.push_back(sl_test::MakeUpgradeImage(std::string(2000, 'a'), 1, "/img/main_application_v2.rs232"));
        // An image with no bytes: progress through it has no size to divide by, and finishing it
        // is a step of its own.
        list.Buffers.push_back(sl_test::MakeUpgradeImage(std::string(0, 'b'), 2, "empty.pck"));
    }
    // Runs before the members are destroyed, so the lines are closed while the log and the list
    // that Start was given still exist.
    void TearDown() override { manager->CloseAll(); }

    std::shared_ptr<FakeLineManager> manager = FakeLineManager::Install(1);
    // Taken from the manager, which therefore has to be declared first.
    std::shared_ptr<UpgradeLine> line = manager->Line(0);
    sl_test::LineEventLog log;
    UpgradeList list;
};

TEST_F(LineStatusTest, EveryCodeShowsItsTextAndProgress) {
    ASSERT_TRUE(line->Start(log.Callback(), list, false));
    struct Case {
        int code;
        int value;
        // An empty optional means the event leaves the text, or the bar, as it was; that differs
        // from an empty text or a progress of 0.
        std::optional<std::string> text;
        std::optional<unsigned> progress;
    };
    // Sending fills the bar from 10 to 110: 1000 of 2000 bytes gives 10 + 50 = 60. Programming
    // goes on from 100, where a value of 100 gives 120. The long file name loses its folder and
    // keeps 11 characters, a tilde and its extension.
    const Case cases[] = {
        {EvDisconnected, 0, "Disconnected", 0u},
        {EvConnected, 0, "Connected", std::nullopt},
        {EvCannotOpen, 0, "Cannot Open COM", std::nullopt},
        {EvReady, 0, "PC is ready, please restart the STB", std::nullopt},
        {EvHeaderSent, 0, "Connection established", std::nullopt},
        {EvProgramming, 0, "Programing flash (main_applic~.rs232)", 100u},
        {EvProgramming, 100, "Programing flash (main_applic~.rs232)", 120u},
        {EvBlockSent, 0, "Transmitting data (main_applic~.rs232)", 10u},
        {EvBlockSent, 1000, "Transmitting data (main_applic~.rs232)", 60u},
        {EvInvalidFrame, 0, "InvalidFrame\r\n", std::nullopt},
        {EvUpgradeFailure, 0, "Upgrade failed", std::nullopt},
        {EvUserCanceled, 0, "User canceled", 0u},
        {EvHeaderRequestIdle, 0, std::nullopt, std::nullopt},
        {EvConsoleText, 0, std::nullopt, std::nullopt},
        {EvUnexpected, 0, std::nullopt, std::nullopt},
        {EvUpgradeOk, 1, std::nullopt, std::nullopt},
        {EvLinkLost, 0, std::nullopt, std::nullopt},
        {16, 0, std::nullopt, std::nullopt},
        {EvBaudChanged, 0, std::nullopt, std::nullopt},
        {99, 0, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const LineStatus status = StatusForEvent(line, c.code, c.value);
        EXPECT_EQ(status.text, c.text) << "code " << c.code << " value " << c.value;
        EXPECT_EQ(status.progress, c.progress) << "code " << c.code << " value " << c.value;
    }
}

TEST_F(LineStatusTest, BlockOfAnEmptyImageOrWithNoImageShowsTheStartOfSending) {
    ASSERT_TRUE(line->Start(log.Callback(), list, false));
    // Finishing the first image makes the empty one current, which the next check relies on.
    ASSERT_EQ(FinishImage(*line), ImageOutcome::NextImage);  // the empty image
    EXPECT_EQ(StatusForEvent(line, EvBlockSent, 0).progress, 10u);
    ASSERT_EQ(FinishImage(*line), ImageOutcome::SessionFinished);
    // The session is over and no image is current, so the name in the brackets is empty and the
    // value 500 does not move the bar past its start.
    const LineStatus none = StatusForEvent(line, EvBlockSent, 500);
    EXPECT_EQ(none.text, "Transmitting data ()");
    EXPECT_EQ(none.progress, 10u);
}

TEST_F(LineStatusTest, ImageFinishedStepsThenCountsTheSessionOnce) {
    EXPECT_EQ(FinishImage(*line), ImageOutcome::Ignored) << "no session";
    ASSERT_TRUE(line->Start(log.Callback(), list, false));
    // The list holds two images, so the first finish steps on without counting; the second ends
    // the session and raises the count to 1.
    EXPECT_EQ(FinishImage(*line), ImageOutcome::NextImage);
    EXPECT_EQ(line->CompletedUpgrades(), 0);
    EXPECT_EQ(FinishImage(*line), ImageOutcome::SessionFinished);
    EXPECT_EQ(line->CompletedUpgrades(), 1);
    EXPECT_EQ(FinishImage(*line), ImageOutcome::Ignored) << "a late EvUpgradeOk counts nothing";
    EXPECT_EQ(line->CompletedUpgrades(), 1);
}

TEST_F(LineStatusTest, AutoRestartOnlyForAFinishedSessionStartedWithIt) {
    const UpgradeList empty;
    // The current auto restart flag is true in this call, yet it does not help: what counts is the
    // flag the line was last started with.
    EXPECT_FALSE(RestartAfterLinkLost(*line, list, log.Callback(), true)) << "never started with auto restart";

    ASSERT_TRUE(line->Start(log.Callback(), list, true));
    EXPECT_FALSE(RestartAfterLinkLost(*line, list, log.Callback(), true)) << "still running";
    // One call for each of the two images, after which the session has finished and a restart
    // becomes possible.
    FinishImage(*line);
    FinishImage(*line);
    ASSERT_FALSE(line->IsRunning());
    EXPECT_FALSE(RestartAfterLinkLost(*line, empty, log.Callback(), true)) << "empty list";
    // The last argument does not decide whether to restart; it is the flag for the new session.
    // The restart is allowed because the finished session was started with true.
    EXPECT_TRUE(RestartAfterLinkLost(*line, list, log.Callback(), false));
    EXPECT_TRUE(line->IsRunning());
    // The new session begins again at the first image of the list.
    EXPECT_EQ(line->CurrentBuffer(), list.Buffers[0]);
    EXPECT_FALSE(line->AutoRestart()) << "the new session takes the flag given now";
}

// Every call the session makes on its view, as text.
class RecordingView : public SessionView {
public:
    void SetStatus(int line, const std::string& text) override { Add(line, "status " + text); }
    void SetProgress(int line, unsigned value) override { Add(line, "progress " + std::to_string(value)); }
    void SetReadProgress(int line, unsigned percent) override { Add(line, "read " + std::to_string(percent)); }
    void SetCount(int line, int count) override { Add(line, "count " + std::to_string(count)); }
    // A message belongs to no single line, so it is recorded under -1.
    void ShowMessage(const std::string& text, const std::string& caption) override { Add(-1, caption + ": " + text); }
    // Answers as if no path had been chosen and leaves the path argument unchanged.
    bool AskSavePath(int, ReadKind, std::string&) override { return false; }
    void ReadBackSaved(int, const std::string&, size_t, const std::string&) override {}
    void PortFailed(int line, int code, const std::string&) override { Add(line, "port failed " + std::to_string(code)); }
    void SessionRestarted(int line) override { Add(line, "restarted"); }

    // One list for the different kinds of call, so tests can check the order between them, such as
    // progress before status.
    std::vector<std::string> calls;

private:
    void Add(int line, const std::string& call) { calls.push_back(std::to_string(line) + ": " + call); }
};

class UpgradeSessionTest : public LineStatusTest {
protected:
    void SetUp() override {
        // The base fills the list and has to run first, because an image is taken off it below.
        LineStatusTest::SetUp();
        // As the first line in the group it gets index 0, the line number used in the events.
        group.AddLine(line);
        list.Buffers.pop_back();  // one image: its EvUpgradeOk ends the session
    }
    UpgradeSession MakeSession(UpgradeSessionSettings settings = {}) {
        // The lambda reads the flag when the session asks for it, so a test can change it after
        // the session has been built.
        return UpgradeSession(view, group, list, log.Callback(), [this] { return autoRestart; }, settings);
    }

    RecordingView view;
    CompositeUpgradeLine group;
    bool autoRestart = false;
};

TEST_F(UpgradeSessionTest, EventsReachTheRowInOrderWithProgressFirst) {
    UpgradeSession session = MakeSession();
    session.Start(115200);
    session.OnLineEvent(0, EvUserCanceled, 0);
    session.OnLineEvent(0, EvConnected, 0);
    session.OnLineEvent(0, EvConsoleText, 0);
    session.OnLineEvent(5, EvConnected, 0);  // no such line
    EXPECT_EQ(view.calls, (std::vector<std::string>{"0: progress 0", "0: status User canceled", "0: status Connected"}));
    EXPECT_EQ(session.Outcome(0), PortOutcome::Working);
}

TEST_F(UpgradeSessionTest, LastImageFinishesCountsAndAnnouncesOnce) {
    UpgradeSession session = MakeSession();
    session.Start(115200);
    session.OnLineEvent(0, EvUpgradeOk, 1);
    session.OnLineEvent(0, EvUpgradeOk, 1);  // a late EvUpgradeOk changes nothing
    // The group has one port, so its end is also the end of the whole task: the message follows
    // the status and the count.
    EXPECT_EQ(view.calls, (std::vector<std::string>{"0: status Upgrade finished", "0: count 1",
                                                    "-1: Upgrade Event: All Upgrade Task finished"}));
    EXPECT_EQ(session.Outcome(0), PortOutcome::Finished);
    EXPECT_TRUE(session.AllDone());
    EXPECT_FALSE(session.AnyFailed());
}

// The window's message box runs the event loop while it is up, so the line's next event
// (its receiver going quiet after the upgrade) arrives inside ShowMessage: the unit that
// finished must already be recorded as finished, once.
TEST_F(UpgradeSessionTest, EventsDeliveredWhileTheEndIsAnnouncedFindTheUnitRecorded) {
    struct ModalView : RecordingView {
        std::function<void()> duringMessage;
        std::vector<records::UnitResult> recorded;
        void ShowMessage(const std::string& text, const std::string& caption) override {
            // Records the message before the nested event is delivered, so the calls stay in the
            // order in which they began.
            RecordingView::ShowMessage(text, caption);
            if (duringMessage) duringMessage();
        }
        void UnitRecorded(int, const records::UnitRecord& record) override { recorded.push_back(record.result); }
    } modal;
    // Auto restart is off, so the link loss delivered inside the message cannot start a new
    // session.
    UpgradeSession session(modal, group, list, log.Callback(), [] { return false; }, {});
    // Set after the session exists because the lambda calls back into it; until then the view
    // skips the empty function.
    modal.duringMessage = [&] { session.OnLineEvent(0, EvLinkLost, 0); };
    session.Start(115200);
    session.OnLineEvent(0, EvHeaderSent, 0);
    session.OnLineEvent(0, EvUpgradeOk, 1);
    // Exactly one record, although a second event arrived while the first was still being handled.
    EXPECT_EQ(modal.recorded, std::vector<records::UnitResult>{records::UnitResult::Ok});
    EXPECT_EQ(modal.calls.back(), "-1: Upgrade Event: All Upgrade Task finished");
    EXPECT_FALSE(session.AnyFailed());
}

TEST_F(UpgradeSessionTest, WhoAnnouncesTheEndWithAutoRestart) {
    struct Case {
        bool onlyWithoutAutoRestart;
        bool announced;
    };
    // Auto restart is on in both cases; the setting decides whether the session still announces
    // the end itself or keeps quiet.
    for (const Case c : {Case{false, true}, Case{true, false}}) {
        view.calls.clear();
        autoRestart = true;
        UpgradeSessionSettings settings;
        settings.announceOnlyWithoutAutoRestart = c.onlyWithoutAutoRestart;
        UpgradeSession session = MakeSession(settings);
        session.Start(115200);
        session.OnLineEvent(0, EvUpgradeOk, 1);
        // Comparing the result with the expected flag lets one line check both that the message
        // came and that it did not.
        EXPECT_EQ(view.calls.back() == "-1: Upgrade Event: All Upgrade Task finished", c.announced)
            << c.onlyWithoutAutoRestart;
        // The finished port is started again, so its outcome goes from finished back to working.
        session.OnLineEvent(0, EvLinkLost, 0);  // auto restart
        EXPECT_EQ(view.calls.back(), "0: restarted");
        EXPECT_EQ(session.Outcome(0), PortOutcome::Working);
    }
}

TEST_F(UpgradeSessionTest, FailuresCountForTheExitCode) {
    const struct {
        int code;
        bool portFailed;
    } cases[] = {{EvCannotOpen, true}, {EvUpgradeFailure, false}};
    for (const auto& c : cases) {
        view.calls.clear();
        UpgradeSession session = MakeSession();
        // The session was not started here; a failure event alone is enough to settle the port's
        // outcome.
        session.OnLineEvent(0, c.code, 0);
        EXPECT_EQ(session.Outcome(0), PortOutcome::Failed) << c.code;
        EXPECT_TRUE(session.AnyFailed()) << c.code;
        // A failed port counts as done, otherwise a run with a failure would never be complete.
        // Just the port that cannot be opened is also reported through the view's own call.
        EXPECT_TRUE(session.AllDone()) << c.code;
        EXPECT_EQ(view.calls.back() == "0: port failed " + std::to_string(c.code), c.portFailed) << c.code;
    }
}

TEST_F(UpgradeSessionTest, TimeOutStopsOnlyWorkingPorts) {
    UpgradeSession session = MakeSession();
    session.Start(115200);
    session.TimeOutUnfinished();
    EXPECT_EQ(view.calls, (std::vector<std::string>{"0: status timed out"}));
    EXPECT_EQ(session.Outcome(0), PortOutcome::Failed);
    session.TimeOutUnfinished();
    EXPECT_EQ(view.calls.size(), 1u) << "a failed port is not timed out again";
    // The line must already be idle when this returns, without further waiting in the test.
    session.CloseAll([] {});
    EXPECT_TRUE(line->IsIdle());
}

TEST_F(UpgradeSessionTest, AfterCloseAllNothingRestartsOrAnnounces) {
    autoRestart = true;
    UpgradeSession session = MakeSession();
    session.Start(115200);
    session.CloseAll([] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
    EXPECT_TRUE(line->IsIdle());
    // Removes what starting and closing may have shown, leaving the late event as the one possible
    // source of calls.
    view.calls.clear();
    // This is the event that leads to a restart, and auto restart is still on; closing has to
    // override both.
    session.OnLineEvent(0, EvLinkLost, 0);
    EXPECT_TRUE(view.calls.empty());
    EXPECT_FALSE(line->IsRunning());
}

}  // namespace

namespace {

// The base view does not record speeds, which keeps them out of the exact call lists of the other
// tests. Here they join the same list and are filtered out again for comparison.
class SpeedRecordingView : public RecordingView {
public:
    void SetSpeed(int line, const std::string& text) override { calls.push_back(std::to_string(line) + ": speed " + text); }

    std::vector<std::string> Speeds() const {
        std::vector<std::string> speeds;
        for (const std::string& call : calls)
            if (call.find(": speed") != std::string::npos) speeds.push_back(call);
        return speeds;
    }
};

// The session's speeds on a clock moved by hand.
class UpgradeSessionSpeedTest : public UpgradeSessionTest {
protected:
    UpgradeSession MakeTimedSession() {
        UpgradeSessionSettings settings;
        // Reads the member at each call, so moving the time in a test takes effect in a session
        // that already exists.
        settings.clock = [this] { return now; };
        return UpgradeSession(speedView, group, list, log.Callback(), [] { return false; }, settings);
    }
    // Counts from the fixed start, not from the previous time: At(200) after At(100) means 200 ms
    // in total.
    void At(int ms) { now = kStart + std::chrono::milliseconds(ms); }

    // Declared before the current time, which is initialised from it.
    const std::chrono::steady_clock::time_point kStart{std::chrono::seconds(500)};
    std::chrono::steady_clock::time_point now = kStart;
    SpeedRecordingView speedView;
};

TEST_F(UpgradeSessionSpeedTest, SpeedIsThrottledFallsInAStallAndClearsAtTheEnd) {
    UpgradeSession session = MakeTimedSession();
    session.Start(115200);
    // With nothing measured yet, the speed and the remaining time are shown as dashes at once.
    session.OnLineEvent(0, EvHeaderSent, 0);  // the 2000-byte image
    At(100);
    session.OnLineEvent(0, EvBlockSent, 0);
    At(200);
    session.OnLineEvent(0, EvBlockSent, 500);  // too soon after the header to show
    At(1000);
    // The blocks at 0, 500 and 1000 add up to 1500 bytes, so the rate is 1.5 KB/s with 1000 bytes
    // to the KB. The 500 bytes left need a third of a second, shown as 0:01.
    session.OnLineEvent(0, EvBlockSent, 1000);  // 1500 bytes in 1 s
    At(1100);
    session.RefreshSpeeds();  // too soon again
    At(7000);
    // The stall brings the rate to 0, which allows no estimate of the remaining time.
    session.RefreshSpeeds();  // nothing sent for 6 s
    // The end clears the speed with an empty text even though the display was refreshed at the
    // same moment, so clearing is not throttled.
    session.OnLineEvent(0, EvUpgradeOk, 1);
    EXPECT_EQ(speedView.Speeds(), (std::vector<std::string>{"0: speed -- KB/s  --:--", "0: speed 1.5 KB/s  0:01",
                                                            "0: speed 0 B/s  --:--", "0: speed "}));

    At(60000);  // the summary does not age
    // The bytes are the full 2000 of the image, though the last block event accounts for 1500. The
    // time stops at the finish, so the average is 2000 / 7, about 286 bytes per second.
    const PortSummary summary = session.Summary(0);
    EXPECT_EQ(summary.outcome, PortOutcome::Finished);
    EXPECT_EQ(summary.status, "Upgrade finished");
    EXPECT_TRUE(summary.transferred);
    EXPECT_EQ(summary.bytes, 2000u);
    EXPECT_EQ(summary.elapsed, std::chrono::seconds(7));
    ASSERT_TRUE(summary.averageRate);
    EXPECT_DOUBLE_EQ(*summary.averageRate, 2000.0 / 7);
}

TEST_F(UpgradeSessionSpeedTest, EveryEndOfAReceiverClearsItsSpeed) {
    struct Case {
        const char* name;
        int code;  // 0: the time is up
    };
    const Case cases[] = {{"failure", EvUpgradeFailure}, {"stop", EvUserCanceled}, {"closed", EvDisconnected},
                          {"port lost", EvPortLost},     {"timed out", 0}};
    for (const Case& c : cases) {
        speedView.calls.clear();
        UpgradeSession session = MakeTimedSession();
        session.Start(115200);
        session.OnLineEvent(0, EvHeaderSent, 0);
        if (c.code == 0)
            session.TimeOutUnfinished();
        else
            session.OnLineEvent(0, c.code, 0);
        // No time passes and no block is sent, so there are just the dashes from the header and
        // the empty text that clears them.
        EXPECT_EQ(speedView.Speeds(), (std::vector<std::string>{"0: speed -- KB/s  --:--", "0: speed "})) << c.name;
        // The header alone makes the summary count as a transfer, even with no block sent.
        EXPECT_TRUE(session.Summary(0).transferred) << c.name;
        // The cases share one line, so it is closed before the next case starts it again.
        session.CloseAll([] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
    }
}

}  // namespace
