// The main window driving real lines over pseudo-terminals (on Windows over in-memory
// cables): upgrades against simulated receivers, read-backs against simulated senders, and
// closing while they run. Line events travel as posted events through the application
// object, as in the program.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "export/factory_data_text.h"
#include "sim/sample_image.h"
#include "sim/simulated_line_manager.h"
#include "sim/simulated_sender.h"
#include "support/system_texts.h"
#include "support/upgrader_frame_fixture.h"
#include "upgrade_data/rs232_header.h"

// Runs whole sessions: a click or StartUpgrade starts the ticked lines, their events are posted to
// the window, and the window updates its cells, dialogs and message boxes. Nothing arrives unless
// the test pumps events, so tests wait for a status text before they check results. The simulated
// devices at the far ends belong to the fixtures and must outlast the lines, so each TearDown
// closes the window before it drops them. The slow variants pace the transfer so that closing
// happens in the middle of it.
SL_GUI_TEST_ENVIRONMENT(RavenflasherApp);

namespace {

using namespace VelmarToolSet;

class SessionTest : public sl_test::UpgraderFrameFixture {
protected:
    void SetUp() override {
        // The base call comes first because it provides both the lines and frame_, which are used
        // below.
        UpgraderFrameFixture::SetUp();
        // As start-up does: the window hears every line.
        for (int i = 0; i < TheLineManager().Count(); ++i) TheLineManager().LineInfo(i)->Observers.push_back(frame_);
    }

    // Pumps events until the cell equals the text exactly; false means that the time ran out.
    bool WaitForStatus(int row, const std::string& status) {
        return sl_test::PumpEventsUntil([&] { return Cell(row, kStatusColumn) == status; });
    }
};

// --- upgrades ------------------------------------------------------------------------

class UpgradeSessionTest : public SessionTest {
protected:
    // Called from InstallLines during SetUp and not from a constructor, so a derived class's
    // override takes effect.
    virtual ReceiverOptions Options() const { return {}; }
    void InstallLines() override { receivers_ = InstallSimulatedLineManager(2, Options()); }
    void TearDown() override {
        SessionTest::TearDown();  // closes the window, which stops the lines first
        receivers_.clear();
    }

    std::string ImageFile(size_t payloadSize) {
        return temp_.Write("demo_application_image.pck", MakeSampleImage(payloadSize));
    }

    std::vector<std::unique_ptr<SimulatedReceiver>> receivers_;
};

TEST_F(UpgradeSessionTest, TwoPortsUpgradeCountAndReportOnce) {
    ASSERT_EQ(frame_->AddUpgradeFile(ImageFile(6000).c_str()), 0);
    SetTick(0, "1");
    SetTick(1, "1");
    frame_->StartUpgrade();

    ASSERT_TRUE(WaitForStatus(0, "Upgrade finished")) << Cell(0, kStatusColumn);
    ASSERT_TRUE(WaitForStatus(1, "Upgrade finished")) << Cell(1, kStatusColumn);
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(Cell(row, kCountColumn), "1");
        // Counted at the receiving end, so the finished status is backed by one complete image
        // that arrived.
        EXPECT_EQ(receivers_[static_cast<size_t>(row)]->ImageCount(), 1u);
    }
    EXPECT_EQ(Cell(0, kProgressColumn), "100");
    // Two ports share one report, which must not come once per line.
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "All Upgrade Task finished");
}

class SlowUpgradeSessionTest : public UpgradeSessionTest {
protected:
    ReceiverOptions Options() const override {
        ReceiverOptions options;
        options.baudRate = 115200;  // paced, so the transfer is still running when we close
        return options;
    }
};

TEST_F(SlowUpgradeSessionTest, ClosingWhileUpgradingStopsTheLinesAndSaves) {
    // 1 << 20 is 1,048,576 bytes; at 115200 baud and ten bits a byte that takes about 91 seconds,
    // far longer than the test needs to reach the close.
    ASSERT_EQ(frame_->AddUpgradeFile(ImageFile(1 << 20).c_str()), 0);
    SetTick(0, "1");
    SetTick(1, "1");
    frame_->StartUpgrade();
    // Only the start is compared, because the file name follows it.
    ASSERT_TRUE(sl_test::PumpEventsUntil([&] { return Cell(0, kStatusColumn).rfind("Transmitting data", 0) == 0; }));

    CloseFrame();

    // Checked without pumping: the lines must already have stopped when CloseFrame returns.
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(Line(i)->IsIdle()) << i;
    EXPECT_EQ(TheConfig.OperationSelectedCOM, (std::vector<bool>{true, true}));
    // A closed window must not report the upgrade as finished, and the image cut short does not
    // count as received.
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(receivers_[0]->ImageCount(), 0u);
}

