// Start-up on a real display: restoring ticks, Auto Restart and baud rate from
// Config.xml, the one-file command line, and the events posted to the application.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <memory>
#include <thread>
#include <vector>

#include <wx/thread.h>

#include "app/app.h"
#include "settings/ravenflash_config.h"
#include "app/startup.h"
#include "gui/upgrade_event.h"
#include "gui/dialog_hooks.h"
#include "gui/printing_frame.h"
#include "gui/upgrader_frame.h"
#include "protocol/event_codes.h"
#include "protocol/upgrade_line.h"
#include "support/gui_test_env.h"
#include "support/idle_line_manager.h"
#include "support/package_builder.h"
#include "support/temp_folder.h"
#include "sim/simulated_line_manager.h"

// Builds the main window inside the test process through StartApplication, with a temporary
// folder's Config.xml as the saved state, and checks what the window shows and writes back. In the
// fixture, SaveConfig puts a file in place, Start installs idle lines and then creates the window,
// and Close destroys it, which is when the file is rewritten. TheConfig, the message-box hook and
// the installed line manager are shared by the whole process, so SetUp resets them or a test
// replaces them before a window is built. The later tests post events from a worker thread and
// pump the event loop until they have been handled.
SL_GUI_TEST_ENVIRONMENT(RavenflasherApp);

namespace {

using VelmarToolSet::EvBlockSent;
using VelmarToolSet::EvConnected;
using VelmarToolSet::EvConsoleText;
using VelmarToolSet::EvDisconnected;
using VelmarToolSet::EvHeaderSent;
using VelmarToolSet::EvUpgradeOk;

class AppStartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        configPath_ = dir_ + "/Config.xml";
        // TheConfig is global: without this reset, values loaded by an earlier test would pass for
        // defaults in this one.
        TheConfig = RavenflashConfig();
        // Texts are collected so that no modal box waits for a click. The hook captures this, so
        // TearDown has to remove it before the fixture dies.
        SetMessageBoxHook([this](const wxString& text, const wxString&) { boxes_.push_back(text.ToStdString()); });
    }
    void TearDown() override {
        // A test that already called Close() left frame_ null, so the window is closed once only.
        // Closing comes before the hook is removed, so a box shown while closing still lands in
        // boxes_.
        if (frame_ != nullptr) Close();
        SetMessageBoxHook({});
    }

    // A saved configuration: the example layout with the given values.
    void SaveConfig(bool autoRestart, int baudRateIndex, std::vector<bool> selected) {
        // A local object is saved and TheConfig stays untouched, so these values can reach the
        // window only by way of the file.
        RavenflashConfig config;
        config.AutoRestart = autoRestart;
        config.BaudRateIndex = baudRateIndex;
        config.OperationSelectedCOM = std::move(selected);
        config.FilePath = configPath_;
        config.Save();
    }

    // The default command line holds the program name alone, so no upgrade file is opened. The
    // ASSERT leaves only this helper, not the calling test.
    void Start(int lines, std::vector<std::string> commandLine = {"software-loader"}) {
        lines_ = sl_test::InstallIdleLines(lines);
        frame_ = StartApplication(configPath_, commandLine);
        ASSERT_NE(frame_, nullptr);
    }

    void Close() {
        // Close(true) lets no handler veto. A top-level window is deleted later by the event loop,
        // hence the pump; frame_ is cleared first so that nobody uses the dying window.
        frame_->Close(true);
        frame_ = nullptr;
        sl_test::PumpEventsOnce();
    }

    // One string per grid row: "1" for a ticked port, empty for an unticked one.
    std::vector<std::string> Ticks() const {
        std::vector<std::string> ticks;
        for (int row = 0; row < frame_->PortGrid()->GetNumberRows(); ++row)
            ticks.push_back(frame_->PortGrid()->GetCellValue(row, kTickColumn).ToStdString());
        return ticks;
    }

    std::string ReadConfigFile() const {
        std::ifstream in(configPath_, std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        return all.str();
    }

    sl_test::TempFolder folder_;
    // Initialised from folder_, so it must stay declared after it.
    const std::string dir_ = folder_.Path();
    std::string configPath_;
    std::vector<std::string> boxes_;
    // Shared ownership keeps the lines alive after the window has closed, so a test can still look
    // at their observers.
    std::shared_ptr<VelmarToolSet::UpgradeLineManager> lines_;
    UpgraderFrame* frame_ = nullptr;
};

