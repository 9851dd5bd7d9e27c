#pragma once
// Holds a grid's redraws back while line events change its cells, and redraws it once at
// the end of each hold: the grid is redrawn a few times a second however many ports
// report progress, instead of once for every changed cell. GUI thread only.
#include <wx/grid.h>
#include <wx/timer.h>
#include <wx/weakref.h>

class GridRefreshCoalescer {
public:
    static constexpr int kHoldMs = 100;

    GridRefreshCoalescer();
    ~GridRefreshCoalescer();
    GridRefreshCoalescer(const GridRefreshCoalescer&) = delete;
    GridRefreshCoalescer& operator=(const GridRefreshCoalescer&) = delete;

    // Cells of `grid` are about to change: starts a hold unless one runs. Null: nothing.
    void Hold(wxGrid* grid);
    // Ends the hold now (the grid redraws); nothing when none runs.
    void Release();
    bool Holding() const { return held_ != nullptr; }

private:
    wxWeakRef<wxGrid> held_;  // a grid destroyed during a hold is let go
    wxTimer timer_;
};
