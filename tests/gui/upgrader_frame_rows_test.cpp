// The main window's rows as ports: the speed column, the tooltip that names a row's port
// and why it did not open, rows for adapters plugged in while the window runs, and the
// read-back save dialog that names its port.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "app/app.h"
#include "protocol/event_codes.h"
#include "protocol/pccom_line_manager.h"
#include "serial/port_identity.h"
#include "session/read_back_session.h"
#include "support/upgrader_frame_fixture.h"

// Calls the frame and its Rows() directly and reads the result back from the grid with Cell, so no
// row needs a port that really opens. The hot-plug tests install a GrowingLineManager: the port
// source raises its Count and returns the new indices, and the frame turns those into rows, either
// on CheckPluggedInPorts or on its own timer. The save-dialog tests queue their answers before
// they ask, then examine what the fixture recorded in dialogs_ and questions_. Rows and lines
// count from 0 while the labels count from 1, so row 2 is COM3.
SL_GUI_TEST_ENVIRONMENT(RavenflasherApp);

namespace {

using namespace VelmarToolSet;
using sl_test::UpgraderFrameFixture;

using UpgraderFrameRowsTest = UpgraderFrameFixture;

// --- speed column ------------------------------------------------------------------

TEST_F(UpgraderFrameRowsTest, SpeedColumnShowsWhatTheSessionReports) {
    frame_->Rows().SetSpeed(1, "11.2 KB/s  0:42");
    EXPECT_EQ(Cell(1, kSpeedColumn), "11.2 KB/s  0:42");
    EXPECT_EQ(Cell(0, kSpeedColumn), "");
    EXPECT_EQ(Cell(1, kCountColumn), "0") << "the speed does not land in the count";
    frame_->Rows().SetSpeed(1, "");
    EXPECT_EQ(Cell(1, kSpeedColumn), "");
    // Indices past either end must be ignored; nothing is compared afterwards, the calls just have
    // to return.
    frame_->Rows().SetSpeed(3, "1 KB/s");  // no such row
    frame_->Rows().SetSpeed(-1, "1 KB/s");
}

// --- tooltips ------------------------------------------------------------------------

TEST_F(UpgraderFrameRowsTest, TooltipNamesThePortAndWhyItDidNotOpen) {
    EXPECT_EQ(frame_->RowToolTip(1), DescribePort(TheLineManager().Identity(1)));
    // rfind with position 0 matches only at the start, so the device name must lead the tooltip.
    EXPECT_EQ(frame_->RowToolTip(1).rfind(TheLineManager().Identity(1).device, 0), 0u) << frame_->RowToolTip(1);
    EXPECT_EQ(frame_->RowToolTip(3), "");
    EXPECT_EQ(frame_->RowToolTip(-1), "");

    SetTick(1, "1");
    frame_->OnLineEvent(1, EvCannotOpen, 0);
    const std::string status = Cell(1, kStatusColumn);
    EXPECT_EQ(status.rfind("Cannot Open COM: ", 0), 0u) << status;
    // The reason is the status text itself on a second line, so the cell and the tooltip cannot
    // disagree.
    EXPECT_EQ(frame_->RowToolTip(1), DescribePort(TheLineManager().Identity(1)) + "\n" + status);
    EXPECT_EQ(frame_->RowToolTip(0), DescribePort(TheLineManager().Identity(0))) << "other rows unchanged";

    // Connecting must drop the second line, or the tooltip would go on giving a reason that no
    // longer holds.
    frame_->OnLineEvent(1, EvConnected, 0);  // it opens now
    EXPECT_EQ(frame_->RowToolTip(1), DescribePort(TheLineManager().Identity(1)));
}

TEST_F(UpgraderFrameRowsTest, HoveringARowOrItsLabelShowsItsTooltip) {
    frame_->Show();
    sl_test::PumpEventsFor(std::chrono::milliseconds(50));
    // wxGrid draws its cells and its row labels in separate windows with mouse events of their
    // own, so both have to serve the tooltip.
    for (wxWindow* window : {Grid().GetGridWindow(), Grid().GetGridRowLabelWindow()}) {
        // Going from row 2 up to row 0 shows that the text follows the pointer and is not set
        // once.
        for (int row : {2, 0}) {
            wxMouseEvent motion(wxEVT_MOTION);
            motion.m_x = 5;
            // The middle of the row: with rows 20 pixels high, row 2 gives 2 * 20 + 10 = 50. This
            // holds while the grid is not scrolled and its rows keep the default height.
            motion.m_y = row * Grid().GetDefaultRowSize() + Grid().GetDefaultRowSize() / 2;
            motion.SetEventObject(window);
            // ProcessEvent runs the handlers before it returns, so the tooltip can be read without
            // pumping events.
            window->GetEventHandler()->ProcessEvent(motion);
            EXPECT_EQ(window->GetToolTipText().utf8_string(), frame_->RowToolTip(row)) << row;
        }
        // Leaving the rows has to clear the text, otherwise the last row's tooltip would show over
        // empty space.
        wxMouseEvent below(wxEVT_MOTION);
        below.m_y = 10 * Grid().GetDefaultRowSize();  // under the last row
        below.SetEventObject(window);
        window->GetEventHandler()->ProcessEvent(below);
        EXPECT_EQ(window->GetToolTipText(), "");
    }
}

// --- rows for plugged-in adapters ----------------------------------------------------

// Six lines of which only the first `shown` count; Plug makes the next ones count.
class GrowingLineManager : public PCCOMLineManager {
public:
    // The base class gets all six devices at once; shown_ alone decides how many of them Count
    // admits to.
    explicit GrowingLineManager(int shown = 2) : PCCOMLineManager(Devices()), shown_(shown) {}
    int Count() override { return shown_; }
    // Returns the indices that now count. From 2 shown lines, Plug(3) returns 2, 3 and 4 and
    // leaves Count at 5; a further Plug(3) returns only 5, as the limit is six.
    std::vector<int> Plug(int count) {
        std::vector<int> added;
        for (int i = 0; i < count && shown_ < 6; ++i) added.push_back(shown_++);
        return added;
    }

private:
    // Static because it runs while the base class is being constructed, before shown_ has a value.
    static std::vector<std::string> Devices() {
        std::vector<std::string> devices;
        for (int i = 0; i < 6; ++i) devices.push_back("/nonexistent/ttyPlug" + std::to_string(i));
        return devices;
    }
    int shown_;
};

class HotPlugRowsTest : public UpgraderFrameFixture {
protected:
    // The fixture keeps a typed pointer to the installed manager, so a test can plug lines into
    // the same object the window asks for its count.
    void InstallLines() override {
        lines_ = std::make_shared<GrowingLineManager>();
        InstallLineManager(lines_);
    }