TEST_F(AppStartupTest, NoConfigFileTicksEveryPortAndWritesTheFileOnClose) {
    Start(3);
    EXPECT_EQ(Ticks(), (std::vector<std::string>{"1", "1", "1"}));
    EXPECT_EQ(frame_->SelectedLines().Count(), 3);
    EXPECT_FALSE(frame_->AutoRestartBox()->GetValue());
    EXPECT_EQ(frame_->BaudRateChoice()->GetSelection(), 9);
    EXPECT_FALSE(frame_->IsShown()) << "shown by OnInit, after start-up";
    ASSERT_NE(frame_->ConsoleWindow(), nullptr);
    EXPECT_FALSE(frame_->ConsoleWindow()->IsShown());
    for (int i = 0; i < 3; ++i) {
        // Both windows are hooked to each line, the main window first. The size is asserted before
        // the two elements are read.
        const auto& observers = lines_->LineInfo(i)->Observers;
        ASSERT_EQ(observers.size(), 2u) << i;
        EXPECT_EQ(observers[0], static_cast<VelmarToolSet::Observer*>(frame_));
        EXPECT_EQ(observers[1], static_cast<VelmarToolSet::Observer*>(frame_->ConsoleWindow()));
    }
    EXPECT_TRUE(boxes_.empty());

    Close();
    RavenflashConfig saved;
    saved.Load(configPath_);
    EXPECT_EQ(saved.OperationSelectedCOM, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(saved.SelectCOM, "COM1");
    EXPECT_EQ(saved.BaudRate, "115200");
}

// Saved ticks against the number of ports.
struct TickCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    std::vector<bool> saved;
    int ports;
    std::vector<std::string> ticks;
    int selectedLines;
};

class SavedTicksTest : public AppStartupTest, public ::testing::WithParamInterface<TickCase> {};

// A saved file decides every tick. With {true, false} and four ports, ports 2 and 3 have no saved
// value and stay unticked, whereas without a file they would be ticked. With six values and two
// ports, the last four are ignored.
TEST_P(SavedTicksTest, TickOnlyTheSavedPorts) {
    const TickCase& c = GetParam();
    SaveConfig(false, 9, c.saved);
    Start(c.ports);
    EXPECT_EQ(Ticks(), c.ticks);
    EXPECT_EQ(frame_->SelectedLines().Count(), c.selectedLines);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SavedTicksTest,
    ::testing::Values(TickCase{"FewerThanPorts", {true, false}, 4, {"1", "", "", ""}, 1},
                      TickCase{"MoreThanPorts", {false, true, true, true, true, true}, 2, {"", "1"}, 1},
                      TickCase{"NoPorts", {true}, 0, {}, 0}),
    [](const ::testing::TestParamInfo<TickCase>& testCase) { return std::string(testCase.param.name); });

TEST_F(AppStartupTest, BadSignatureKeepsTheDefaultsAndIsOverwrittenOnClose) {
    // Each saved value differs from its default, so any one of them getting through would show
    // below.
    SaveConfig(true, 3, {false, false});
    std::string text = ReadConfigFile();
    // 22 is the length of "serialization::archive". If the text were absent, find would give npos
    // and replace would throw, so the test cannot pass on an undamaged file.
    text.replace(text.find("serialization::archive"), 22, "something::else");
    // The temporary stream closes at the end of the statement, so the file is complete before
    // Start reads it.
    std::ofstream(configPath_, std::ios::binary) << text;

    Start(2);
    EXPECT_EQ(Ticks(), (std::vector<std::string>{"1", "1"}));
    EXPECT_FALSE(frame_->AutoRestartBox()->GetValue());
    EXPECT_EQ(frame_->BaudRateChoice()->GetSelection(), 9);

    Close();
    EXPECT_NE(ReadConfigFile().find("signature=\"serialization::archive\""), std::string::npos);
}

