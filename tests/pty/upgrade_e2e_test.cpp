// Whole upgrades over real pseudo-terminals: the engine's lines against simulated
// receivers, with events handled on the test thread the way the main window handles
// them (next image on 12, auto restart on 15). Every received image is compared byte
// for byte with what was sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "protocol/composite_line.h"
#include "protocol/line_manager.h"
#include "session/line_report_queue.h"
#include "session/line_status.h"
#include "upgrade_data/observer.h"
#include "protocol/upgrade_line.h"
#include "protocol/pccom_line_manager.h"
#include "sim/simulated_receiver.h"
#include "support/case_name.h"
#include "support/close_lines.h"
#include "support/package_builder.h"
#include "support/temp_folder.h"
#include "support/test_upgrade_image.h"
#include "upgrade_data/data_type.h"

using namespace VelmarToolSet;
using namespace std::chrono_literals;

namespace {

// Bounds each PumpUntil, so a session that never gets there fails its test instead of blocking the
// run.
constexpr auto kHangGuard = std::chrono::seconds(60);

// Receivers on pseudo-terminals as the process's lines, and the main window's event flow.
class UpgradeBench : public ::testing::Test, public Observer {
protected:
    void TearDown() override {
        // Lines close while the receivers still hold their pseudo-terminals; clearing the
        // receivers first would take the devices away from lines still using them. The callback
        // lets queued events be handled meanwhile.
        sl_test::CloseAndJoinLines([this] { Pump(10ms); }, this);
        receivers.clear();
    }

    // One receiver per entry, each with its own options, as lines 0, 1, ...
    void UseReceivers(const std::vector<ReceiverOptions>& options) {
        std::vector<std::string> devices;
        for (const ReceiverOptions& o : options) {
            receivers.push_back(std::make_unique<SimulatedReceiver>(o));
            receivers.back()->Start();
            devices.push_back(receivers.back()->DevicePath());
        }
        InstallLineManager(std::make_shared<PCCOMLineManager>(devices));
        // One event list per line must exist before this object observes the lines, because
        // OnLineEvent indexes `events` without a check.
        events.assign(options.size(), {});
        for (int i = 0; i < static_cast<int>(options.size()); ++i) {
            TheLineManager().LineInfo(i)->Observers.push_back(this);
            group.AddLine(TheLineManager().Line(i));
        }
    }

    // A package file of that data type around the payload, added to the list.
    std::string AddImage(uint8_t dataType, const std::string& payload, const std::string& name) {
        const std::string package = sl_test::MakePackage(dataType, payload);
        list.AddFile(folder.Write(name, package));
        return package;
    }

    NotificationCallback Poster() { return reports_->EventPoster(); }

    // Hands queued events to the line records, on this thread, for up to `time`.
    void Pump(std::chrono::milliseconds time) {
        // Each report goes to the record of its own line, which has this bench as an observer;
        // nothing reaches `events` until a test pumps.
        reports_->DeliverFor(time, [](const LineReport& r) { TheLineManager().LineInfo(r.line)->Notify(r.code, r.value); });
    }

    // Pumps until `done` holds; false after the hang guard.
    bool PumpUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + kHangGuard;
        // `done` is checked before the clock, so a condition met during the last pump still counts
        // even if the guard ran out meanwhile.
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            Pump(20ms);
        }
        return true;
    }

    int Count(int line, int code) const {
        return static_cast<int>(std::count(events[size_t(line)].begin(), events[size_t(line)].end(), code));
    }
    std::shared_ptr<UpgradeLine> Line(int i) { return TheLineManager().Line(i); }

    // --- Observer: what the main window does -------------------------------------------
    void OnLineText(int, std::string) override {}
    void OnListChanged() override {}
    void OnLineEvent(int line, int code, int) override {
        // The code is recorded before the follow-up runs, so a test that sees the line stop also
        // finds the EvUpgradeOk that led to it.
        events[size_t(line)].push_back(code);
        if (code == EvUpgradeOk) FinishImage(*Line(line));
        if (code == EvLinkLost) RestartAfterLinkLost(*Line(line), list, Poster(), autoRestart);
    }

    sl_test::TempFolder folder;
    std::vector<std::unique_ptr<SimulatedReceiver>> receivers;
    CompositeUpgradeLine group;
    UpgradeList list;
    bool autoRestart = false;
    // Event codes per line in delivery order, so `back()` is the last event handed over, not
    // necessarily the last one posted.
    std::vector<std::vector<int>> events;

    std::shared_ptr<LineReportQueue> reports_ = std::make_shared<LineReportQueue>();
};

