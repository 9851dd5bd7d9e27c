#pragma once
// Draws a progress cell: the cell text is a percent (empty, or 0 to 100) shown as a bar
// with the value written over it.
#include <wx/grid.h>

class wxGridCellProgressRenderer : public wxGridCellStringRenderer {
public:
    void Draw(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, const wxRect& rect, int row, int col,
              bool isSelected) override;
    wxGridCellRenderer* Clone() const override { return new wxGridCellProgressRenderer; }
};
