#include "gui/grid_cell_attr_provider.h"

MyGridCellAttrProvider::MyGridCellAttrProvider() : oddRowAttr_(new wxGridCellAttr) {
    oddRowAttr_->SetBackgroundColour(wxColour(222, 222, 222));
}

MyGridCellAttrProvider::~MyGridCellAttrProvider() { oddRowAttr_->DecRef(); }

wxGridCellAttr* MyGridCellAttrProvider::GetAttr(int row, int col,
                                                wxGridCellAttr::wxAttrKind kind) const {
    wxGridCellAttr* attr = wxGridCellAttrProvider::GetAttr(row, col, kind);
    // The grid asks for a cell's, row's or column's own attribute to change it: a shared or
    // cloned stripe there would take the change away from the row (or give it to all).
    // Only the merged look used for drawing is shaded.
    if (kind != wxGridCellAttr::Any || row % 2 == 0) return attr;

    if (!attr) {
        oddRowAttr_->IncRef();
        return oddRowAttr_;
    }
    if (!attr->HasBackgroundColour()) {
        wxGridCellAttr* shaded = attr->Clone();
        attr->DecRef();
        shaded->SetBackgroundColour(wxColour(230, 230, 230));
        return shaded;
    }
    return attr;
}
