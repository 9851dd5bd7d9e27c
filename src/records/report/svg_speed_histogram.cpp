/*
 * Draws the speed histogram as one SVG element, written straight to the stream from front to back.
 * The value axis comes first because it returns the count that the top of the plot stands for, and
 * the bar heights are scaled by that. Columns, edge labels and the baseline follow, so the
 * baseline lies over the feet of the bars. The bins arrive already counted, and their edges are
 * worked out again here from the first edge and the bin width.
 */
#include "records/report/svg_speed_histogram.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "records/report/html_text.h"
#include "records/report/svg_value_axis.h"

namespace records {

namespace {

constexpr size_t kMostEdgeLabels = 13;

// A bin edge in KiB/s with as many decimals as the bin width needs ("10", "10.5", "0.25").
std::string EdgeText(double kib, double binWidth) {
    // A width of 0.5 gives 0.30, rounded up to 1 decimal; 0.02 gives 1.70, so 2. Taking off 1e-9
    // keeps a width of 0.1 at 1 decimal should its logarithm come out a hair off.
    const int decimals = binWidth >= 1 ? 0 : std::min(6, static_cast<int>(std::ceil(-std::log10(binWidth) - 1e-9)));
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, kib);
    return text;
}

}  // namespace

void WriteSpeedHistogram(std::ostream& out, const SpeedHistogram& histogram) {
    const PlotArea plot{70, 16, 1010, 240};
    // The 64 units below the plot hold the edge labels at 18 and the axis title at 48.
    const double height = plot.Bottom() + 64;
    const int most = histogram.counts.empty() ? 0 : *std::max_element(histogram.counts.begin(), histogram.counts.end());
    out << "<svg class=\"histogram\" viewBox=\"0 0 1100 " << SvgNumber(height) << "\" width=\"1100\" height=\""
        << SvgNumber(height) << "\" role=\"img\" aria-label=\"Units by average speed\">\n";
    const double top = WriteValueAxis(out, plot, most, "Units");
    const size_t bins = std::max<size_t>(1, histogram.counts.size());
    const double slot = plot.width / static_cast<double>(bins);
    // Division rounded up: 24 bins give 36 / 13 = 2, so every second edge is labelled, 13 labels
    // from 0 to 24.
    const size_t labelEvery = (bins + kMostEdgeLabels - 1) / kMostEdgeLabels;
    for (size_t i = 0; i < histogram.counts.size(); ++i) {
        const double from = histogram.fromKiBps + histogram.binKiBps * static_cast<double>(i);
        // With 37 as the highest count the axis ends at 40, and that bar is 37 * 240 / 40 = 222
        // high.
        const double barHeight = histogram.counts[i] * plot.height / top;
        const double x = plot.left + slot * static_cast<double>(i);
        // The bar is inset by one unit on each side of its slot, which leaves a gap of two between
        // neighbours. The title element is what browsers show as a tooltip.
        out << "<g class=\"column\" data-from=\"" << EdgeText(from, histogram.binKiBps) << "\" data-units=\""
            << histogram.counts[i] << "\"><title>" << EdgeText(from, histogram.binKiBps) << "\xE2\x80\x93"
            << EdgeText(from + histogram.binKiBps, histogram.binKiBps) << " KiB/s: " << GroupedNumber(histogram.counts[i])
            << " units</title><rect class=\"speed\" x=\"" << SvgNumber(x + 1) << "\" y=\""
            << SvgNumber(plot.Bottom() - barHeight) << "\" width=\"" << SvgNumber(std::max(1.0, slot - 2))
            << "\" height=\"" << SvgNumber(barHeight) << "\"/></g>\n";
    }
    // Labels on the bin edges, the last bin's upper edge too.
    for (size_t i = 0; i <= histogram.counts.size(); i += labelEvery) {
        // At i equal to the number of bins this is the upper edge of the last one.
        const double edge = histogram.fromKiBps + histogram.binKiBps * static_cast<double>(i);
        out << "<text class=\"tick\" x=\"" << SvgNumber(plot.left + slot * static_cast<double>(i)) << "\" y=\""
            << SvgNumber(plot.Bottom() + 18) << "\" text-anchor=\"middle\">" << EdgeText(edge, histogram.binKiBps)
            << "</text>\n";
    }
    out << "<line class=\"baseline\" x1=\"" << SvgNumber(plot.left) << "\" x2=\"" << SvgNumber(plot.Right())
        << "\" y1=\"" << SvgNumber(plot.Bottom()) << "\" y2=\"" << SvgNumber(plot.Bottom()) << "\"/>\n";
    WriteCategoryAxisTitle(out, plot, "Average speed (KiB/s)");
    out << "</svg>\n";
}

}  // namespace records
