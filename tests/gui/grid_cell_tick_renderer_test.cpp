// The tick column's renderer draws the same pixels as the toolkit's check-box renderer,
// from its cached bitmaps, for each state and cell background.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/grid.h>
#include <wx/image.h>

#include "gui/grid_cell_tick_renderer.h"
#include "support/gui_test_env.h"

SL_GUI_TEST_ENVIRONMENT(wxApp);

namespace {

struct TickCase {
    const char* value;
    wxColour background;
};

class TickRendererTest : public ::testing::TestWithParam<TickCase> {
protected:
    void SetUp() override {
        frame_ = new wxFrame(nullptr, wxID_ANY, "ticks");
        grid_ = new wxGrid(frame_, wxID_ANY);
        grid_->CreateGrid(1, 1);
        grid_->SetColSize(0, 41);
        grid_->SetRowSize(0, 27);
        frame_->Show();
        sl_test::PumpEventsOnce();
    }
    void TearDown() override { frame_->Destroy(); }

    // The cell drawn by `renderer` (twice for a renderer that caches) into an image.
    wxImage Draw(wxGridCellRenderer& renderer, wxGridCellAttr& attr) {
        const wxRect cell(0, 0, 41, 27);
        wxBitmap bitmap(cell.GetSize());
        wxMemoryDC dc(bitmap);
        renderer.Draw(*grid_, attr, dc, cell, 0, 0, false);
        renderer.Draw(*grid_, attr, dc, cell, 0, 0, false);
        dc.SelectObject(wxNullBitmap);
        return bitmap.ConvertToImage();
    }

    static bool Same(const wxImage& a, const wxImage& b) {
        return a.GetSize() == b.GetSize() &&
               std::memcmp(a.GetData(), b.GetData(), size_t(a.GetWidth()) * size_t(a.GetHeight()) * 3) == 0;
    }

    wxFrame* frame_ = nullptr;
    wxGrid* grid_ = nullptr;
};

TEST_P(TickRendererTest, DrawsWhatTheToolkitDraws) {
    const TickCase& c = GetParam();
    grid_->SetCellValue(0, 0, c.value);
    wxGridCellAttr* attr = new wxGridCellAttr;
    attr->SetAlignment(wxALIGN_CENTER, wxALIGN_CENTER);  // as in the tick column
    wxGridCellBoolRenderer toolkit;
    wxGridCellTickRenderer cached;
    // A box cached on another background first: the cache tells backgrounds apart.
    attr->SetBackgroundColour(*wxLIGHT_GREY);
    Draw(cached, *attr);
    attr->SetBackgroundColour(c.background);
    const wxImage expected = Draw(toolkit, *attr);
    EXPECT_TRUE(Same(Draw(cached, *attr), expected));

    // The other state looks different: the comparison sees the tick.
    grid_->SetCellValue(0, 0, std::string(c.value) == "1" ? "" : "1");
    EXPECT_FALSE(Same(Draw(cached, *attr), expected));
    attr->DecRef();
}

INSTANTIATE_TEST_SUITE_P(StatesAndBackgrounds, TickRendererTest,
                         ::testing::Values(TickCase{"1", *wxWHITE}, TickCase{"", *wxWHITE},
                                           TickCase{"1", wxColour(255, 255, 160)}));

}  // namespace
