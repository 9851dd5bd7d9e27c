#pragma once
// Horizontal bars of units and yield, one per station or port: the bar's length is the
// units, green for the good ones and red for the failed; a port whose last units all
// failed gets a red outline and a "last 3 failed" label.
#include <ostream>
#include <string>
#include <vector>

namespace records {

struct YieldBar {
    std::string name;  // the station or port
    int units = 0;
    int failures = 0;
    double yield = 0;         // percent
    bool lastFailed = false;  // the last kFailuresInARow units all failed
};

// "last 3 failed"
std::string LastFailedLabel();

// One SVG with a bar per entry, lengths scaled so that `mostUnits` fills the bar room
// (the same scale for every group of a page keeps them comparable).
void WriteYieldBars(std::ostream& out, const std::vector<YieldBar>& bars, int mostUnits, const std::string& what);

}  // namespace records