// --- read-back -----------------------------------------------------------------------

class ReadBackSessionTest : public SessionTest {
protected:
    void InstallLines() override {
        std::vector<SimulatedPort> ports;
        // The loop keeps the returned vector alive until it ends, so the references into it stay
        // valid.
        for (SenderOptions& options : Senders()) {
            senders_.push_back(std::make_unique<SimulatedSender>(options));
            senders_.back()->Start();
            ports.push_back(PortOf(*senders_.back()));
        }
        // The lines are installed last, when every sender has been started and its port is known.
        InstallSimulatedLines(ports);
    }
    void TearDown() override {
        SessionTest::TearDown();
        senders_.clear();
    }

    // The two senders hold programs of different length, so data saved for the wrong line is
    // noticed.
    virtual std::vector<SenderOptions> Senders() const {
        SenderOptions first;
        first.programData = MakeDemoProgramData(5000);
        first.factoryData = MakeDemoFactoryBlock();
        SenderOptions second;
        second.programData = MakeDemoProgramData(9000);
        return {first, second};
    }

    // Reads the file back as a package and returns only its payload, which can be compared with
    // what the sender held.
    static std::string SavedPayload(const std::string& path) {
        Rs232Header saved(false);
        saved.ReadPackageFile(path);
        return saved.Payload;
    }

    std::vector<std::unique_ptr<SimulatedSender>> senders_;
};

TEST_F(ReadBackSessionTest, ProgramsAreSavedAsAPackageAndTheEntryIsReleased) {
    SetTick(0, "1");
    const std::string path = temp_.PathOf("programs.bin");
    AnswerFileDialog(path);
    ClickButton(ID_READ_BUTTON);
    // The entry exists as soon as the click returns, before any data has been read.
    EXPECT_EQ(frame_->ReadBackEntryCount(), 1u);

    ASSERT_TRUE(WaitForStatus(0, "Read Finished")) << Cell(0, kStatusColumn);
    ASSERT_EQ(dialogs_.size(), 1u);
    EXPECT_EQ(dialogs_[0].message, ReadBackPortLabel(0) + ": Select a  file to Save Programs data");
    EXPECT_EQ(dialogs_[0].wildcard, "Binary file (*.bin)|*.bin|All files (*.*)|*");
    EXPECT_TRUE(dialogs_[0].style & wxFD_SAVE);
    EXPECT_EQ(SavedPayload(path), MakeDemoProgramData(5000));
    EXPECT_EQ(Cell(0, kProgressColumn), "100");
    EXPECT_EQ(frame_->ReadBackEntryCount(), 0u);
    EXPECT_TRUE(frame_->BaudRateChoice()->IsEnabled());
}

TEST_F(ReadBackSessionTest, FactoryDefaultDataIsSavedAsText) {
    SetTick(0, "1");
    // Selection 1 is the factory data; the tests that leave the choice alone read programs.
    frame_->ReadKindChoice()->SetSelection(1);
    const std::string path = temp_.PathOf("factory.ftc");
    AnswerFileDialog(path);
    ClickButton(ID_READ_BUTTON);

    ASSERT_TRUE(WaitForStatus(0, "Read Finished")) << Cell(0, kStatusColumn);
    ASSERT_EQ(dialogs_.size(), 1u);
    EXPECT_EQ(dialogs_[0].message, ReadBackPortLabel(0) + ": Select a  file to Save Factory Default data");
    EXPECT_EQ(dialogs_[0].wildcard, "ftc file (*.ftc)|*.ftc|All files (*.*)|*");
    const std::string block = MakeDemoFactoryBlock();
    std::ostringstream expected;
    // The expected text comes from the program's own writer, so this checks that the right bytes
    // reach the file and not how the text is formatted.
    WriteFactoryDataText(expected, reinterpret_cast<const uint8_t*>(block.data()), block.size());
    // Without this, two empty texts would compare as equal and the test would pass on nothing.
    EXPECT_FALSE(expected.str().empty());
    EXPECT_EQ(sl_test::ReadWholeFile(path), expected.str());
}