TEST_F(UpgradeBench, SeveralPortsTakeTheWholeListInOrder) {
    // The boot loader restarts after each image and asks for the next one.
    ReceiverOptions small, odd, large;
    for (ReceiverOptions* o : {&small, &odd, &large}) {
        o->receivers = 3;
        o->pauseBetweenReceiversMs = 300;
    }
    // The sizes cut the same payloads differently: 3000 and 5000 bytes are whole multiples of
    // 1000, while 70001 leaves 1 over there and is a multiple of neither 512 nor 4096.
    small.blockSize = 512;
    odd.blockSize = 1000;
    large.blockSize = 4096;
    UseReceivers({small, odd, large});
    // Added out of order: BOOTER goes first, SYSCONFIG right behind it.
    const std::string app = AddImage(2, sl_test::PatternPayload(70001, 1), "app.pck");
    const std::string sys = AddImage(kDataTypeSysconfig, sl_test::PatternPayload(3000, 2), "sys.pck");
    const std::string boot = AddImage(kDataTypeBooter, sl_test::PatternPayload(5000, 3), "boot.pck");

    group.Start(Poster(), list, false);
    ASSERT_TRUE(PumpUntil([&] { return !group.IsRunning(); }));

    for (int port = 0; port < 3; ++port) {
        SCOPED_TRACE("port " + std::to_string(port));
        // A completed upgrade counts the whole list, not one image: three EvUpgradeOk make one.
        EXPECT_EQ(Line(port)->CompletedUpgrades(), 1);
        EXPECT_EQ(Count(port, EvUpgradeOk), 3);
        EXPECT_EQ(Count(port, EvInvalidFrame), 0);
        const auto received = receivers[size_t(port)]->Received();
        ASSERT_EQ(received.size(), 3u);
        const std::string* sent[] = {&boot, &sys, &app};
        for (size_t k = 0; k < 3; ++k) {
            // The header is the first 78 bytes and the data starts at 82; bytes 78 to 81 are in
            // neither comparison.
            EXPECT_EQ(received[k].header, sent[k]->substr(0, 78)) << "image " << k;
            EXPECT_TRUE(received[k].data == sent[k]->substr(82)) << "image " << k;
            EXPECT_FALSE(received[k].forced);
            EXPECT_TRUE(received[k].reportedOk);
        }
    }
}

TEST_F(UpgradeBench, ForcedImageGoesOutAsForcedHeader) {
    UseReceivers({ReceiverOptions{}});
    auto image = sl_test::MakeUpgradeImage(sl_test::PatternPayload(4097, 4), 0, "forced.pck");
    image->Force = true;
    Line(0)->StartSingle(Poster(), image);
    ASSERT_TRUE(PumpUntil([&] { return Count(0, EvUpgradeOk) == 1; }));
    const auto received = receivers[0]->Received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_TRUE(received[0].forced);
    EXPECT_TRUE(received[0].data == image->Data.substr(82));
}