TEST_F(AppStartupTest, SavedChoicesAreRestored) {
    SaveConfig(true, 4, {true});
    Start(1);
    EXPECT_TRUE(frame_->AutoRestartBox()->GetValue());
    EXPECT_EQ(frame_->BaudRateChoice()->GetSelection(), 4);
}

TEST_F(AppStartupTest, BaudRateIndexOutsideTheChoiceKeepsItsSelection) {
    // 9 is the last valid index: 10 is just past it, 12 further out and -1 below the range.
    for (int index : {12, 10, -1}) {
        // SetUp runs once per test, not once per pass, so the global is reset here as well.
        TheConfig = RavenflashConfig();
        SaveConfig(false, index, {true});
        Start(1);
        EXPECT_EQ(frame_->BaudRateChoice()->GetSelection(), 9) << index;
        Close();
    }
}

TEST_F(AppStartupTest, OnlyExactlyOneWordAddsAFile) {
    const std::string missing = dir_ + "/missing.pck";
    Start(2, {"software-loader", missing, missing});
    EXPECT_TRUE(boxes_.empty()) << "two words are ignored";
    Close();

    Start(2, {"software-loader", missing});
    EXPECT_EQ(boxes_.size(), 1u) << "a file that cannot be loaded shows one box";
    EXPECT_FALSE(frame_->SelectedLines().IsRunning());
    EXPECT_EQ(frame_->FileLabel()->GetLabel(), "") << "a refused file is not named";
}

TEST_F(AppStartupTest, OneGoodFileUpgradesEveryTickedPortFromTheStart) {
    const std::string path = dir_ + "/app.pck";
    std::ofstream(path, std::ios::binary) << sl_test::MakePackage(2, std::string(5000, '\x5A'));
    SaveConfig(false, 9, {true, false, true});
    auto receivers = VelmarToolSet::InstallSimulatedLineManager(3);
    frame_ = StartApplication(configPath_, {"software-loader", path});

    EXPECT_EQ(frame_->FileList().Count(), 1u);
    EXPECT_EQ(frame_->FileLabel()->GetLabel().utf8_string(), path);
    EXPECT_TRUE(frame_->SelectedLines().IsRunning()) << "started before the window is shown";
    wxGrid* grid = frame_->PortGrid();
    EXPECT_TRUE(sl_test::PumpEventsUntil([&] {
        return grid->GetCellValue(0, kStatusColumn) == "Upgrade finished" &&
               grid->GetCellValue(2, kStatusColumn) == "Upgrade finished";
    }));
    EXPECT_EQ(receivers[0]->ImageCount(), 1u);
    EXPECT_EQ(receivers[1]->ImageCount(), 0u) << "not ticked";
    EXPECT_EQ(receivers[2]->ImageCount(), 1u);
    ASSERT_FALSE(boxes_.empty());
    for (const std::string& box : boxes_) EXPECT_EQ(box, "All Upgrade Task finished");
    Close();  // before the receivers go
}

TEST_F(AppStartupTest, LineStatusTextsReachTheMainWindowInOrder) {
    Start(2);
    std::thread worker([] {
        PostLineStatus(1, "Reading flash ");
        PostLineStatus(5, "dropped: no such line");
        PostLineStatus(1, "Read Finished");
    });
    worker.join();
    wxGrid* grid = frame_->PortGrid();
    EXPECT_TRUE(sl_test::PumpEventsUntil([&] { return grid->GetCellValue(1, kStatusColumn) == "Read Finished"; }));
    EXPECT_EQ(grid->GetCellValue(0, kStatusColumn), "");
}

