#pragma once
// Shades every odd row of the port grid light grey when drawn, unless a cell sets its own
// colour; the attributes a cell, row or column owns are handed out untouched.
#include <wx/grid.h>

class MyGridCellAttrProvider : public wxGridCellAttrProvider {
public:
    MyGridCellAttrProvider();
    ~MyGridCellAttrProvider() override;

    wxGridCellAttr* GetAttr(int row, int col, wxGridCellAttr::wxAttrKind kind) const override;

private:
    wxGridCellAttr* oddRowAttr_;
};
