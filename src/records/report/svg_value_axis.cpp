/*
 * Writes the count axis and the axis titles that both column charts share. The top value is
 * returned so that the caller scales its bars exactly as the grid lines are.
 */
#include "records/report/svg_value_axis.h"

#include <algorithm>
#include <cmath>

#include "records/report/html_text.h"
#include "records/report/nice_step.h"

namespace records {

namespace {
constexpr size_t kValueTicks = 5;
}

double WriteValueAxis(std::ostream& out, const PlotArea& plot, int maxValue, const std::string& title) {
    // Counts are whole: never a step below one unit.
    const double step = std::max(1.0, NiceStep(std::max(1, maxValue), kValueTicks));
    // Rounded up to a whole step: 37 with step 10 gives 40. A maximum of 0 is taken as 1, so top
    // is at least 1 and callers can divide by it.
    const double top = std::max(step, std::ceil(std::max(1, maxValue) / step) * step);
    out << "<g class=\"axis\">\n";
    // Half a step of slack keeps the top line despite rounding in the sum, without adding one
    // beyond it.
    for (double value = 0; value <= top + step / 2; value += step) {
        const std::string y = SvgNumber(plot.Bottom() - value / top * plot.height);
        out << "<line class=\"grid\" x1=\"" << SvgNumber(plot.left) << "\" x2=\"" << SvgNumber(plot.Right())
            << "\" y1=\"" << y << "\" y2=\"" << y << "\"/>"
            << "<text class=\"tick\" x=\"" << SvgNumber(plot.left - 8) << "\" y=\"" << y
            << "\" text-anchor=\"end\" dominant-baseline=\"middle\">"
            << GroupedNumber(static_cast<std::int64_t>(std::llround(value))) << "</text>\n";
    }
    const std::string x = SvgNumber(plot.left - 48), y = SvgNumber(plot.top + plot.height / 2);
    // Turned about its own anchor point, so the title stays where x and y put it.
    out << "<text class=\"axis-title\" x=\"" << x << "\" y=\"" << y << "\" transform=\"rotate(-90 " << x << " " << y
        << ")\" text-anchor=\"middle\">" << HtmlText(title) << "</text>\n</g>\n";
    return top;
}

void WriteCategoryAxisTitle(std::ostream& out, const PlotArea& plot, const std::string& title) {
    // The charts leave 64 units below the plot; a title lower than that would be cut off.
    out << "<text class=\"axis-title\" x=\"" << SvgNumber(plot.left + plot.width / 2) << "\" y=\""
        << SvgNumber(plot.Bottom() + 48) << "\" text-anchor=\"middle\">" << HtmlText(title) << "</text>\n";
}

}  // namespace records
