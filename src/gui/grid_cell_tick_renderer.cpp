#include "gui/grid_cell_tick_renderer.h"

#include <wx/dc.h>
#include <wx/dcmemory.h>
#include <wx/renderer.h>
#include <wx/settings.h>

namespace {

// Room around the box: GTK's check box draws a shade just outside its rectangle.
constexpr int kMargin = 2;

// The colour wxGridCellRenderer::Draw fills the cell with.
wxColour CellBackground(wxGrid& grid, wxGridCellAttr& attr, bool isSelected) {
    if (!grid.IsThisEnabled()) return wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    if (!isSelected) return attr.GetBackgroundColour();
    return grid.HasFocus() ? grid.GetSelectionBackground() : wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW);
}

// Where a box of `size` goes in the middle of `cell` (as wxGridCellBoolRenderer places it).
wxPoint CentredBox(const wxSize& size, const wxRect& cell) { return wxRect(size).CentreIn(cell).GetPosition(); }

}  // namespace

void wxGridCellTickRenderer::Draw(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, const wxRect& rect, int row,
                                  int col, bool isSelected) {
    int hAlign = wxALIGN_LEFT;
    int vAlign = wxALIGN_CENTRE_VERTICAL;
    attr.GetNonDefaultAlignment(&hAlign, &vAlign);
    if (!(hAlign & wxALIGN_CENTER_HORIZONTAL) || !(vAlign & wxALIGN_CENTER_VERTICAL)) {
        // Only centred boxes are cached (the tick column's); others are drawn as usual.
        wxGridCellBoolRenderer::Draw(grid, attr, dc, rect, row, col, isSelected);
        return;
    }
    wxGridCellRenderer::Draw(grid, attr, dc, rect, row, col, isSelected);  // the background

    const bool ticked = wxGridCellBoolEditor::IsTrueValue(grid.GetCellValue(row, col));
    const wxColour background = CellBackground(grid, attr, isSelected);
    const wxSize size = GetBestSize(grid, attr, dc, row, col);
    if (size.GetWidth() <= 0 || size.GetHeight() <= 0) return;
    wxBitmap& box = boxes_[Look(ticked, background.GetRGB(), size.GetWidth(), size.GetHeight())];
    if (!box.IsOk()) {
        box.Create(size.GetWidth() + 2 * kMargin, size.GetHeight() + 2 * kMargin);
        wxMemoryDC memory(box);
        memory.SetBackground(wxBrush(background));
        memory.Clear();
        const int flags = ticked ? wxCONTROL_CELL | wxCONTROL_CHECKED : wxCONTROL_CELL;
        wxRendererNative::Get().DrawCheckBox(&grid, memory, wxRect(wxPoint(kMargin, kMargin), size), flags);
    }
    const wxDCClipper clip(dc, rect);  // the margin's background stays off the grid lines
    dc.DrawBitmap(box, CentredBox(size, rect) - wxPoint(kMargin, kMargin));
}
