/*
 * Draws the units over time as one SVG element of stacked columns. The value axis is written
 * first, since its returned top sets the height of one unit. Each column then stacks its parts
 * from the baseline up through a shared y, and chosen columns get a label, with the last date
 * passed from label to label so that it is not repeated. Without bins the axis, baseline and title
 * are still drawn.
 */
#include "records/report/svg_timeline.h"

#include <algorithm>

#include "records/report/html_text.h"
#include "records/report/svg_value_axis.h"

namespace records {

namespace {

constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kDay = 24 * kHour;
constexpr size_t kMostTimeLabels = 12;

// One stacked part of a column, bottom up.
void WriteSegment(std::ostream& out, const char* kind, double x, double width, double& y, double height) {
    // An empty part writes nothing and leaves y alone. Otherwise y moves up to the part's top
    // edge, SVG's y growing downwards, and the next call starts from there.
    if (height <= 0) return;
    y -= height;
    out << "<rect class=\"" << kind << "\" x=\"" << SvgNumber(x) << "\" y=\"" << SvgNumber(y) << "\" width=\""
        << SvgNumber(width) << "\" height=\"" << SvgNumber(height) << "\"/>";
}

// Under a column: its time, and its date where the date differs from the last label's.
void WriteTimeLabel(std::ostream& out, double x, double y, std::int64_t start, std::int64_t span,
                    std::string& lastDate) {
    const std::string when = DisplayTime(start);  // "2026-12-15 08:00 UTC"
    // Cut by position, so this depends on DisplayTime's layout: date in characters 0 to 9, time in
    // 11 to 15. A text shorter than 11 characters makes substr throw.
    const std::string date = when.substr(0, 10), time = when.substr(11, 5);
    out << "<text class=\"tick\" x=\"" << SvgNumber(x) << "\" y=\"" << SvgNumber(y) << "\" text-anchor=\"middle\">";
    // Such bins start at midnight UTC, being whole multiples of a day since 1970, so a time would
    // say nothing.
    if (span >= kDay) {
        out << date << "</text>\n";
        return;
    }
    out << time;
    // The first label always gets its date, as lastDate starts empty.
    if (date != lastDate)
        out << "<tspan x=\"" << SvgNumber(x) << "\" dy=\"15\" class=\"date\">" << date << "</tspan>";
    lastDate = date;
    out << "</text>\n";
}

}  // namespace

std::string SpanName(std::int64_t seconds) {
    // The exact spans go first, or a day would read "1 days". 172800 gives "2 days" and 21600 "6
    // hours".
    if (seconds == kHour) return "hour";
    if (seconds == kDay) return "day";
    if (seconds % kDay == 0) return std::to_string(seconds / kDay) + " days";
    return std::to_string(seconds / kHour) + " hours";
}

void WriteTimeline(std::ostream& out, const Timeline& timeline) {
    const PlotArea plot{70, 16, 1010, 260};
    const double height = plot.Bottom() + 64;
    int most = 0;
    // The whole stack counts, not its largest part, or the column could rise above the plot.
    for (const TimeBin& bin : timeline.bins) most = std::max(most, bin.ok + bin.failed + bin.stopped);
    out << "<svg class=\"timeline\" viewBox=\"0 0 1100 " << SvgNumber(height) << "\" width=\"1100\" height=\""
        << SvgNumber(height) << "\" role=\"img\" aria-label=\"Units per " << SpanName(timeline.binSeconds)
        << "\">\n";
    const double top = WriteValueAxis(out, plot, most, "Units");
    const double slot = plot.width / static_cast<double>(std::max<size_t>(1, timeline.bins.size()));
    // At 96 bins a slot is about 10.5 wide and the bar 8.2; at 5 bins the slot is 202 and the bar
    // stops at 56.
    const double barWidth = std::clamp(slot * 0.78, 1.0, 56.0);  // a few hours' columns stay columns
    // Rounded up: 96 bins give 107 / 12 = 8, so 12 labels.
    const size_t labelEvery = std::max<size_t>(1, (timeline.bins.size() + kMostTimeLabels - 1) / kMostTimeLabels);
    std::string lastDate;
    for (size_t i = 0; i < timeline.bins.size(); ++i) {
        const TimeBin& bin = timeline.bins[i];
        const double x = plot.left + slot * static_cast<double>(i) + (slot - barWidth) / 2;
        const double perUnit = plot.height / top;
        double y = plot.Bottom();
        out << "<g class=\"column\" data-start=\"" << DisplayTime(bin.start) << "\" data-ok=\"" << bin.ok
            << "\" data-failed=\"" << bin.failed << "\" data-stopped=\"" << bin.stopped << "\"><title>"
            << DisplayTime(bin.start) << ": " << bin.ok << " good, " << bin.failed << " failed";
        if (bin.stopped > 0) out << ", " << bin.stopped << " stopped";
        out << "</title>";
        // The order of these calls is the order of the stack. For 30 good, 5 failed and 2 stopped
        // the axis ends at 40, one unit is 6.5 high, and y goes from 276 to 81, 48.5 and 35.5.
        WriteSegment(out, "good", x, barWidth, y, bin.ok * perUnit);
        WriteSegment(out, "failed", x, barWidth, y, bin.failed * perUnit);
        WriteSegment(out, "stopped", x, barWidth, y, bin.stopped * perUnit);
        out << "</g>\n";
        if (i % labelEvery == 0)
            WriteTimeLabel(out, x + barWidth / 2, plot.Bottom() + 18, bin.start, timeline.binSeconds, lastDate);
    }
    out << "<line class=\"baseline\" x1=\"" << SvgNumber(plot.left) << "\" x2=\"" << SvgNumber(plot.Right())
        << "\" y1=\"" << SvgNumber(plot.Bottom()) << "\" y2=\"" << SvgNumber(plot.Bottom()) << "\"/>\n";
    WriteCategoryAxisTitle(out, plot, timeline.binSeconds >= kDay ? "Day (UTC)" : "Time (UTC)");
    out << "</svg>\n";
}

}  // namespace records
