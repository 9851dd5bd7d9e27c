#include "records/report/html_report.h"

#include <algorithm>
#include <sstream>

#include "records/port_yield.h"
#include "platform/program_version.h"
#include "records/report/failure_table.h"
#include "records/report/html_text.h"
#include "records/report/report_style.h"
#include "records/report/svg_speed_histogram.h"
#include "records/report/svg_timeline.h"
#include "records/report/svg_yield_bars.h"
#include "records/utc_time.h"

namespace records {

namespace {

std::string Plural(int count, const char* one, const char* many) {
    return GroupedNumber(count) + " " + (count == 1 ? one : many);
}

void WriteLegend(std::ostream& out, bool withStopped, bool withAlert) {
    out << "<div class=\"legend\"><span class=\"good\">good</span><span class=\"failed\">failed</span>";
    if (withStopped) out << "<span class=\"stopped\">stopped</span>";
    if (withAlert) out << "<span class=\"alert\">" << LastFailedLabel() << "</span>";
    out << "</div>\n";
}

void WriteSummary(std::ostream& out, const ReportData& data) {
    const ReportOptions& options = data.options;
    out << "<header>\n<h1>Production report</h1>\n<p class=\"source\">Records from <code id=\"source\">"
        << HtmlText(options.source) << "</code></p>\n<dl class=\"summary\">\n";
    out << "<div><dt>Units</dt><dd id=\"total-units\">" << GroupedNumber(data.units) << "</dd>";
    if (data.stopped > 0) out << "<dd><small>" << Plural(data.stopped, "stopped unit", "stopped units")
                              << " not counted</small></dd>";
    out << "</div>\n<div><dt>Yield</dt><dd id=\"total-yield\">" << (data.units == 0 ? "\xE2\x80\x94" : PercentText(data.Yield()))
        << "</dd><dd><small>" << GroupedNumber(data.units - data.failures) << " good, "
        << GroupedNumber(data.failures) << " failed</small></dd></div>\n";
    out << "<div><dt>Stations</dt><dd id=\"station-count\">" << data.stations.size() << "</dd></div>\n";
    out << "<div><dt>Time (UTC)</dt><dd class=\"range\" id=\"time-range\">";
    if (data.records > 0 && data.lastEnd != 0) {
        // "2026-12-15 06:00 – 22:02" within a day, else both dates
        const std::string first = DisplayTime(data.firstStart).substr(0, 16);
        const std::string last = DisplayTime(data.lastEnd).substr(0, 16);
        out << first << " \xE2\x80\x93 " << (first.compare(0, 10, last, 0, 10) == 0 ? last.substr(11) : last);
    } else {
        out << "\xE2\x80\x94";
    }
    if (data.invalidTimes > 0)
        out << "<small id=\"invalid-times\">" << Plural(data.invalidTimes, "unit", "units") << " with an "
            << kInvalidTime << ", not in the time range or the chart</small>";
    if (!options.since.empty()) out << "<small>units that ended at or after " << HtmlText(options.since) << "</small>";
    out << "</dd></div>\n</dl>\n</header>\n";
}

YieldBar BarOf(const std::string& name, int units, int failures, double yield, bool lastFailed) {
    return {name, units, failures, yield, lastFailed};
}

void WriteStations(std::ostream& out, const ReportData& data) {
    std::vector<YieldBar> bars;
    int most = 0;
    for (const StationYield& station : data.stations) {
        bars.push_back(BarOf(station.station, station.units, station.failures, station.Yield(), false));
        most = std::max(most, station.units);
    }
    out << "<section id=\"stations\">\n<h2>Units and yield per station</h2>\n";
    WriteLegend(out, false, false);
    WriteYieldBars(out, bars, most, "Units and yield per station");
    out << "</section>\n";
}

void WritePorts(std::ostream& out, const ReportData& data) {
    int most = 0, failing = 0;
    for (const StationYield& station : data.stations)
        for (const PortYield& port : station.ports) {
            most = std::max(most, port.units);
            failing += port.failingInARow ? 1 : 0;
        }
    out << "<section id=\"ports\">\n<h2>Units and yield per port</h2>\n<p class=\"note\">";
    if (failing > 0)
        out << Plural(failing, "port", "ports") << " outlined in red: the last " << kFailuresInARow
            << " units failed (a cable or connector to check).";
    else
        out << "No port's last " << kFailuresInARow << " units all failed.";
    out << "</p>\n";
    WriteLegend(out, false, failing > 0);
    for (const StationYield& station : data.stations) {
        std::vector<YieldBar> bars;
        for (const PortYield& port : station.ports)
            bars.push_back(BarOf(port.port, port.units, port.failures, port.Yield(), port.failingInARow));
        out << "<h3>" << HtmlText(station.station) << "</h3>\n";
        WriteYieldBars(out, bars, most, "Units and yield per port of " + station.station);
    }
    out << "</section>\n";
}

void WriteTimelineSection(std::ostream& out, const ReportData& data) {
    out << "<section id=\"timeline\">\n<h2>Units per " << SpanName(data.timeline.binSeconds) << "</h2>\n";
    if (data.timeline.bins.empty()) {
        out << "<p class=\"empty\">No unit has a readable end time.</p>\n</section>\n";
        return;
    }
    out << "<p class=\"note\">By the time each unit ended.</p>\n";
    WriteLegend(out, data.stopped > 0, false);
    WriteTimeline(out, data.timeline);
    out << "</section>\n";
}

void WriteSpeedSection(std::ostream& out, const ReportData& data) {
    int units = 0;
    for (int count : data.speeds.counts) units += count;
    out << "<section id=\"speeds\">\n<h2>Speed distribution</h2>\n";
    if (units == 0) {
        out << "<p class=\"empty\">No unit sent data.</p>\n</section>\n";
        return;
    }
    out << "<p class=\"note\">Average speed of each unit that sent data (" << Plural(units, "unit", "units")
        << "), in KiB/s.</p>\n";
    WriteSpeedHistogram(out, data.speeds);
    out << "</section>\n";
}

void WriteFailuresSection(std::ostream& out, const ReportData& data) {
    out << "<section id=\"failures\">\n<h2>Most common failures</h2>\n";
    if (data.topFailures.empty()) {
        out << "<p class=\"empty\">No failures.</p>\n</section>\n";
        return;
    }
    out << "<p class=\"note\">The status texts of the " << Plural(data.failures, "failed unit", "failed units")
        << ", most common first (at most " << kTopFailures << ").</p>\n";
    WriteFailureTable(out, data.topFailures, data.failures);
    out << "</section>\n";
}

}  // namespace

void WriteHtmlReport(std::ostream& out, const ReportData& data) {
    out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           // Nothing but the page itself: no scripts, no fetches, inline style only.
           "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">\n"
           "<title>Production report \xE2\x80\x94 Software Loader</title>\n<style>"
        << ReportStyle() << "</style>\n</head>\n<body>\n<main>\n";
    WriteSummary(out, data);
    if (data.records == 0) {
        out << "<p class=\"empty\" id=\"no-units\">" << kNoUnitsText << "</p>\n";
    } else {
        WriteStations(out, data);
        WritePorts(out, data);
        WriteTimelineSection(out, data);
        WriteSpeedSection(out, data);
        WriteFailuresSection(out, data);
    }
    out << "<footer>Software Loader " << HtmlText(platform::ProgramVersion()) << "</footer>\n</main>\n</body>\n</html>\n";
}

std::string HtmlReport(const std::vector<UnitRecord>& newestFirst, const ReportOptions& options) {
    std::ostringstream page;
    WriteHtmlReport(page, BuildReportData(newestFirst, options));
    return page.str();
}

}  // namespace records