TEST_F(UpgradeBench, FailingReceiverLeavesItsLineRunningAndTheOtherFinishes) {
    ReceiverOptions failing;
    failing.failUpgrade = true;
    UseReceivers({ReceiverOptions{}, failing});
    AddImage(2, sl_test::PatternPayload(9000, 5), "app.pck");
    group.Start(Poster(), list, false);
    ASSERT_TRUE(PumpUntil([&] { return Count(1, EvUpgradeFailure) == 1 && !Line(0)->IsRunning(); }));
    EXPECT_EQ(Line(0)->CompletedUpgrades(), 1);
    EXPECT_TRUE(Line(1)->IsRunning()) << "a failure keeps the session until it is stopped";
    EXPECT_EQ(Line(1)->CompletedUpgrades(), 0);

    Line(1)->Stop();
    ASSERT_TRUE(PumpUntil([&] { return Count(1, EvDisconnected) == 1; }));
    // `end()[-2]` is the event just before the last. It exists because EvUpgradeFailure and
    // EvDisconnected have both been counted by now; the expected tail is EvUnexpected,
    // EvDisconnected.
    EXPECT_EQ(events[1].end()[-2], EvUnexpected) << "stop in UnReady";
}

// A slow line whose receiver's clock is 2 % slow, as RS-232 ends differ: its frames take
// longer than their wire time, and the worker still waits long enough for each, so every
// block goes out once. Short blocks keep each case to seconds.
struct SlowReceiverCase {
    const char* what;
    int baudRate;
    unsigned blockSize;
    size_t payloadSize;
};

void PrintTo(const SlowReceiverCase& c, std::ostream* out) { *out << c.what; }

const SlowReceiverCase kSlowReceivers[] = {
    {"300 baud receiver 2 percent slow", 300, 32, 96},
    {"110 baud receiver 2 percent slow", 110, 16, 32},
};

class SlowReceiver : public UpgradeBench, public ::testing::WithParamInterface<SlowReceiverCase> {};

TEST_P(SlowReceiver, EachBlockGoesOutOnce) {
    const SlowReceiverCase& c = GetParam();
    ReceiverOptions options;
    options.baudRate = c.baudRate;
    options.slowClockPercent = 2;
    options.blockSize = c.blockSize;
    UseReceivers({options});
    Line(0)->SetBaudRate(c.baudRate);
    const std::string package = AddImage(2, sl_test::PatternPayload(c.payloadSize, 7), "slow.pck");
    const auto start = std::chrono::steady_clock::now();
    group.Start(Poster(), list, false);
    ASSERT_TRUE(PumpUntil([&] { return !group.IsRunning(); }));
    std::printf("upgrade of %zu bytes at %d baud, receiver 2 %% slow: %.1f s, %d blocks sent\n", c.payloadSize,
                c.baudRate, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                Count(0, EvBlockSent));

    EXPECT_EQ(Count(0, EvUpgradeOk), 1);
    EXPECT_EQ(Count(0, EvBlockSent), static_cast<int>(c.payloadSize / c.blockSize));
    EXPECT_EQ(receivers[0]->BadBlocks(), 0);
    const auto received = receivers[0]->Received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].header, package.substr(0, 78));
    EXPECT_TRUE(received[0].data == package.substr(82));
}

INSTANTIATE_TEST_SUITE_P(Rates, SlowReceiver, ::testing::ValuesIn(kSlowReceivers), sl_test::CaseNameFromWhat());

TEST_F(UpgradeBench, StopAndCloseWhileTransferring) {
    ReceiverOptions paced;
    paced.baudRate = 115200;  // about 11 kB/s: the image takes long enough to interrupt
    UseReceivers({paced, paced});
    AddImage(2, sl_test::PatternPayload(400000, 6), "big.pck");
    group.Start(Poster(), list, true);
    // At 11 kB/s the 400000 bytes take about 36 seconds, so both lines are still sending when the
    // first EvBlockSent of each has arrived.
    ASSERT_TRUE(PumpUntil([&] { return Count(0, EvBlockSent) > 0 && Count(1, EvBlockSent) > 0; }));

    // The two ways to end differ in their events: Stop during a transfer yields one
    // EvUserCanceled, Close none, and both finish with EvDisconnected.
    Line(0)->Stop();
    Line(1)->Close();
    ASSERT_TRUE(PumpUntil([&] { return Line(0)->IsIdle() && Line(1)->IsIdle(); }));
    // A line can be idle while its last events still wait in the queue; without this pump `back()`
    // could be an earlier code.
    Pump(50ms);
    EXPECT_EQ(Count(0, EvUserCanceled), 1);
    EXPECT_EQ(events[0].back(), EvDisconnected);
    EXPECT_EQ(Count(1, EvUserCanceled), 0);
    EXPECT_EQ(events[1].back(), EvDisconnected);
    EXPECT_FALSE(group.IsRunning());
    EXPECT_EQ(Count(0, EvUpgradeOk) + Count(1, EvUpgradeOk), 0);
}

