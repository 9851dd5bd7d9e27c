/*
 * Draws an SVG chart of horizontal bars into a stream, one group of elements per entry.
 * WriteYieldBars first fixes the drawing's height and the width of one unit, then walks the
 * entries from top to bottom, a row of fixed height for each, so the vector's order is the order
 * on the page. LastFailedLabel gives the wording that the tooltip and the visible label share.
 */
#include "records/report/svg_yield_bars.h"

#include <algorithm>

#include "records/port_yield.h"
#include "records/report/html_text.h"

namespace records {

namespace {

constexpr double kWidth = 1100;
constexpr double kLabelRight = 330;  // names end here, bars start a little after
constexpr double kBarLeft = 340;
constexpr double kBarRoom = 500;     // the longest bar; the values follow in a column
constexpr double kRowHeight = 30;
constexpr double kBarHeight = 18;
constexpr size_t kNameCharacters = 46;

}  // namespace

std::string LastFailedLabel() { return "last " + std::to_string(kFailuresInARow) + " failed"; }

void WriteYieldBars(std::ostream& out, const std::vector<YieldBar>& bars, int mostUnits, const std::string& what) {
    // The extra 8 is a margin of 4 above and 4 below the rows: three bars give 3 * 30 + 8 = 98.
    const double height = static_cast<double>(bars.size()) * kRowHeight + 8;
    // With mostUnits 200 a unit is 500 / 200 = 2.5 wide. The max keeps a chart without units from
    // dividing by zero. An entry with more units than mostUnits would run past the bar room.
    const double perUnit = kBarRoom / std::max(1, mostUnits);
    out << "<svg class=\"yield-bars\" viewBox=\"0 0 " << SvgNumber(kWidth) << " " << SvgNumber(height)
        << "\" width=\"" << SvgNumber(kWidth) << "\" height=\"" << SvgNumber(height) << "\" role=\"img\" aria-label=\""
        << HtmlText(what) << "\">\n";
    double top = 4;
    for (const YieldBar& bar : bars) {
        // For the first row, top 4, the bar starts at 4 + (30 - 18) / 2 = 10 and the texts are
        // centred on 19, the bar's own middle.
        const double barTop = top + (kRowHeight - kBarHeight) / 2;
        const double middle = top + kRowHeight / 2;
        // Failures count among the units, so both widths add up to perUnit * units; failures must
        // not exceed units, or this width turns negative.
        const double good = perUnit * (bar.units - bar.failures);
        const double failed = perUnit * bar.failures;
        const std::string name = HtmlText(bar.name);
        // Without units there is no yield to state: data-yield stays empty, the title leaves it
        // out and the value column says "no yield".
        out << "<g class=\"bar" << (bar.lastFailed ? " last-failed" : "") << "\" data-name=\"" << name
            << "\" data-units=\"" << bar.units << "\" data-failures=\"" << bar.failures << "\" data-yield=\""
            << (bar.units == 0 ? "" : PercentText(bar.yield)) << "\">"
            << "<title>" << name << ": " << GroupedNumber(bar.units) << " units, " << GroupedNumber(bar.failures)
            << " failed" << (bar.units == 0 ? "" : ", yield " + PercentText(bar.yield))
            << (bar.lastFailed ? "; " + LastFailedLabel() : "") << "</title>\n"
            << "<text class=\"name\" x=\"" << SvgNumber(kLabelRight) << "\" y=\"" << SvgNumber(middle)
            << "\" text-anchor=\"end\" dominant-baseline=\"middle\">" << HtmlText(ShortName(bar.name, kNameCharacters))
            << "</text>\n"
            << "<rect class=\"track\" x=\"" << SvgNumber(kBarLeft) << "\" y=\"" << SvgNumber(barTop) << "\" width=\""
            << SvgNumber(kBarRoom) << "\" height=\"" << SvgNumber(kBarHeight) << "\"/>"
            << "<rect class=\"good\" x=\"" << SvgNumber(kBarLeft) << "\" y=\"" << SvgNumber(barTop) << "\" width=\""
            << SvgNumber(good) << "\" height=\"" << SvgNumber(kBarHeight) << "\"/>"
            << "<rect class=\"failed\" x=\"" << SvgNumber(kBarLeft + good) << "\" y=\"" << SvgNumber(barTop)
            << "\" width=\"" << SvgNumber(failed) << "\" height=\"" << SvgNumber(kBarHeight) << "\"/>\n";
        // The outline stands 3 outside the bar on each side, hence the 6 added to width and
        // height.
        if (bar.lastFailed)
            out << "<rect class=\"alert\" x=\"" << SvgNumber(kBarLeft - 3) << "\" y=\"" << SvgNumber(barTop - 3)
                << "\" width=\"" << SvgNumber(std::max(good + failed, 1.0) + 6) << "\" height=\""
                << SvgNumber(kBarHeight + 6) << "\" rx=\"3\"/>\n";
        const double valueLeft = kBarLeft + kBarRoom + 12;  // one column, whatever the bar's length
        out << "<text class=\"value\" x=\"" << SvgNumber(valueLeft) << "\" y=\"" << SvgNumber(middle)
            << "\" dominant-baseline=\"middle\"><tspan class=\"units\">" << GroupedNumber(bar.units)
            << "</tspan>" << (bar.units == 1 ? " unit" : " units") << " \xC2\xB7 <tspan class=\"yield\">"
            << (bar.units == 0 ? "no yield" : PercentText(bar.yield)) << "</tspan>";
        if (bar.lastFailed) out << "<tspan class=\"alert-label\" dx=\"12\">" << LastFailedLabel() << "</tspan>";
        out << "</text>\n</g>\n";
        top += kRowHeight;
    }
    out << "</svg>\n";
}

}  // namespace records
