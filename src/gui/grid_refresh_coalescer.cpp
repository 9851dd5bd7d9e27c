#include "gui/grid_refresh_coalescer.h"

GridRefreshCoalescer::GridRefreshCoalescer() {
    timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Release(); });
}

GridRefreshCoalescer::~GridRefreshCoalescer() {
    timer_.Stop();
    Release();
}

void GridRefreshCoalescer::Hold(wxGrid* grid) {
    if (grid == nullptr || held_.get() == grid) return;
    Release();  // another grid: let the first go
    grid->BeginBatch();  // cell changes no longer refresh their cells
    held_ = grid;
    timer_.StartOnce(kHoldMs);
}

void GridRefreshCoalescer::Release() {
    timer_.Stop();
    wxGrid* grid = held_.get();
    held_ = nullptr;
    if (grid != nullptr && grid->GetBatchCount() > 0) grid->EndBatch();  // refreshes the whole grid
}
