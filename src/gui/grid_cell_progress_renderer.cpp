#include "gui/grid_cell_progress_renderer.h"

#include <wx/dc.h>

void wxGridCellProgressRenderer::Draw(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc,
                                      const wxRect& rect, int row, int col, bool isSelected) {
    wxGridCellRenderer::Draw(grid, attr, dc, rect, row, col, isSelected);

    long percent = 0;
    if (!grid.GetCellValue(row, col).ToLong(&percent, 10)) return;

    const bool full = percent == 100;
    // The window writes 0 to 100; anything else still stays inside the cell.
    const long barPercent = percent < 0 ? 0 : (percent > 100 ? 100 : percent);
    const unsigned barWidth =
        static_cast<unsigned>(rect.width) * static_cast<unsigned>(barPercent) / 100u;
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(full ? wxColour("BLUE") : wxColour(117, 195, 55), wxBRUSHSTYLE_SOLID));
    dc.DrawRectangle(rect.x, rect.y, static_cast<int>(barWidth), rect.height);

    dc.SetFont(wxFont(9, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD));
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc.SetTextForeground(full ? *wxWHITE : *wxBLACK);
    dc.DrawLabel(wxString::Format("%d %%", static_cast<int>(percent)), rect,
                 wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL);
}
