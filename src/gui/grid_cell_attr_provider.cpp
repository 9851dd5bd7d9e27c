#include "gui/grid_cell_attr_provider.h"

MyGridCellAttrProvider::MyGridCellAttrProvider() : oddRowAttr_(new wxGridCellAttr) {
    oddRowAttr_->SetBackgroundColour(wxColour(222, 222, 222));
}

MyGridCellAttrProvider::~MyGridCellAttrProvider() { oddRowAttr_->DecRef(); }

wxGridCellAttr* MyGridCellAttrProvider::GetAttr(int row, int col,
                                                wxGridCellAttr::wxAttrKind kind) const {
    wxGridCellAttr* attr = wxGridCellAttrProvider::GetAttr(row, col, kind);
    if (row % 2 == 0) return attr;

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