TEST_F(AppStartupTest, EventsPostedAfterTheMainWindowClosedDoNoHarm) {
    Start(2);
    Close();
    EXPECT_EQ(TheMainFrame, nullptr);
    PostUpgradeEvent(0, EvUpgradeOk, 1);
    PostUpgradeEvent(1, EvConsoleText, 0);
    PostLineStatus(1, "too late");
    sl_test::PumpEventsFor(std::chrono::milliseconds(50));
    // The closed window took itself off each line; a pointer left behind would dangle at the next
    // event.
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(lines_->LineInfo(i)->Observers.empty()) << i;
}

// Hears every event of the lines it is attached to.
class RecordingObserver : public VelmarToolSet::Observer {
public:
    void OnLineText(int, std::string) override {}
    void OnLineEvent(int line, int code, int value) override {
        events.push_back({line, code, value});
        // Once false it stays false, so a single call on another thread is remembered.
        onGuiThread = onGuiThread && wxThread::IsMain();
    }
    void OnListChanged() override {}

    std::vector<std::vector<int>> events;
    bool onGuiThread = true;
};

TEST_F(AppStartupTest, PostedEventsReachTheLineInOrderAndStrayOnesAreDropped) {
    lines_ = sl_test::InstallIdleLines(2);
    // No window is opened here: this observer alone listens. It is local while lines_ belongs to
    // the fixture, so it is taken off the lines again at the end.
    RecordingObserver observer;
    for (int i = 0; i < 2; ++i) lines_->LineInfo(i)->Observers.push_back(&observer);

    std::thread worker([] {
        // Valid lines are 0 and 1. The posts to -1 and 2 fall just outside on either side, so four
        // of the six events should arrive.
        PostUpgradeEvent(-1, EvConnected, 0);
        PostUpgradeEvent(1, EvConnected, 0);
        PostUpgradeEvent(2, EvHeaderSent, 0);  // == Count
        PostUpgradeEvent(1, EvHeaderSent, 0);
        PostUpgradeEvent(1, EvBlockSent, 2048);
        PostUpgradeEvent(0, EvDisconnected, 0);
    });
    worker.join();
    EXPECT_TRUE(sl_test::PumpEventsUntil([&] { return observer.events.size() >= 4; }));
    // One more pump gives a stray event still in the queue the chance to show up in the exact
    // comparison.
    sl_test::PumpEventsOnce();
    EXPECT_EQ(observer.events, (std::vector<std::vector<int>>{
                                   {1, EvConnected, 0}, {1, EvHeaderSent, 0}, {1, EvBlockSent, 2048}, {0, EvDisconnected, 0}}));
    EXPECT_TRUE(observer.onGuiThread);
    for (int i = 0; i < 2; ++i) lines_->LineInfo(i)->Observers.clear();
}

TEST(UpgradeEventTest, CloneCopiesTheFields) {
    wxUpgradeEvent event(wxEVT_UPGRADE, 0);
    event.Code = EvUpgradeOk;
    event.Value = 3;
    event.LineIndex = 1;
    // Clone hands over a new object that the caller owns. wxWidgets queues clones of posted
    // events, so a field missed in copying would be lost on the way to the GUI thread.
    std::unique_ptr<wxEvent> copy(event.Clone());
    // The cast gives null if Clone made an object of a base class.
    auto* clone = dynamic_cast<wxUpgradeEvent*>(copy.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetEventType(), wxEVT_UPGRADE);
    EXPECT_EQ(clone->Code, EvUpgradeOk);
    EXPECT_EQ(clone->Value, 3);
    EXPECT_EQ(clone->LineIndex, 1);
    EXPECT_EQ(wxUpgradeEvent().LineIndex, -1);
    EXPECT_STREQ(wxUpgradeEvent().GetClassInfo()->GetClassName(), L"wxUpgradeEvent");
    EXPECT_TRUE(wxUpgradeEvent().GetClassInfo()->IsKindOf(wxCLASSINFO(wxNotifyEvent)));
}

}  // namespace