    // A row whose line does not list the frame as an observer would never hear that line's events.
    bool Observes(int line) {
        const auto& observers = TheLineManager().LineInfo(line)->Observers;
        return std::find(observers.begin(), observers.end(), frame_) != observers.end();
    }

    std::shared_ptr<GrowingLineManager> lines_;
};

TEST_F(HotPlugRowsTest, NewLinesBecomeRowsTickedAsAtStartUp) {
    // The saved settings untick the fourth line; lines without a saved choice are ticked.
    TheConfig.OperationSelectedCOM = {true, true, true, false};
    ASSERT_EQ(Grid().GetNumberRows(), 2);
    // The source has a side effect: Count has already gone from 2 to 5 by the time the frame sees
    // the indices.
    frame_->SetPluggedInPortSource([this] { return lines_->Plug(3); });

    frame_->CheckPluggedInPorts();

    ASSERT_EQ(Grid().GetNumberRows(), 5);
    // For rows 2 to 4: saved as true, saved as false, and past the end of the four saved choices,
    // which counts as ticked.
    const char* ticks[] = {"1", "", "1"};
    for (int row = 2; row < 5; ++row) {
        EXPECT_EQ(Grid().GetRowLabelValue(row), wxString::Format("COM%d", row + 1));
        EXPECT_EQ(Cell(row, kCountColumn), "0");
        EXPECT_EQ(Cell(row, kTickColumn), ticks[row - 2]) << row;
        EXPECT_TRUE(Observes(row)) << row;
    }
    // The ticks in the grid and the group of selected lines must agree; IndexOf gives -1 for a
    // line outside the group.
    EXPECT_NE(frame_->SelectedLines().IndexOf(2), -1);
    EXPECT_EQ(frame_->SelectedLines().IndexOf(3), -1);
    EXPECT_NE(frame_->SelectedLines().IndexOf(4), -1);

    // The new rows take events like the others.
    frame_->OnLineEvent(4, EvConnected, 0);
    EXPECT_EQ(Cell(4, kStatusColumn), "Connected");
}

TEST_F(HotPlugRowsTest, TheTimerLooksForNewPortsWhileSessionsRun) {
    SetTick(0, "1");
    frame_->OnLineEvent(0, EvConnected, 0);
    frame_->SetPluggedInPortSource([this] { return lines_->Plug(1); });
    // Nothing calls CheckPluggedInPorts here; pumping events lets the frame's timer do it. Each
    // look plugs in one more line, so the count may pass 3 before the condition is tested, hence
    // >= and not ==.
    ASSERT_TRUE(sl_test::PumpEventsUntil([&] { return Grid().GetNumberRows() >= 3; }, std::chrono::seconds(10)));
    EXPECT_EQ(Grid().GetRowLabelValue(2), "COM3");
    EXPECT_EQ(Cell(0, kStatusColumn), "Connected") << "the running row is left alone";
}

TEST_F(HotPlugRowsTest, IndicesThatAreNoNextLineAddNoRow) {
    // Count is now 3 while the grid still has 2 rows. Of the reported indices, 1 already has a
    // row, 4 would leave a gap and -3 is no line; only 2 continues the rows, which makes three.
    lines_->Plug(1);  // line 2 exists, and a source reports it again with a gap and junk
    frame_->SetPluggedInPortSource([] { return std::vector<int>{1, 4, -3, 2}; });
    frame_->CheckPluggedInPorts();
    ASSERT_EQ(Grid().GetNumberRows(), 3);
    EXPECT_EQ(Grid().GetRowLabelValue(2), "COM3");
}

// --- no serial port at all ---------------------------------------------------------

class NoPortsTest : public HotPlugRowsTest {
protected:
    // Starts with no line showing, yet Plug can still bring up the six devices the manager holds.
    void InstallLines() override {
        lines_ = std::make_shared<GrowingLineManager>(0);
        InstallLineManager(lines_);
    }
};

TEST_F(NoPortsTest, TheWindowSaysHowToGetAPortUntilOneIsPluggedIn) {
    ASSERT_EQ(Grid().GetNumberRows(), 0);
    ASSERT_NE(frame_->NoPortsLabel(), nullptr);
    EXPECT_TRUE(frame_->NoPortsLabel()->IsShown());
    const std::string text = frame_->NoPortsLabel()->GetLabelText().utf8_string();
    EXPECT_EQ(text.rfind("No serial ports found: plug in a USB serial adapter", 0), 0u) << text;
    EXPECT_NE(text.find("--simulate N"), std::string::npos) << text;

    frame_->SetPluggedInPortSource([this] { return lines_->Plug(1); });
    frame_->CheckPluggedInPorts();
    ASSERT_EQ(Grid().GetNumberRows(), 1);
    EXPECT_FALSE(frame_->NoPortsLabel()->IsShown());
}

// The label exists in a window with ports too; it is hidden, not missing, so code may use the
// pointer in both cases.
TEST_F(HotPlugRowsTest, WindowWithPortsShowsNoNoPortsLine) { EXPECT_FALSE(frame_->NoPortsLabel()->IsShown()); }

// --- row colours ---------------------------------------------------------------------

class RowColourTest : public UpgraderFrameFixture {
protected:
    // Four rows give two odd ones: row 1 gets coloured and row 3 stays as the untouched
    // comparison.
    int LineCount() const override { return 4; }
};

// Odd rows are striped; a row's own colour (the failing port's) must win on every row,
// and colouring one row must not colour the others.
TEST_F(RowColourTest, ARowsOwnColourWinsOverTheStripesOnEveryRow) {
    const wxColour own(255, 190, 190);
    // Taken from the live grid, so the test does not depend on which colour the stripe has.
    const wxColour stripe = Grid().GetCellBackgroundColour(1, kCountColumn);
    EXPECT_NE(stripe, Grid().GetCellBackgroundColour(0, kCountColumn)) << "odd rows are striped";
    for (int row : {0, 1}) {
        // The whole row is coloured before any cell is checked, so a later column that disturbed
        // an earlier one would be noticed.
        for (int col = 0; col < Grid().GetNumberCols(); ++col) Grid().SetCellBackgroundColour(row, col, own);
        for (int col = 0; col < Grid().GetNumberCols(); ++col)
            EXPECT_EQ(Grid().GetCellBackgroundColour(row, col), own) << "row " << row << " col " << col;
    }
    EXPECT_EQ(Grid().GetCellBackgroundColour(3, kCountColumn), stripe) << "the other odd rows keep the stripe";
    EXPECT_NE(Grid().GetCellBackgroundColour(2, kCountColumn), own);

    // The null colour takes the row's own colour away instead of setting another, which uncovers
    // the stripe.
    for (int col = 0; col < Grid().GetNumberCols(); ++col) Grid().SetCellBackgroundColour(1, col, wxNullColour);
    EXPECT_EQ(Grid().GetCellBackgroundColour(1, kCountColumn), stripe) << "an ended mark brings the stripe back";
}

// --- read-back save dialog -------------------------------------------------------

class SaveDialogTest : public UpgraderFrameFixture {
protected:
    // True means path holds the file to write; on false the caller's path is left as it was.
    bool Ask(int line, ReadKind kind, std::string& path) { return frame_->Rows().AskSavePath(line, kind, path); }
};

TEST_F(SaveDialogTest, TitleNamesThePortAndTheNameHoldsPortAndTime) {
    struct Case {
        ReadKind kind;
        const char* title;
        const char* wildcard;
        const char* extension;
    };
    const Case cases[] = {
        {ReadKind::Programs, "Select a  file to Save Programs data", "Binary file (*.bin)|*.bin|All files (*.*)|*",
         ".bin"},
        {ReadKind::FactoryDefault, "Select a  file to Save Factory Default data",
         "ftc file (*.ftc)|*.ftc|All files (*.*)|*", ".ftc"},
    };
    // The port as the system names it (Windows opens it as "\\.\NAME").
    const std::string port = "COM3 (" + TheLineManager().Identity(2).device + "): ";
    for (const Case& c : cases) {
        // The fixture adds every dialog to this list, so it is emptied for the count of one below
        // to hold in the second case too.
        dialogs_.clear();
        // The answer has no extension on purpose, so that the one belonging to the kind has to be
        // added.
        AnswerFileDialog(temp_.PathOf("saved"));
        std::string path;
        ASSERT_TRUE(Ask(2, c.kind, path));
        ASSERT_EQ(dialogs_.size(), 1u);
        EXPECT_EQ(dialogs_[0].message, port + c.title);
        EXPECT_EQ(dialogs_[0].wildcard, c.wildcard);
        EXPECT_TRUE(dialogs_[0].style & wxFD_SAVE);
        // The pattern is COM3, eight digits, six digits and the extension. The backslash that ends
        // the literal joins the extension's dot, so it matches a real dot and not any character.
        EXPECT_TRUE(std::regex_match(dialogs_[0].defaultFile,
                                     std::regex(std::string("COM3-[0-9]{8}-[0-9]{6}\\") + c.extension)))
            << dialogs_[0].defaultFile;
        EXPECT_EQ(path, temp_.PathOf(std::string("saved") + c.extension)) << "extension added";
    }
    EXPECT_TRUE(questions_.empty()) << "no file was there to replace";
}

TEST_F(SaveDialogTest, AChosenExtensionIsKept) {
    // An extension other than the default stays as typed and does not become dump.data.bin.
    AnswerFileDialog(temp_.PathOf("dump.data"));
    std::string path;
    ASSERT_TRUE(Ask(0, ReadKind::Programs, path));
    EXPECT_EQ(path, temp_.PathOf("dump.data"));
}

TEST_F(SaveDialogTest, ReplacingAFileIsAskedFirst) {
    const std::string taken = temp_.Write("taken.bin", "old");
    // "taken" becomes taken.bin, which exists: No brings the dialog back; Yes takes it.
    AnswerFileDialog(temp_.PathOf("taken"));
    // Answers are used in the order they were queued, so this one serves the second dialog.
    AnswerFileDialog(taken);
    questionAnswers_ = {false, true};
    std::string path;
    ASSERT_TRUE(Ask(0, ReadKind::Programs, path));
    EXPECT_EQ(path, taken);
    EXPECT_EQ(dialogs_.size(), 2u);
    // The second question comes although the user picked the existing file by its full name: a
    // refusal does not count as consent for the next choice.
    ASSERT_EQ(questions_.size(), 2u);
    EXPECT_NE(questions_[0].text.find(taken), std::string::npos) << questions_[0].text;
}

TEST_F(SaveDialogTest, CancellingSavesNothing) {
    // No answer is queued, which the fixture's dialog treats as a cancel.
    std::string path = "untouched";
    EXPECT_FALSE(Ask(0, ReadKind::FactoryDefault, path));
    EXPECT_EQ(path, "untouched");
    EXPECT_EQ(dialogs_.size(), 1u);
}

}  // namespace
