#pragma once
// Draws a tick cell ("1" ticked, else empty) as the toolkit's check box; a centred box
// is copied from a bitmap drawn once for each look. GTK draws a check box from its theme's SVG image,
// parsed anew on every draw: with many ports repainting the grid, the tick column alone
// took most of the GUI thread's time and held line events back.
#include <map>
#include <tuple>

#include <wx/bitmap.h>
#include <wx/grid.h>

class wxGridCellTickRenderer : public wxGridCellBoolRenderer {
public:
    void Draw(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, const wxRect& rect, int row, int col,
              bool isSelected) override;
    wxGridCellRenderer* Clone() const override { return new wxGridCellTickRenderer; }

private:
    // Ticked or not, on a background colour, at a size.
    using Look = std::tuple<bool, wxUint32, int, int>;
    std::map<Look, wxBitmap> boxes_;
};
