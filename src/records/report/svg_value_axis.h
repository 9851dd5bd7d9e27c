#pragma once
// The vertical axis of the report's column charts: grid lines at round counts, their
// labels, and the axis title.
#include <ostream>
#include <string>

namespace records {

// Where a chart's bars go inside its SVG, in SVG units.
struct PlotArea {
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
    double Bottom() const { return top + height; }
    double Right() const { return left + width; }
};

// Grid lines from 0 up to at least `maxValue` at a round step, each labelled, and the
// axis title turned along the axis. Returns the value the top of the plot stands for.
double WriteValueAxis(std::ostream& out, const PlotArea& plot, int maxValue, const std::string& title);

// The title under the horizontal axis, centred.
void WriteCategoryAxisTitle(std::ostream& out, const PlotArea& plot, const std::string& title);

}  // namespace records