TEST_F(UpgradeBench, AutoRestartServesTheNextReceiverAfterASilence) {
    ReceiverOptions twoInARow;
    twoInARow.receivers = 2;
    UseReceivers({twoInARow});
    const std::string app = AddImage(2, sl_test::PatternPayload(6000, 7), "app.pck");
    autoRestart = true;
    group.Start(Poster(), list, true);
    // The one-image list has to complete twice, once per receiver. The EvLinkLost handler does the
    // restart because autoRestart is set, so the test only pumps.
    ASSERT_TRUE(PumpUntil([&] { return Line(0)->CompletedUpgrades() == 2; }));
    EXPECT_GE(Count(0, EvLinkLost), 1);
    const auto received = receivers[0]->Received();
    ASSERT_EQ(received.size(), 2u);
    for (const auto& image : received) EXPECT_TRUE(image.data == app.substr(82));
}

TEST_F(UpgradeBench, GarbageAndBrokenFramesBetweenFramesDoNotSpoilTheImage) {
    ReceiverOptions noisy;
    // The length 8 is needed because of the NUL: five letters, NUL, `!` and newline. Built from
    // the literal alone, the string would end after `noise`.
    noisy.garbage = std::string("noise\0!\n", 8);
    noisy.corruptFrames = true;
    noisy.blockSize = 700;
    UseReceivers({noisy});
    const std::string app = AddImage(2, sl_test::PatternPayload(10000, 8), "app.pck");
    group.Start(Poster(), list, false);
    ASSERT_TRUE(PumpUntil([&] { return !group.IsRunning(); }));
    EXPECT_EQ(Line(0)->CompletedUpgrades(), 1);
    // 10000 bytes in blocks of 700 take at least 15 blocks (14 * 700 = 9800, then 200), so more
    // than 10 invalid frames shows damage throughout the transfer, not a single hit.
    EXPECT_GT(Count(0, EvInvalidFrame), 10);
    const auto received = receivers[0]->Received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_TRUE(received[0].data == app.substr(82));
    EXPECT_NE(TheLineManager().LineInfo(0)->ConsoleLog.find("noise!\n"), std::string::npos) << "NUL dropped";
}

// The engine reports the loss and waits for the device; what the session then does
// (fail the port, or wait for the next receiver) is the front end's step.
TEST_F(UpgradeBench, PulledCableIsReportedAndTheLineWaitsForTheDeviceUntilStopped) {
    ReceiverOptions pulled;
    pulled.closeAfterBytes = 3000;
    UseReceivers({pulled});
    AddImage(2, sl_test::PatternPayload(50000, 9), "app.pck");
    group.Start(Poster(), list, false);
    ASSERT_TRUE(PumpUntil([&] { return Count(0, EvPortLost) == 1; }));
    // Leaves time for a wrong finish or success to show up before the state is checked.
    Pump(500ms);
    EXPECT_TRUE(Line(0)->IsRunning());
    EXPECT_FALSE(Line(0)->IsIdle()) << "the worker waits for the device";
    EXPECT_EQ(Count(0, EvUpgradeOk), 0);

    Line(0)->Stop();
    ASSERT_TRUE(PumpUntil([&] { return Line(0)->IsIdle(); }));
    Pump(50ms);
    EXPECT_EQ(Count(0, EvUserCanceled), 0) << "nothing was on offer any more";
    // Unlike a stop during a transfer, this one adds no event, not even EvDisconnected; the pump
    // before gives a late one the chance to show.
    EXPECT_EQ(events[0].back(), EvPortLost);
}

}  // namespace
