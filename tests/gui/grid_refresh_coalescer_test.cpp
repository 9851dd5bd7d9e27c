// Holding a grid's redraws: a hold ends by itself and lets the grid redraw, however many
// changes came in it; a grid destroyed during a hold is let go.
#include <gtest/gtest.h>

#include <chrono>

#include <wx/frame.h>
#include <wx/grid.h>

#include "gui/grid_refresh_coalescer.h"
#include "support/gui_test_env.h"

SL_GUI_TEST_ENVIRONMENT(wxApp);

namespace {

class GridRefreshCoalescerTest : public ::testing::Test {
protected:
    void SetUp() override {
        frame_ = new wxFrame(nullptr, wxID_ANY, "grid");
        grid_ = new wxGrid(frame_, wxID_ANY);
        grid_->CreateGrid(4, 2);
        frame_->Show();
        sl_test::PumpEventsOnce();
    }
    void TearDown() override {
        if (frame_) frame_->Destroy();
        sl_test::PumpEventsOnce();
    }

    wxFrame* frame_ = nullptr;
    wxGrid* grid_ = nullptr;
};

TEST_F(GridRefreshCoalescerTest, OneHoldForManyChangesThenTheGridRedraws) {
    GridRefreshCoalescer coalescer;
    for (int i = 0; i < 50; ++i) {
        coalescer.Hold(grid_);
        grid_->SetCellValue(i % 4, 0, wxString::Format("%d", i));
    }
    EXPECT_EQ(grid_->GetBatchCount(), 1);  // one hold, not one per change
    ASSERT_TRUE(sl_test::PumpEventsUntil([&] { return !coalescer.Holding(); }, std::chrono::seconds(5)));
    EXPECT_EQ(grid_->GetBatchCount(), 0);
    EXPECT_EQ(grid_->GetCellValue(1, 0), "49");

    coalescer.Hold(grid_);  // a later change starts a new hold
    EXPECT_TRUE(coalescer.Holding());
    coalescer.Release();
    EXPECT_EQ(grid_->GetBatchCount(), 0);
}

TEST_F(GridRefreshCoalescerTest, AGridDestroyedDuringAHoldIsLetGo) {
    GridRefreshCoalescer coalescer;
    coalescer.Hold(grid_);
    frame_->Destroy();
    frame_ = nullptr;
    sl_test::PumpEventsFor(std::chrono::milliseconds(GridRefreshCoalescer::kHoldMs * 2));
    EXPECT_FALSE(coalescer.Holding());
    coalescer.Hold(nullptr);
    EXPECT_FALSE(coalescer.Holding());
}

}  // namespace
