// The main window when a receiver's cable is pulled mid-image (simulated receivers on
// pseudo-terminals): the row says "Port lost" and why and keeps saying it; with Auto
// Restart the port comes back on the same device path and upgrades the next receiver.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <wx/checkbox.h>

#include "app/app.h"
#include "protocol/pccom_line_manager.h"
#include "sim/sample_image.h"
#include "sim/simulated_receiver.h"
#include "support/upgrader_frame_fixture.h"

// Runs real line managers against two simulated receivers, one of which drops its connection
// partway through the image, and reads the outcome from the grid. InstallLines starts the
// receivers and hands their device paths to the line manager, SetUp hooks the window to each line,
// and StartBothPorts loads a file, ticks both rows and starts. The derived fixture changes only
// the first receiver's options, so that its device returns under the same path. Tests pump events
// until a row shows the expected text.
SL_GUI_TEST_ENVIRONMENT(RavenflasherApp);

namespace {

using namespace VelmarToolSet;

class PortLostRowTest : public sl_test::UpgraderFrameFixture {
protected:
    int LineCount() const override { return 2; }
    // Receiver 0 loses its cable in the middle of the image; receiver 1 is fine.
    virtual ReceiverOptions PulledOptions() const {
        ReceiverOptions options;
        // The image is made with 40000 as its size, so 6000 bytes end well inside the transfer.
        options.closeAfterBytes = 6000;
        return options;
    }
    // Receivers are added in row order, so receivers_[0] belongs to row 0. PulledOptions is
    // virtual, which lets the derived fixture change the first one.
    void InstallLines() override {
        receivers_.push_back(std::make_unique<SimulatedReceiver>(PulledOptions()));
        receivers_.push_back(std::make_unique<SimulatedReceiver>(ReceiverOptions{}));
        for (auto& receiver : receivers_) receiver->Start();
        InstallLineManager(std::make_shared<PCCOMLineManager>(DevicePaths(receivers_)));
    }
    void SetUp() override {
        UpgraderFrameFixture::SetUp();
        for (int i = 0; i < TheLineManager().Count(); ++i) TheLineManager().LineInfo(i)->Observers.push_back(frame_);
    }
    // The window goes first and the receivers after it, so no device disappears under a window
    // still in use.
    void TearDown() override {
        UpgraderFrameFixture::TearDown();
        receivers_.clear();
    }
    void StartBothPorts(bool autoRestart) {
        // 0 means the file was accepted; otherwise the helper returns without starting anything.
        ASSERT_EQ(frame_->AddUpgradeFile(temp_.Write("app.pck", MakeSampleImage(40000)).c_str()), 0);
        SetTick(0, "1");
        SetTick(1, "1");
        frame_->AutoRestartBox()->SetValue(autoRestart);
        frame_->StartUpgrade();
    }

    std::vector<std::unique_ptr<SimulatedReceiver>> receivers_;
};

TEST_F(PortLostRowTest, RowSaysPortLostAndWhyAndKeepsSayingIt) {
    const std::string device = receivers_[0]->DevicePath();
    StartBothPorts(false);
    ASSERT_TRUE(sl_test::PumpEventsUntil([&] { return Cell(0, kStatusColumn).rfind("Port lost: ", 0) == 0; }))
        << Cell(0, kStatusColumn);
    EXPECT_NE(Cell(0, kStatusColumn).find(device), std::string::npos) << Cell(0, kStatusColumn);
    ASSERT_TRUE(sl_test::PumpEventsUntil([&] { return Cell(1, kStatusColumn) == "Upgrade finished"; }));
    // The line has to come to rest first; the 300 ms that follow let late events arrive that might
    // replace the text.
    ASSERT_TRUE(sl_test::PumpEventsUntil([&] { return Line(0)->IsIdle(); }));
    sl_test::PumpEventsFor(std::chrono::milliseconds(300));

    EXPECT_EQ(Cell(0, kStatusColumn).rfind("Port lost: ", 0), 0u) << "nothing overwrote the reason";
    EXPECT_EQ(Cell(0, kCountColumn), "0");
    EXPECT_EQ(Cell(0, kProgressColumn), "");
    EXPECT_FALSE(Line(0)->IsRunning());
    EXPECT_EQ(Cell(1, kCountColumn), "1");
}

class PortLostAutoRestartRowTest : public PortLostRowTest {
protected:
    ReceiverOptions PulledOptions() const override {
        // Keeps the cut after 6000 bytes and adds the return of the device.
        ReceiverOptions options = PortLostRowTest::PulledOptions();
        options.linkPath = linkFolder_.PathOf("ttyUSB-bench0");  // the same name comes back
        // The second without a device gives the row time to show that it is waiting.
        options.replugAfterMs = 1000;
        options.receivers = 2;
        options.pauseBetweenReceiversMs = 60000;  // the next unit comes on the new cable only
        return options;
    }
    // As a derived member it is destroyed before receivers_, but TearDown has emptied receivers_
    // by then, so the folder outlives the link's users.
    sl_test::TempFolder linkFolder_;
};

TEST_F(PortLostAutoRestartRowTest, PortComesBackAndUpgradesTheNextReceiver) {
    StartBothPorts(true);
    ASSERT_TRUE(sl_test::PumpEventsUntil([&] { return Cell(0, kStatusColumn).rfind("Port lost: ", 0) == 0; }));
    EXPECT_NE(Cell(0, kStatusColumn).find("waiting for the device"), std::string::npos) << Cell(0, kStatusColumn);
    ASSERT_TRUE(sl_test::PumpEventsUntil([&] { return Cell(0, kCountColumn) == "1"; }))
        << Cell(0, kStatusColumn);
    EXPECT_EQ(Cell(0, kStatusColumn), "Upgrade finished");
    // The interrupted image is not counted, so the one entry, Received()[0], is the second unit's.
    ASSERT_EQ(receivers_[0]->ImageCount(), 1u);
    EXPECT_TRUE(receivers_[0]->Received()[0].reportedOk);
}

}  // namespace