TEST_F(ReadBackSessionTest, EachLineSavesWhatItsOwnWorkerReadWhateverIsTickedSince) {
    SetTick(1, "1");  // group position 0
    SetTick(0, "1");  // group position 1
    AnswerFileDialog(temp_.PathOf("line0.bin"));
    ClickButton(ID_READ_BUTTON);
    SetTick(1, "");   // line 0 moves to position 0 while both read

    ASSERT_TRUE(WaitForStatus(0, "Read Finished"));
    ASSERT_TRUE(WaitForStatus(1, "Read Finished"));
    ASSERT_EQ(dialogs_.size(), 1u) << "the unticked line saves nothing";
    EXPECT_EQ(SavedPayload(temp_.PathOf("line0.bin")), MakeDemoProgramData(5000));
}

TEST_F(ReadBackSessionTest, CancelledDialogSavesNothingAndReleasesTheEntry) {
    SetTick(0, "1");
    AnswerFileDialog("");
    ClickButton(ID_READ_BUTTON);
    ASSERT_TRUE(WaitForStatus(0, "Read Finished"));
    // The status can appear before the dialog is recorded, so the dialog is waited for separately.
    ASSERT_TRUE(sl_test::PumpEventsUntil([&] { return dialogs_.size() == 1u; }));
    EXPECT_EQ(frame_->ReadBackEntryCount(), 0u);

    // A second read on the same line works again.
    frame_->SetLineStatus(0, "");
    const std::string path = temp_.PathOf("again.bin");
    AnswerFileDialog(path);
    ClickButton(ID_READ_BUTTON);
    // The status was reset before this click; the first read's text would otherwise satisfy the
    // wait at once.
    ASSERT_TRUE(WaitForStatus(0, "Read Finished"));
    ASSERT_TRUE(sl_test::PumpEventsUntil([&] { return dialogs_.size() == 2u; }));
    EXPECT_EQ(SavedPayload(path), MakeDemoProgramData(5000));
}

TEST_F(ReadBackSessionTest, UnwritableProgramsFileShowsTheReason) {
    SetTick(0, "1");
    // The dialog accepts this path, and the failure comes only when the file is opened, because
    // its folders do not exist.
    const std::string path = temp_.PathOf("no/such/folder/programs.bin");
    AnswerFileDialog(path);
    ClickButton(ID_READ_BUTTON);
    // The row keeps saying why the unit failed once the message box is gone.
    ASSERT_TRUE(WaitForStatus(0, "Save failed: " + sl_test::MissingFolderReason())) << Cell(0, kStatusColumn);
    ASSERT_TRUE(sl_test::PumpEventsUntil([&] { return !boxes_.empty(); }));
    EXPECT_EQ(boxes_[0].caption, "Save Read Data Error");
    // The package writer's own error text ("Error: cannot open the file"), the file and why.
    EXPECT_EQ(boxes_[0].text, "出错：无法打开输入文件: " + path + ": " + sl_test::MissingFolderReason());
}

class LongReadBackSessionTest : public ReadBackSessionTest {
protected:
    std::vector<SenderOptions> Senders() const override {
        SenderOptions slow;
        slow.programData = MakeDemoProgramData(1500000);
        slow.baudRate = 115200;  // about two minutes for the whole data
        return {slow};
    }
};

TEST_F(LongReadBackSessionTest, ClosingCancelsARunningReadBackAndWaitsForIt) {
    SetTick(0, "1");
    ClickButton(ID_READ_BUTTON);
    // The comparison is exact, so the space at the end is part of the expected status.
    ASSERT_TRUE(WaitForStatus(0, "Reading flash "));
    ClickButton(ID_READ_BUTTON);  // the busy line ignores it and keeps its entry
    EXPECT_EQ(frame_->ReadBackEntryCount(), 1u);

    CloseFrame();  // returns only once the worker let go of its job

    // A read that was cancelled by closing must not ask where to save its partial data.
    EXPECT_TRUE(dialogs_.empty());
    EXPECT_TRUE(Line(0)->IsIdle());
}

}  // namespace
