// The main window's operating logic on lines that never open: every line event's
// effect on the grid, finishing and auto restart, ticks, Start, files, the settings
// controls, the console window and closing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "gui/printing_frame.h"
#include "protocol/upgrade_line.h"
#include "support/archive_writer.h"
#include "support/case_name.h"
#include "support/package_builder.h"
#include "support/test_upgrade_image.h"
#include "support/upgrader_frame_fixture.h"

// Drives the main window's handlers directly and reads the result back from the grid cells, the
// lines and the recorded boxes and file dialogs. Line events go straight to OnLineEvent, so a test
// alone decides which event comes and in what order. Most cases follow one order: images into the
// list, ticks, StartUpgrade, then events, because a finish reported on a line without a session is
// ignored. The grid has three rows, 0 to 2, one for each line. Starting locks the baud-rate
// choice, so tests that watch it first put it into a known state.
SL_GUI_TEST_ENVIRONMENT(RavenflasherApp);

namespace {

using sl_test::UpgraderFrameFixture;
using VelmarToolSet::EvBlockSent;
using VelmarToolSet::EvCannotOpen;
using VelmarToolSet::EvConnected;
using VelmarToolSet::EvDisconnected;
using VelmarToolSet::EvLinkLost;
using VelmarToolSet::EvPortLost;
using VelmarToolSet::EvReadFinished;
using VelmarToolSet::EvReadProgress;
using VelmarToolSet::EvUpgradeOk;

constexpr int kNoSuchEventCode = 99;  // above every code a worker reports

// Steps shared by the tests below. AddImages comes before StartOn, because Start on an empty list
// asks for a file.
class UpgraderFrameControlTest : public UpgraderFrameFixture {
protected:
    // Puts images of 1000 bytes into the list without touching a file.
    void AddImages(int count, const std::string& fileName = "/img/abcdefghijklmn.bin") {
        // Pushed straight into Buffers, so AddUpgradeFile's checks and its file line take no part.
        // The index gives each image of one call a different second argument.
        for (int i = 0; i < count; ++i)
            frame_->FileList().Buffers.push_back(sl_test::MakeUpgradeImage(sl_test::PatternPayload(1000), i, fileName));
    }
    // Ticks the rows and starts sessions; the lines then run, although their ports never open.
    void StartOn(std::initializer_list<int> rows) {
        // Ticks come first, since StartUpgrade starts the ticked lines. Nothing unticks the rows
        // afterwards, so a later StartUpgrade starts the same rows again.
        for (int row : rows) SetTick(row, "1");
        frame_->StartUpgrade();
    }
    // Chooses a rate the way the operator does.
    void SelectBaudRate(int selection) {
        // SetSelection sends no event, so the operator's choice needs the event built by hand
        // below.
        frame_->BaudRateChoice()->SetSelection(selection);
        wxCommandEvent select(wxEVT_COMBOBOX, ID_BAUD_RATE_CHOICE);
        select.SetEventObject(frame_->BaudRateChoice());
        select.SetInt(selection);
        // ProcessEvent runs the handlers before it returns, so a test can check the lines right
        // after this call.
        frame_->BaudRateChoice()->GetEventHandler()->ProcessEvent(select);
    }
    // Two files of one data type count as duplicates, so a test that adds several passes different
    // types unless it wants the notice.
    std::string PackageFile(const std::string& name, uint8_t dataType = 2) {
        return temp_.Write(name, sl_test::MakePackage(dataType, sl_test::PatternPayload(300)));
    }
};

// --- line events ----------------------------------------------------------------

struct EventCase {
    const char* name;
    int code;
    // The event's argument. A read event shows it as it is (45 gives "45"), while the first block,
    // with 0, already shows "8".
    int value;
    const char* status;    // after the event; the row starts with "old"
    const char* progress;  // after the event; the cell starts with "33"
    bool baudEnabled;      // the choice starts disabled
    bool explained = false;  // the status goes on with ": " and why
};

// WithParamInterface rather than TestWithParam, because the fixture already brings ::testing::Test
// and a second copy of that base would be ambiguous.
class LineEventTest : public UpgraderFrameControlTest, public ::testing::WithParamInterface<EventCase> {};

TEST_P(LineEventTest, SetsStatusAndProgressOfTheRow) {
    const EventCase& c = GetParam();
    AddImages(1);
    StartOn({0});
    // The marks "old" and "33" and the disabled choice are set after the start, so whatever the
    // start wrote does not count. A case that expects them back proves that the event left them
    // alone.
    frame_->SetLineStatus(0, "old");
    Grid().SetCellValue(0, kProgressColumn, "33");
    frame_->BaudRateChoice()->Enable(false);

    frame_->OnLineEvent(0, c.code, c.value);

    // rfind with position 0 matches at the start of the text alone, so this is a prefix test:
    // "Cannot Open COM: " must lead, and the reason after it is not compared.
    if (c.explained)
        EXPECT_EQ(Cell(0, kStatusColumn).rfind(std::string(c.status) + ": ", 0), 0u) << Cell(0, kStatusColumn);
    else
        EXPECT_EQ(Cell(0, kStatusColumn), c.status);
    EXPECT_EQ(Cell(0, kProgressColumn), c.progress);
    EXPECT_EQ(frame_->BaudRateChoice()->IsEnabled(), c.baudEnabled);
    EXPECT_EQ(Cell(1, kStatusColumn), "");  // other rows untouched
    // Even a port that does not open raises no box; its reason stands in the status cell.
    EXPECT_TRUE(boxes_.empty());
}

// The texts of every code are the upgrade session's (upgrade_session_test); here only
// that events reach the row, the cells and the baud-rate choice.
const EventCase kEventCases[] = {
    {"Disconnected", EvDisconnected, 0, "Disconnected", "", false},
    // The window explains why a port does not open (here: its device does not exist).
    {"CannotOpen", EvCannotOpen, 0, "Cannot Open COM", "33", true, true},
    {"FirstBlock", EvBlockSent, 0, "Transmitting data (abcdefghijk~.bin)", "8", false},
    {"ReadZero", EvReadProgress, 0, "Reading flash ", "0", false},
    {"ReadSome", EvReadProgress, 45, "Reading flash ", "45", false},
    {"ReadTerminate", EvReadFinished, 0, "Read Terminate", "33", false},
    {"Unknown", kNoSuchEventCode, 7, "old", "33", false},
};

// GoogleTest wants unique names of letters, digits and underscores here, so a new row needs a name
// without spaces.
INSTANTIATE_TEST_SUITE_P(Codes, LineEventTest, ::testing::ValuesIn(kEventCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(UpgraderFrameControlTest, ProgressCellScalesTheValueAndEmptiesOnZero) {
    // The full value is 120: 60 gives 60 * 100 / 120 = 50, and 10 gives 8.33, shown as "8". Zero
    // empties the cell, unlike a read event with 0, which shows "0".
    const std::pair<unsigned, const char*> cases[] = {{0, ""}, {60, "50"}, {120, "100"}, {10, "8"}};
    for (const auto& [value, shown] : cases) {
        frame_->SetLineProgress(2, value);
        EXPECT_EQ(Cell(2, kProgressColumn), shown) << value;
    }
}

TEST_F(UpgraderFrameControlTest, EventsOfLinesOutsideTheGridAreIgnored) {
    // 3 is the first index past the last row and -1 lies before the first. SetLineStatus is called
    // by itself as well, since it needs its own range check.
    frame_->OnLineEvent(3, EvConnected, 0);
    frame_->OnLineEvent(-1, EvConnected, 0);
    frame_->SetLineStatus(7, "x");
    for (int row = 0; row < 3; ++row) EXPECT_EQ(Cell(row, kStatusColumn), "");
}

// --- finishing an image (EvUpgradeOk) -------------------------------------------------

TEST_F(UpgraderFrameControlTest, ImageFinishedOnAnIdleLineDoesNothing) {
    frame_->SetLineStatus(0, "old");
    frame_->OnLineEvent(0, EvUpgradeOk, 0);
    EXPECT_EQ(Cell(0, kStatusColumn), "old");
    EXPECT_EQ(Cell(0, kCountColumn), "0");
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(UpgraderFrameControlTest, ImageFinishedWithMoreImagesChangesNothingOnScreen) {
    // With two images the first finish ends half the session. The count goes up per finished
    // session, not per image, so it stays at 0 and the line keeps running.
    AddImages(2);
    StartOn({0});
    frame_->SetLineStatus(0, "old");
    frame_->OnLineEvent(0, EvUpgradeOk, 0);
    EXPECT_EQ(Cell(0, kStatusColumn), "old");
    EXPECT_EQ(Cell(0, kCountColumn), "0");
    EXPECT_TRUE(Line(0)->IsRunning());
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(UpgraderFrameControlTest, LastRunningLineToFinishShowsTheBoxOnce) {
    AddImages(1);
    StartOn({0, 2});

    // The box belongs to the last line still running, whichever row that is; here row 2 finishes
    // first and gets its own status and count at once.
    frame_->OnLineEvent(2, EvUpgradeOk, 0);
    EXPECT_EQ(Cell(2, kStatusColumn), "Upgrade finished");
    EXPECT_EQ(Cell(2, kCountColumn), "1");
    EXPECT_TRUE(boxes_.empty()) << "line 0 still runs";

    frame_->OnLineEvent(0, EvUpgradeOk, 0);
    EXPECT_EQ(Cell(0, kCountColumn), "1");
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "All Upgrade Task finished");
    EXPECT_EQ(boxes_[0].icon, wxICON_INFORMATION) << "good news is no error";
    EXPECT_EQ(boxes_[0].caption, "Upgrade Event");

    // A second session counts on; the box comes again when both have finished.
    frame_->StartUpgrade();
    frame_->OnLineEvent(0, EvUpgradeOk, 0);
    EXPECT_EQ(Cell(0, kCountColumn), "2");
    EXPECT_EQ(boxes_.size(), 1u);
    frame_->OnLineEvent(2, EvUpgradeOk, 0);
    EXPECT_EQ(boxes_.size(), 2u);
}

// --- auto restart (EvLinkLost) ------------------------------------------------------

// Line 0 runs a one-image session; then `line` falls silent.
struct LinkLostCase {
    const char* what;
    bool autoRestart;
    bool finished;   // line 0's session has ended before the silence
    bool emptyList;  // the window's list was emptied meanwhile
    bool unticked;   // line 0 was unticked meanwhile
    // The line that falls silent; 2 is a line that was never ticked or started.
    int line;
    bool restarts;   // a new session runs on `line`, and the baud-rate choice is locked
};

class LinkLostTest : public UpgraderFrameControlTest, public ::testing::WithParamInterface<LinkLostCase> {};

TEST_P(LinkLostTest, RestartsOnlyAFinishedAutoRestartSession) {
    const LinkLostCase& c = GetParam();
    AddImages(1);
    // SetValue sends no event, so no check-box handler tells the line. The box has to be set
    // before StartOn for the session to begin with it.
    frame_->AutoRestartBox()->SetValue(c.autoRestart);
    StartOn({0});
    if (c.finished) {
        frame_->OnLineEvent(0, EvUpgradeOk, 0);
        ASSERT_FALSE(Line(0)->IsRunning());
    }
    // Emptied after the session has finished, so the first run had its image and the restart alone
    // meets the empty list.
    if (c.emptyList) frame_->FileList().Buffers.clear();
    // A restart goes by the line's finished session, not by its tick, so unticking here must not
    // prevent it.
    if (c.unticked) SetTick(0, "");
    // The start locked the choice. Enabling it by hand means that if it is locked at the end, the
    // restart did it.
    frame_->BaudRateChoice()->Enable(true);
    frame_->OnLineEvent(c.line, EvLinkLost, 0);
    EXPECT_EQ(Line(c.line)->IsRunning(), c.restarts || (c.line == 0 && !c.finished));
    EXPECT_EQ(frame_->BaudRateChoice()->IsEnabled(), !c.restarts);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkLostTest,
    ::testing::Values(LinkLostCase{"finished auto restart session restarts", true, true, false, false, 0, true},
                      LinkLostCase{"restarts even when no longer ticked", true, true, false, true, 0, true},
                      LinkLostCase{"running session goes on untouched", true, false, false, false, 0, false},
                      LinkLostCase{"session started without auto restart stays ended", false, true, false, false, 0,
                                   false},
                      LinkLostCase{"line never started stays idle", false, true, false, false, 2, false},
                      LinkLostCase{"empty list restarts nothing", true, true, true, false, 0, false}),
    sl_test::CaseNameFromWhat());

// --- ticks ------------------------------------------------------------------------------

TEST_F(UpgraderFrameControlTest, TicksAddAndRemoveTheirLinesOnce) {
    SetTick(1, "1");
    SetTick(1, "1");
    SetTick(0, "1");
    ASSERT_EQ(frame_->SelectedLines().Count(), 2);
    EXPECT_EQ(frame_->SelectedLines().IndexOf(1), 0);
    EXPECT_EQ(frame_->SelectedLines().IndexOf(0), 1);

    SetTick(1, "");
    EXPECT_EQ(frame_->SelectedLines().Count(), 1);
    EXPECT_EQ(frame_->SelectedLines().IndexOf(1), -1);

    SetTick(0, "x");  // neither ticked nor unticked
    Grid().SetCellValue(2, kStatusColumn, "1");
    ReportCellChange(2, kStatusColumn);
    EXPECT_EQ(frame_->SelectedLines().Count(), 1);
    EXPECT_EQ(frame_->SelectedLines().IndexOf(0), 0);
}

// --- Start and files ------------------------------------------------------------------

TEST_F(UpgraderFrameControlTest, StartWithEmptyListAsksForAFileAndCancelStartsNothing) {
    SetTick(0, "1");
    // The answer is laid down before the click, because the dialog opens while the click is
    // handled.
    AnswerFileDialog("");
    ClickButton(ID_START_BUTTON);

    ASSERT_EQ(dialogs_.size(), 1u);
    EXPECT_EQ(dialogs_[0].message, "Select a rs232 file to add to upgrade file list");
    // wxWidgets reads this as pairs of description and pattern split by "|". The first pair,
    // preselected by default, takes all three supported types together.
    EXPECT_EQ(dialogs_[0].wildcard,
              "All Support files (*.rs232;*.pck;*.bin)|*.rs232;*.pck;*.bin|RS232 file (*.rs232)|*.rs232|"
              "Package file (*.pck)|*.pck|BIN files (*.bin)|*.bin|All files (*.*)|*");
    EXPECT_TRUE(dialogs_[0].style & wxFD_OPEN);
    EXPECT_FALSE(Line(0)->IsRunning());
    EXPECT_TRUE(frame_->BaudRateChoice()->IsEnabled());
    EXPECT_EQ(frame_->FileLabel()->GetLabel(), "");
}

TEST_F(UpgraderFrameControlTest, StartWithEmptyListAddsTheChosenFileAndStartsTheTickedLines) {
    const std::string path = PackageFile("app.pck");
    SetTick(1, "1");
    frame_->BaudRateChoice()->SetSelection(3);
    AnswerFileDialog(path);
    ClickButton(ID_START_BUTTON);

    EXPECT_EQ(frame_->FileLabel()->GetLabel(), path);
    EXPECT_EQ(frame_->FileList().Count(), 1u);
    EXPECT_TRUE(Line(1)->IsRunning());
    EXPECT_FALSE(Line(0)->IsRunning());
    EXPECT_EQ(Line(1)->CurrentBaudRate(), 2400);
    EXPECT_FALSE(frame_->BaudRateChoice()->IsEnabled());

    // With images in the list Start asks nothing.
    ClickButton(ID_START_BUTTON);
    EXPECT_EQ(dialogs_.size(), 1u);
}

TEST_F(UpgraderFrameControlTest, StartWithNoTickDisablesTheBaudRateAndStartsNothing) {
    // The image keeps Start from asking for a file, so it gets as far as the lines and finds none
    // ticked. The choice is locked all the same.
    AddImages(1);
    ClickButton(ID_START_BUTTON);
    EXPECT_TRUE(dialogs_.empty());
    EXPECT_FALSE(frame_->BaudRateChoice()->IsEnabled());
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(Line(i)->IsRunning());
}

TEST_F(UpgraderFrameControlTest, FileLineNamesOnlyAFileThatWasTaken) {
    EXPECT_EQ(frame_->AddUpgradeFile(temp_.Write("refused.bin", "not a package").c_str()), -1);
    EXPECT_EQ(frame_->FileLabel()->GetLabel(), "") << "a refused file is not named";

    // As the command line adds its file.
    const std::string taken = PackageFile("taken.pck");
    EXPECT_EQ(frame_->AddUpgradeFile(taken.c_str()), 0);
    EXPECT_EQ(frame_->FileLabel()->GetLabel().utf8_string(), taken);

    const std::string broken = temp_.Write("broken.bin", "not a package");
    AnswerFileDialog(broken);
    ClickButton(ID_BROWSE_BUTTON);
    EXPECT_EQ(frame_->FileLabel()->GetLabel().utf8_string(), taken) << "the refused file leaves the previous name";
    EXPECT_EQ(frame_->FileList().Count(), 1u);
    // One box for refused.bin and one for broken.bin; taken.pck raised none.
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_EQ(boxes_[1].caption, "Open Rs232 Error");

    // Data type 3, because taken.pck already put type 2 into the list and a second one would raise
    // the duplicate notice.
    const std::string next = PackageFile("next.bin", 3);
    AnswerFileDialog(next);
    ClickButton(ID_BROWSE_BUTTON);
    EXPECT_EQ(frame_->FileLabel()->GetLabel().utf8_string(), next);
}

TEST_F(UpgraderFrameControlTest, AddUpgradeFileReportsWhatWentWrong) {
    struct Case {
        const char* name;
        std::string path;
        // 0 for a file taken, 1 for one taken with a duplicate notice, -1 for one refused.
        int result;
        const char* caption;  // "" for no box
    };
    // The cases share one list, so their order matters: first.pck must be in before second.bin
    // repeats its type 2. For refused files the extension picks the caption: .pck gives "Load
    // Package Error", .bin and .rs232 give "Open Rs232 Error".
    const Case cases[] = {
        {"package", PackageFile("first.pck"), 0, ""},
        {"same data type again", PackageFile("second.bin"), 1, "Adding Fie Warning"},
        {"no package, .bin", temp_.Write("junk.bin", "junk"), -1, "Open Rs232 Error"},
        {"no package, .pck", temp_.Write("junk.pck", "junk"), -1, "Load Package Error"},
        {"missing file", temp_.PathOf("missing.rs232"), -1, "Open Rs232 Error"},
    };
    for (const Case& c : cases) {
        // Emptied for each case, so the checks below see the boxes of this file alone.
        boxes_.clear();
        EXPECT_EQ(frame_->AddUpgradeFile(c.path.c_str()), c.result) << c.name;
        if (std::string(c.caption).empty()) {
            EXPECT_TRUE(boxes_.empty()) << c.name;
            // With no box recorded, boxes_[0] below would be out of range.
            continue;
        }
        ASSERT_EQ(boxes_.size(), 1u) << c.name;
        EXPECT_EQ(boxes_[0].caption, c.caption) << c.name;
        EXPECT_FALSE(boxes_[0].text.empty()) << c.name;
        // First and last occurrence are the same when the path appears once. They also agree when
        // it is missing, so a text without the path, such as the duplicate notice, passes too.
        EXPECT_EQ(boxes_[0].text.find(c.path), boxes_[0].text.rfind(c.path)) << "the file named once: " << c.name;
        EXPECT_EQ(boxes_[0].text.find("error:"), std::string::npos) << c.name;
        // A refused file is an error; a second image of a data type only a notice.
        EXPECT_EQ(boxes_[0].icon, c.result == -1 ? wxICON_ERROR : wxICON_INFORMATION) << c.name;
    }
    EXPECT_EQ(boxes_.back().caption, "Open Rs232 Error");
    // first.pck and second.bin: the duplicate is added in spite of its notice, and the three
    // refused files leave the list alone.
    EXPECT_EQ(frame_->FileList().Count(), 2u);
}

TEST_F(UpgraderFrameControlTest, DuplicateDataTypeWarningText) {
    frame_->AddUpgradeFile(PackageFile("a.pck", 4).c_str());
    frame_->AddUpgradeFile(PackageFile("b.pck", 4).c_str());
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "Warning: File of that DataType has been added before");
}

TEST_F(UpgraderFrameControlTest, SavedListReplacesTheImages) {
    // These two images must be gone afterwards: the count below is 1, not 3. A saved list replaces
    // what is there, while a package file is added to it.
    AddImages(2);
    sl_test::ListArchive archive;
    archive.buffers.push_back({});
    archive.items = {0};
    const std::string path = temp_.Write("saved.rs232", sl_test::WriteListArchive(archive));
    EXPECT_EQ(frame_->AddUpgradeFile(path.c_str()), 0);
    EXPECT_EQ(frame_->FileList().Count(), 1u);
    EXPECT_TRUE(boxes_.empty());

    // A saved list without images is refused with -1 but, unlike a broken file, raises no box.
    sl_test::ListArchive empty;
    const std::string emptyPath = temp_.Write("empty.rs232", sl_test::WriteListArchive(empty));
    EXPECT_EQ(frame_->AddUpgradeFile(emptyPath.c_str()), -1);
    EXPECT_TRUE(boxes_.empty());
}

// --- settings controls ------------------------------------------------------------

TEST_F(UpgraderFrameControlTest, AutoRestartAndBaudRateReachTheSelectedLines) {
    AddImages(1);
    StartOn({0});
    // As SetValue sends no event, the click is built by hand below; it has to reach a line that is
    // already running.
    frame_->AutoRestartBox()->SetValue(true);
    wxCommandEvent click(wxEVT_CHECKBOX, ID_AUTO_RESTART_BOX);
    click.SetEventObject(frame_->AutoRestartBox());
    frame_->AutoRestartBox()->GetEventHandler()->ProcessEvent(click);
    EXPECT_TRUE(Line(0)->AutoRestart());

    frame_->OnLineEvent(0, EvCannotOpen, 0);  // the choice comes back once nothing transfers
    SelectBaudRate(5);
    EXPECT_EQ(Line(0)->CurrentBaudRate(), 9600);
    EXPECT_NE(Line(1)->CurrentBaudRate(), 9600);  // not selected
}

TEST_F(UpgraderFrameControlTest, ANewRateLeavesTransferringLinesAlone) {
    AddImages(1);
    StartOn({0, 1});
    const int rate = Line(0)->CurrentBaudRate();
    // If the lines already ran at 9600, the checks below could not tell a kept rate from a changed
    // one.
    ASSERT_NE(rate, 9600);
    frame_->OnLineEvent(1, EvCannotOpen, 0);  // line 1 has ended, line 0 still transfers

    SelectBaudRate(5);
    EXPECT_EQ(Line(0)->CurrentBaudRate(), rate);
    EXPECT_EQ(Line(1)->CurrentBaudRate(), 9600);

    frame_->BaudRateChoice()->SetSelection(3);
    frame_->StartUpgrade();  // Start again: the transfer keeps its rate too
    EXPECT_EQ(Line(0)->CurrentBaudRate(), rate);
}

struct BaudRateBackCase {
    const char* name;
    int code;               // of line 0
    bool otherTransfers;    // line 1 still transfers
    bool enabled;
};

class BaudRateBackTest : public UpgraderFrameControlTest, public ::testing::WithParamInterface<BaudRateBackCase> {};

// A lost port leaves the choice locked even when nothing else transfers; a port that does not open
// releases it, provided the other line is not transferring.
TEST_P(BaudRateBackTest, OnlyAPortThatDoesNotOpenWithNothingTransferringBringsTheChoiceBack) {
    const BaudRateBackCase& c = GetParam();
    AddImages(1);
    StartOn({0, 1});
    if (!c.otherTransfers) frame_->OnLineEvent(1, EvCannotOpen, 0);
    frame_->BaudRateChoice()->Enable(false);

    frame_->OnLineEvent(0, c.code, 0);
    EXPECT_EQ(frame_->BaudRateChoice()->IsEnabled(), c.enabled);
}

INSTANTIATE_TEST_SUITE_P(Cases, BaudRateBackTest,
                         ::testing::Values(BaudRateBackCase{"CannotOpenAlone", EvCannotOpen, false, true},
                                           BaudRateBackCase{"CannotOpenBesideATransfer", EvCannotOpen, true, false},
                                           BaudRateBackCase{"PortLostAlone", EvPortLost, false, false},
                                           BaudRateBackCase{"PortLostBesideATransfer", EvPortLost, true, false}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(UpgraderFrameControlTest, DoubleClickShowsThatLineInTheConsoleWindow) {
    // The main window is its parent, and wxWidgets destroys child windows with their parent, so
    // the test does not delete it.
    auto* console = new PrintingFrame(frame_);
    frame_->SetConsoleWindow(console);
    ASSERT_FALSE(console->IsShown());
    // The last two arguments are row 2 and column 0; the row becomes the selection in the
    // console's port list.
    wxGridEvent event(Grid().GetId(), wxEVT_GRID_CELL_LEFT_DCLICK, &Grid(), 2, 0);
    Grid().GetEventHandler()->ProcessEvent(event);
    EXPECT_TRUE(console->IsShown());
    EXPECT_EQ(console->PortList()->GetSelection(), 2);
}

// --- closing --------------------------------------------------------------------------

TEST_F(UpgraderFrameControlTest, CloseStopsLinesDetachesObserversAndSavesTheSettings) {
    auto* console = new PrintingFrame(frame_);
    frame_->SetConsoleWindow(console);
    for (int i = 0; i < 3; ++i) {
        auto info = VelmarToolSet::TheLineManager().LineInfo(i);
        // Both windows observe each line, as raw pointers. Closing has to take them off, or the
        // lines would keep pointers to destroyed windows.
        info->Observers = {frame_, console};
    }
    AddImages(1);
    StartOn({0, 2});
    frame_->AutoRestartBox()->SetValue(true);
    frame_->BaudRateChoice()->SetSelection(4);

    CloseFrame();

    // The line manager outlives the window, so the lines can still be asked after the close.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(Line(i)->IsIdle()) << i;
        EXPECT_TRUE(VelmarToolSet::TheLineManager().LineInfo(i)->Observers.empty()) << i;
    }
    // One entry per row: rows 0 and 2 were ticked, which gives true, false, true.
    EXPECT_EQ(TheConfig.OperationSelectedCOM, (std::vector<bool>{true, false, true}));
    EXPECT_TRUE(TheConfig.AutoRestart);
    EXPECT_EQ(TheConfig.BaudRateIndex, 4);
    // Loaded into a fresh object, so these values come from the file and not from TheConfig in
    // memory.
    RavenflashConfig saved;
    saved.Load(TheConfig.FilePath);
    EXPECT_EQ(saved.OperationSelectedCOM, (std::vector<bool>{true, false, true}));
    EXPECT_TRUE(saved.AutoRestart);
    EXPECT_EQ(saved.BaudRateIndex, 4);
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(TheMainFrame, nullptr);
}

TEST_F(UpgraderFrameControlTest, CloseShowsTheSaveErrorAndClosesAnyway) {
    // The folder does not exist, so the save fails. The path is changed before the close because
    // closing is what saves.
    TheConfig.FilePath = temp_.PathOf("no/such/folder/Config.xml");
    CloseFrame();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].caption, "Save config failed");
    EXPECT_EQ(boxes_[0].icon, wxICON_ERROR);
    EXPECT_FALSE(boxes_[0].text.empty());
    // The failed save is reported in one box, but it does not keep the window open.
    EXPECT_EQ(TheMainFrame, nullptr);
}

}  // namespace
