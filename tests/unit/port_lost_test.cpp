// A line whose device goes away: the worker closes the port, reports EvPortLost, waits
// for the device without giving up its commands, and reports EvConnected with
// kReconnected once it is back; the session steps decide between failing the port and
// waiting for the next receiver.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "protocol/frame.h"
#include "session/line_status.h"
#include "protocol/protocol_worker.h"
#include "protocol/upgrade_line.h"
#include "support/fake_comm.h"
#include "support/line_event_log.h"
#include "support/test_upgrade_image.h"

using namespace VelmarToolSet;
using sl_test::FakeComm;
using sl_test::LineEvent;
using sl_test::LineEventLog;
using Codes = std::vector<int>;

namespace {

// No thread runs here: each test drives the worker by calling Turn itself, so the events come in a
// fixed order. The worker is built on the line and must be declared after it, which also means
// that it is destroyed first.
class PortLost : public ::testing::Test {
protected:
    void SetUp() override {
        worker.SetMinimumSilentTurn(std::chrono::milliseconds(0));
        // With no interval every turn of a lost port is due for another attempt to open it, so
        // tests can count attempts by turns and need no sleeping.
        worker.SetReopenInterval(std::chrono::milliseconds(0));
        ASSERT_TRUE(worker.BeginWith(log.Callback(), port));
        list.Buffers.push_back(image);
    }
    void Turns(int count) {
        // Turn returns false once the worker has ended, which fails here. Tests that expect the
        // end call worker.Turn() directly.
        for (int i = 0; i < count; ++i) ASSERT_TRUE(worker.Turn());
    }
    // Starts a session as a front end does (the worker already runs, so no thread).
    void StartSession(bool autoRestart) {
        ASSERT_TRUE(line.Start(log.Callback(), list, autoRestart));
        // Start alone does not change the worker's state; the worker picks the session up on its
        // next turn.
        Turns(1);
        ASSERT_STREQ(worker.Context().State->Name(), "UpgradeReady");
    }

    UpgradeLine line{0};
    std::shared_ptr<FakeComm> port = std::make_shared<FakeComm>();
    LineEventLog log;
    ProtocolWorker worker{line};
    UpgradeBufPtr image = sl_test::MakeUpgradeImage(sl_test::PatternPayload(300), 21);
    UpgradeList list;
};

TEST_F(PortLost, PulledCableClosesThePortDropsTheImageAndSaysWhy) {
    StartSession(false);
    port->Feed("boot");
    port->Unplug("/dev/ttyUSB0: read failed: Input/output error");
    Turns(1);

    EXPECT_EQ(log.Codes().back(), EvPortLost);
    EXPECT_FALSE(port->IsOpen());
    EXPECT_TRUE(worker.PortLost());
    EXPECT_STREQ(worker.Context().State->Name(), "UnReady");
    // The session's image is let go with the port, so a returning device cannot be sent the rest
    // of a transfer it never began.
    EXPECT_EQ(worker.Context().CurrentBuffer, nullptr);
    EXPECT_EQ(line.PortLostReason(), "/dev/ttyUSB0: read failed: Input/output error");
}

TEST_F(PortLost, WithoutAutoRestartTheSessionStepClosesTheLine) {
    StartSession(false);
    port->Unplug();
    Turns(1);
    // The line is a member of the fixture, so the shared pointer gets a deleter that does nothing;
    // the default one would delete an object that was not made with new.
    const LineStatus status = StatusForEvent(std::shared_ptr<UpgradeLine>(&line, [](UpgradeLine*) {}), EvPortLost, 0);
    EXPECT_EQ(*status.text, "Port lost: read failed: Input/output error");
    EXPECT_EQ(status.progress, 0u);

    EXPECT_EQ(HandlePortLost(line), PortLostOutcome::Failed);
    EXPECT_FALSE(line.IsRunning());
    EXPECT_FALSE(worker.Turn()) << "the close ends the worker while it waits for the device";
    EXPECT_EQ(log.Codes().back(), EvPortLost) << "no \"Disconnected\" hides why the port failed";
    EXPECT_TRUE(line.IsIdle());
}

TEST_F(PortLost, WaitingWorkerTriesTheDeviceAgainAndTakesCommands) {
    StartSession(true);
    port->Unplug();
    Turns(1);
    // Counted after the turn that notices the loss, so that only the three waiting turns below
    // make up the difference.
    const int opensBefore = port->OpenCount();
    Turns(3);
    EXPECT_EQ(port->OpenCount(), opensBefore + 3) << "one attempt per due turn";
    // The one event is from the first connection; failed attempts to reopen report nothing.
    EXPECT_EQ(log.CountOf(EvConnected), 1) << "still lost";

    line.Stop();
    // Stop must also work while there is no open port: the next turn ends the worker, and
    // EvPortLost stays the last event.
    EXPECT_FALSE(worker.Turn());
    EXPECT_EQ(log.Codes().back(), EvPortLost);
    EXPECT_TRUE(line.IsIdle());
}

TEST_F(PortLost, WithAutoRestartTheReturningDeviceGetsTheSessionAgain) {
    StartSession(true);
    port->Unplug();
    Turns(1);
    // With auto restart on, the line is not closed, so the worker goes on trying the device.
    EXPECT_EQ(HandlePortLost(line), PortLostOutcome::AwaitingDevice);
    EXPECT_EQ(PortLostStatus(line, PortLostOutcome::AwaitingDevice),
              "Port lost: read failed: Input/output error; waiting for the device");

    port->Replug();
    Turns(1);
    EXPECT_TRUE(port->IsOpen());
    EXPECT_FALSE(worker.PortLost());
    ASSERT_EQ(log.Events().back(), (LineEvent{0, EvConnected, kReconnected}));

    // The front end answers the reconnection by starting the list from its first image.
    EXPECT_TRUE(RestartAfterReconnect(line, list, log.Callback(), true));
    Turns(1);
    EXPECT_STREQ(worker.Context().State->Name(), "UpgradeReady");
    // An empty header request plays the receiver's part, and the worker answers it with the header
    // in the same turn.
    port->Feed(BuildFrame(MsgHeaderRequest, ""));
    Turns(1);
    EXPECT_EQ(log.Codes().back(), EvHeaderSent);
    EXPECT_EQ(port->Written().size(), 86u) << "the header, sent after the device came back";
}

// Each half removes one condition: first the images are there but auto restart is off, then auto
// restart is on but the list is empty. Either alone must prevent a start.
TEST_F(PortLost, ReconnectStartsNothingWithoutAutoRestartOrImages) {
    StartSession(false);
    EXPECT_FALSE(RestartAfterReconnect(line, list, log.Callback(), false));
    UpgradeList empty;
    line.SetAutoRestart(true);
    EXPECT_FALSE(RestartAfterReconnect(line, empty, log.Callback(), true));
}

TEST_F(PortLost, SilenceIsNotALostPort) {
    StartSession(false);
    port->FeedSilence(30);
    // Turns also checks that the worker keeps running, so thirty reads without data neither end it
    // nor count as a failed device.
    Turns(30);
    EXPECT_FALSE(worker.PortLost());
    EXPECT_EQ(log.CountOf(EvPortLost), 0);
}

}  // namespace
