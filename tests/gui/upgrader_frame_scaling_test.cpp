// The main window with many ports: it opens tall enough for the rows the screen can
// hold, every row can be scrolled to, resizing gives the grid the room, the status
// column fits its longest texts and the two boxes line up.
#include <gtest/gtest.h>

#include <string>

#include <wx/display.h>
#include <wx/statbox.h>

#include "app/app.h"
#include "protocol/status_text.h"
#include "support/upgrader_frame_fixture.h"

// Measures the laid-out window in pixels and in whole rows. Sizes mean something only after the
// frame is shown and its events are pumped, so tests go through ShowFrame or Reopen, and call
// Settle again after each resize. Limits are worked out from the row height, the font and the
// screen found at run time, because these differ between platforms.
SL_GUI_TEST_ENVIRONMENT(RavenflasherApp);

namespace {

class UpgraderFrameScalingTest : public sl_test::UpgraderFrameFixture {
protected:
    int LineCount() const override { return 64; }

    // Rebuilds the window over `lines` idle lines and shows it.
    void Reopen(int lines) {
        // The old window closes first, so it never stands over lines that have been replaced.
        CloseFrame();
        sl_test::InstallIdleLines(lines);
        // The fixture's helpers work through frame_, so Grid() refers to the new window from here
        // on.
        frame_ = new UpgraderFrame(nullptr);
        ShowFrame();
    }

    void ShowFrame() {
        frame_->Show();
        Settle();
    }

    // Lets the toolkit apply sizes and lay the panel out again.
    void Settle() {
        // The explicit Layout places the children at once; the pumping then lets pending size
        // events through.
        frame_->GetChildren().front()->Layout();
        sl_test::PumpEventsFor(std::chrono::milliseconds(100));
    }

    // Rows the grid shows whole without scrolling.
    int VisibleRows() { return Grid().GetGridWindow()->GetClientSize().y / Grid().GetDefaultRowSize(); }

    // Searches only the panel's direct children for the exact label and returns null when none has
    // it.
    wxStaticBox* Box(const wxString& label) {
        for (wxWindow* child : frame_->FindWindow(ID_UPGRADER_PANEL)->GetChildren())
            if (auto* box = dynamic_cast<wxStaticBox*>(child); box && box->GetLabel() == label) return box;
        return nullptr;
    }
};

TEST_F(UpgraderFrameScalingTest, OpensTallEnoughForTheRowsTheScreenHolds) {
    ShowFrame();
    const wxRect screen = wxDisplay(0u).GetClientArea();
    EXPECT_LE(frame_->GetSize().y, screen.height);
    // A small screen cannot hold 30 rows, so there only the weaker limit below applies.
    if (screen.height >= 1024) {
        EXPECT_GE(VisibleRows(), 30) << "screen " << screen.height;
    }
    EXPECT_GT(VisibleRows(), 5);
}

TEST_F(UpgraderFrameScalingTest, FewPortsShowEveryRow) {
    Reopen(7);
    EXPECT_GE(VisibleRows(), 7);
}

TEST_F(UpgraderFrameScalingTest, EveryRowCanBeScrolledTo) {
    for (int lines : {64, 256}) {
        Reopen(lines);
        ASSERT_EQ(Grid().GetNumberRows(), lines);
        // First, middle and last row; with 256 lines these are 0, 128 and 255.
        for (int row : {0, lines / 2, lines - 1}) {
            Grid().MakeCellVisible(row, kTickColumn);
            sl_test::PumpEventsOnce();
            // Only the tick cell was asked for, so the status cell being wholly visible as well
            // shows that the row needs no sideways scrolling.
            EXPECT_TRUE(Grid().IsVisible(row, kStatusColumn, true)) << lines << " lines, row " << row;
            EXPECT_TRUE(Grid().IsVisible(row, kTickColumn, true)) << lines << " lines, row " << row;
        }
        EXPECT_EQ(Grid().GetRowLabelValue(lines - 1), wxString::Format("COM%d", lines));
    }
}

TEST_F(UpgraderFrameScalingTest, ResizingGivesTheGridTheRoom) {
    ShowFrame();
    const wxSize smallest = frame_->GetMinClientSize();
    frame_->SetClientSize(smallest);
    Settle();
    const int rowsAtSmallest = VisibleRows();
    const int gridWidth = Grid().GetSize().x;
    EXPECT_GE(rowsAtSmallest, 5);

    frame_->SetClientSize(smallest + wxSize(100, 200));
    Settle();
    // The extra 200 pixels must go to the rows: at 20 pixels a row that is 10 more, less one for
    // rounding.
    EXPECT_GE(VisibleRows(), rowsAtSmallest + 200 / Grid().GetDefaultRowSize() - 1);
    EXPECT_GE(Grid().GetSize().x, gridWidth + 100);
}

TEST_F(UpgraderFrameScalingTest, StatusColumnFitsTheLongestStatusTexts) {
    const std::string longName = "main_application_image.rs232";
    const std::string texts[] = {
        "PC is ready, please restart the STB",
        VelmarToolSet::StatusWithFileName("Transmitting data ", longName),
        VelmarToolSet::StatusWithFileName("Programing flash ", longName),
        "Transmitting data (main_applic~.rs232)",
    };
    // The texts are measured in the font the cells are drawn with; another font would give widths
    // that say nothing about the column.
    const wxFont font = Grid().GetDefaultCellFont();
    for (const std::string& text : texts) {
        int width = 0;
        int height = 0;
        Grid().GetTextExtent(wxString::FromUTF8(text), &width, &height, nullptr, nullptr, &font);
        EXPECT_GE(Grid().GetColSize(kStatusColumn), width + 4) << text;
    }
}

TEST_F(UpgraderFrameScalingTest, BothBoxesLineUpAtAnyWidth) {
    ShowFrame();
    for (int wider : {0, 150}) {
        frame_->SetClientSize(frame_->GetMinClientSize() + wxSize(wider, 0));
        Settle();
        wxStaticBox* upgrade = Box("Upgrade");
        wxStaticBox* ports = Box("COM Port Status");
        // Box returns null once a label changes, so this stops the test before the pointers are
        // used.
        ASSERT_NE(upgrade, nullptr);
        ASSERT_NE(ports, nullptr);
        EXPECT_EQ(upgrade->GetRect().x, ports->GetRect().x) << wider;
        EXPECT_EQ(upgrade->GetRect().width, ports->GetRect().width) << wider;
        EXPECT_LT(upgrade->GetRect().y, ports->GetRect().y);
    }
}

TEST_F(UpgraderFrameScalingTest, EveryColumnShowsWithoutScrollingAtTheSmallestSize) {
    ShowFrame();
    frame_->SetClientSize(frame_->GetMinClientSize());
    Settle();
    // The row labels take width beside the columns, so they belong in the sum; the client size
    // leaves out any scroll bar.
    int columns = Grid().GetRowLabelSize();
    for (int col = 0; col < Grid().GetNumberCols(); ++col) columns += Grid().GetColSize(col);
    EXPECT_GE(Grid().GetClientSize().x, columns);
}

}  // namespace
