// The records report: what it counts from the units, and the page it writes.
#include <limits>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/report/html_report.h"
#include "records/report/html_text.h"
#include "records/report/report_data.h"
#include "records/utc_time.h"

namespace {

using records::ReportData;
using records::ReportOptions;
using records::UnitRecord;
using records::UnitResult;

// Short names keep the tables of units below to one line a unit.
constexpr UnitResult ok = UnitResult::Ok;
constexpr UnitResult failed = UnitResult::Failed;
constexpr UnitResult stopped = UnitResult::Stopped;
constexpr UnitResult timedOut = UnitResult::TimedOut;

// A unit that starts and ends at the same moment, so the end times alone set a report's time
// range. It has no station and just a device as its port. The default speed is 11 * 1024 bytes per
// second, that is 11 KiB/s.
UnitRecord Unit(const std::string& port, const std::string& end, UnitResult result, const std::string& status = "",
                double bytesPerSecond = 11264) {
    UnitRecord r;
    r.portDevice = port;
    r.startTime = end;
    r.endTime = end;
    r.result = result;
    r.statusText = status;
    r.averageSpeed = bytesPerSecond;
    return r;
}

const ReportOptions kOptions{"/data/records.sqlite", ""};

// The page's tags, opened and closed in order (void elements and "<x/>" aside): a writer
// that forgets to close a group or a table shows here before a browser hides it.
std::string UnbalancedTag(const std::string& page) {
    // The groups are the slash of a closing tag, the tag's name and the slash of a self-closing
    // one. The attributes are matched lazily so that the last slash is left for the third group.
    // The doctype does not match, as a name has to start with a letter.
    static const std::regex tag(R"(<(/?)([a-zA-Z][a-zA-Z0-9]*)[^>]*?(/?)>)");
    static const std::regex voidElement("meta|br|hr|img|link|input");
    // The tags still open, innermost last.
    std::vector<std::string> open;
    for (std::sregex_iterator it(page.begin(), page.end(), tag), end; it != end; ++it) {
        const std::string name = (*it)[2];
        if ((*it)[3] == "/" || std::regex_match(name, voidElement)) continue;
        if ((*it)[1] == "") {
            open.push_back(name);
        } else if (open.empty() || open.back() != name) {
            // For example, <g><text></g> gives "</g> closes <text>".
            return "</" + name + "> closes " + (open.empty() ? "nothing" : "<" + open.back() + ">");
        } else {
            open.pop_back();
        }
    }
    return open.empty() ? "" : "<" + open.back() + "> never closed";
}

void ExpectSelfContained(const std::string& page) {
    // rfind from position 0 can match at the start alone, so this asks whether the page begins
    // with the doctype.
    EXPECT_EQ(page.rfind("<!DOCTYPE html>\n", 0), 0u);
    EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos);
    EXPECT_EQ(UnbalancedTag(page), "");
    for (const char* outside : {"<script", "http://", "https://", "src=", "<link", "@import", "url("})
        EXPECT_EQ(page.find(outside), std::string::npos) << outside;
}

// The attributes of the bar of `name` ("" when there is none).
std::string BarOf(const std::string& page, const std::string& name) {
    // The quotes on both sides make the whole name match, so /dev/ttyUSB1 does not find
    // /dev/ttyUSB10. The name is compared as given, so pass one that needs no HTML escaping.
    const size_t at = page.find("data-name=\"" + name + "\"");
    if (at == std::string::npos) return "";
    // Goes back to the start of the bar's tag. The class is left without its closing quote so that
    // "bar last-failed" is found as well.
    const size_t start = page.rfind("<g class=\"bar", at);
    return page.substr(start, page.find('>', at) - start);
}

TEST(RecordsReport, NoUnitsIsStillAPage) {
    const std::string page = records::HtmlReport({}, kOptions);
    ExpectSelfContained(page);
    EXPECT_NE(page.find(">No units</p>"), std::string::npos);
    EXPECT_NE(page.find("<dd id=\"total-units\">0</dd>"), std::string::npos);
    EXPECT_NE(page.find("/data/records.sqlite"), std::string::npos);
    // With nothing to draw there is no chart at all, not one with empty axes.
    EXPECT_EQ(page.find("<svg"), std::string::npos);
}

TEST(RecordsReport, OneStationItsPortsAndTotals) {
    // Newest first, as the store gives them.
    const std::vector<UnitRecord> units = {
        Unit("/dev/ttyUSB1", "2026-12-15T10:40:00Z", ok),
        Unit("/dev/ttyUSB0", "2026-12-15T10:30:00Z", failed, "Block 12 CRC error"),
        Unit("/dev/ttyUSB1", "2026-12-15T09:10:00Z", stopped),
        Unit("/dev/ttyUSB0", "2026-12-15T08:05:00Z", ok),
        Unit("/dev/ttyUSB0", "2026-12-15T08:00:00Z", ok),
    };
    const ReportData data = records::BuildReportData(units, kOptions);
    // Five records, one of them stopped, leave four units. One of those failed, so the yield is 3
    // / 4 = 75%.
    EXPECT_EQ(data.records, 5);
    EXPECT_EQ(data.units, 4);
    EXPECT_EQ(data.stopped, 1);
    EXPECT_EQ(data.failures, 1);
    EXPECT_DOUBLE_EQ(data.Yield(), 75.0);
    ASSERT_EQ(data.stations.size(), 1u);
    EXPECT_EQ(data.stations[0].station, "(no station)");  // not the host that reads the file
    EXPECT_EQ(data.stations[0].units, 4);
    ASSERT_EQ(data.stations[0].ports.size(), 2u);
    // Ports come in order of name, not of time: the newest unit is from ttyUSB1.
    EXPECT_EQ(data.stations[0].ports[0].port, "/dev/ttyUSB0");
    EXPECT_EQ(data.stations[0].ports[0].units, 3);
    EXPECT_EQ(data.stations[0].ports[0].failures, 1);
    // ttyUSB1 has two records, but the stopped one does not count as a unit.
    EXPECT_EQ(data.stations[0].ports[1].units, 1);
    EXPECT_EQ(*records::UtcSeconds("2026-12-15T08:00:00Z"), data.firstStart);
    EXPECT_EQ(*records::UtcSeconds("2026-12-15T10:40:00Z"), data.lastEnd);

    // Hours 08, 09 (only the stopped unit) and 10, none left out.
    ASSERT_EQ(data.timeline.binSeconds, 3600);
    ASSERT_EQ(data.timeline.bins.size(), 3u);
    // Spans start on the full hour, not at the first unit; here both are 08:00.
    EXPECT_EQ(data.timeline.bins[0].start, *records::UtcSeconds("2026-12-15T08:00:00Z"));
    EXPECT_EQ(data.timeline.bins[0].ok, 2);
    EXPECT_EQ(data.timeline.bins[1].stopped, 1);
    EXPECT_EQ(data.timeline.bins[2].ok, 1);
    EXPECT_EQ(data.timeline.bins[2].failed, 1);

    ASSERT_EQ(data.topFailures.size(), 1u);
    EXPECT_EQ(data.topFailures[0].text, "Block 12 CRC error");

    const std::string page = records::HtmlReport(units, kOptions);
    ExpectSelfContained(page);
    EXPECT_NE(page.find("<dd id=\"total-units\">4</dd>"), std::string::npos);
    EXPECT_NE(page.find("<dd id=\"total-yield\">75.0%</dd>"), std::string::npos);
    EXPECT_NE(page.find("1 stopped unit not counted"), std::string::npos);
    // Both ends fall on one day, so the date is written once.
    EXPECT_NE(page.find("2026-12-15 08:00 \xE2\x80\x93 10:40<"), std::string::npos);
    EXPECT_NE(BarOf(page, "(no station)").find("data-units=\"4\" data-failures=\"1\" data-yield=\"75.0%\""),
              std::string::npos);
    EXPECT_NE(page.find("<h2>Units per hour</h2>"), std::string::npos);
    // ttyUSB0 has three counted units but a single failure, so it must not be marked.
    EXPECT_EQ(page.find("last 3 failed"), std::string::npos);
}

// A port is marked when its newest three counted units failed, however old its good ones.
TEST(RecordsReport, PortWhoseLastThreeFailedIsMarked) {
    // ttyUSB0 reads timed out, failed, failed from the newest back once the stop is skipped, so it
    // is marked. ttyUSB1 has three failures too, but the good unit at 10:25 parts the newest from
    // the other two, so it is not.
    const std::vector<UnitRecord> units = {
        Unit("/dev/ttyUSB0", "2026-12-15T10:50:00Z", timedOut),
        Unit("/dev/ttyUSB1", "2026-12-15T10:45:00Z", failed, "No answer"),
        Unit("/dev/ttyUSB0", "2026-12-15T10:40:00Z", stopped),  // a stop neither counts nor breaks the run
        Unit("/dev/ttyUSB0", "2026-12-15T10:30:00Z", failed, "No answer"),
        Unit("/dev/ttyUSB1", "2026-12-15T10:25:00Z", ok),
        Unit("/dev/ttyUSB0", "2026-12-15T10:20:00Z", failed, "Block 3 CRC error"),
        Unit("/dev/ttyUSB0", "2026-12-15T10:00:00Z", ok),
        Unit("/dev/ttyUSB1", "2026-12-15T09:55:00Z", failed),
        Unit("/dev/ttyUSB1", "2026-12-15T09:50:00Z", failed),
    };
    const std::string page = records::HtmlReport(units, kOptions);
    ExpectSelfContained(page);
    const std::string marked = BarOf(page, "/dev/ttyUSB0");
    EXPECT_NE(marked.find("class=\"bar last-failed\""), std::string::npos) << marked;
    // The closing quote right after bar means that the tag has no further class.
    EXPECT_NE(BarOf(page, "/dev/ttyUSB1").find("class=\"bar\""), std::string::npos);
    EXPECT_EQ(BarOf(page, "bench-7").find("last-failed"), std::string::npos);  // stations are not marked
    EXPECT_NE(page.find(">last 3 failed</tspan>"), std::string::npos);
    EXPECT_NE(page.find("1 port outlined in red"), std::string::npos);

    // "No answer" twice, then by text; a failure without a text goes by its result's name.
    const ReportData data = records::BuildReportData(units, kOptions);
    // Six failures under four texts. Equal counts are ordered by the bytes of the text, where
    // capitals come before small letters: "No answer" before "failed", "Block 3 CRC error" before
    // "timed out".
    ASSERT_EQ(data.topFailures.size(), 4u);
    EXPECT_EQ(data.topFailures[0].text, "No answer");
    EXPECT_EQ(data.topFailures[0].count, 2);
    EXPECT_EQ(data.topFailures[1].text, "failed");
    EXPECT_EQ(data.topFailures[1].count, 2);
    EXPECT_EQ(data.topFailures[2].text, "Block 3 CRC error");
    EXPECT_EQ(data.topFailures[3].text, "timed out");
}

TEST(RecordsReport, TextsFromTheRecordsAreEscaped) {
    const std::string port = "<b>&\"port\"'1";
    // Unescaped, this would close its table cell and start a script. The two bytes at the end
    // check that broken UTF-8 becomes U+FFFD and a control character a space.
    const std::string text = "</td><script>alert(\"x\")</script> & 'more' \xFF\x01";
    std::vector<UnitRecord> units = {Unit(port, "2026-12-15T10:00:00Z", failed, text)};
    units[0].station = "st\"a<1>";
    const std::string page = records::HtmlReport(units, {"/data/<records>&.sqlite", ""});
    ExpectSelfContained(page);
    // Holds as long as the report itself writes no <b> tag; a page that starts to use one needs
    // another check here.
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    // A raw quote would end the attribute that holds the station's name, and the rest would be
    // read as markup.
    EXPECT_EQ(page.find("st\"a"), std::string::npos);
    EXPECT_NE(page.find("&lt;b&gt;&amp;&quot;port&quot;&#39;1"), std::string::npos);
    EXPECT_NE(page.find("&lt;/td&gt;&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; &#39;more&#39; "
                        "\xEF\xBF\xBD "),  // a byte that is not UTF-8, then a control character
              std::string::npos);
    EXPECT_NE(page.find("/data/&lt;records&gt;&amp;.sqlite"), std::string::npos);
    EXPECT_NE(page.find("st&quot;a&lt;1&gt;"), std::string::npos);
}

TEST(RecordsReport, TopTenFailuresMostCommonFirst) {
    std::vector<UnitRecord> units;
    // Text number n occurs n + 1 times: E0 once, E13 fourteen times. No two counts are equal, so
    // the ten most common are E13 down to E4, and E3 with its four is the first one dropped.
    for (int text = 0; text < 14; ++text)
        for (int i = 0; i <= text; ++i) units.push_back(Unit("p", "2026-12-15T10:00:00Z", failed, "E" + std::to_string(text)));
    const ReportData data = records::BuildReportData(units, kOptions);
    ASSERT_EQ(data.topFailures.size(), records::kTopFailures);
    EXPECT_EQ(data.topFailures.front().text, "E13");
    EXPECT_EQ(data.topFailures.front().count, 14);
    EXPECT_EQ(data.topFailures.back().text, "E4");
}

// End times of units, with the width and number of the time spans they must be sorted into.
struct TimelineCase {
    const char* what;
    std::vector<std::string> ends;
    std::int64_t binSeconds;
    size_t bins;
};

class ReportTimeline : public ::testing::TestWithParam<TimelineCase> {};

TEST_P(ReportTimeline, EverySpanFromFirstToLast) {
    std::vector<UnitRecord> units;
    // All units are good ones, so adding up the ok counts of the spans finds each unit that was
    // placed.
    for (const std::string& end : GetParam().ends) units.push_back(Unit("p", end, ok));
    const records::Timeline timeline = records::BuildReportData(units, kOptions).timeline;
    EXPECT_EQ(timeline.binSeconds, GetParam().binSeconds);
    EXPECT_EQ(timeline.bins.size(), GetParam().bins);
    int counted = 0;
    for (const records::TimeBin& bin : timeline.bins) counted += bin.ok;
    int readable = 0;
    for (const std::string& end : GetParam().ends) readable += records::UtcSeconds(end) ? 1 : 0;
    // No unit with a readable time may fall outside the spans, above all the newest one at the far
    // edge.
    EXPECT_EQ(counted, readable);
}

// The spans widen as the range grows: 96 hours still get one span each, while 120 hours become 60
// spans of two. A range that starts and ends at noon 30 days apart needs 61 half days, as both
// ends count. Around 1970 the hour must be rounded down: rounding towards zero would put 23:30 and
// 00:30 into the same span.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReportTimeline,
    ::testing::Values(
        TimelineCase{"NoUnits", {}, 3600, 0},
        TimelineCase{"OneHour", {"2026-12-15T10:59:59Z", "2026-12-15T10:00:00Z"}, 3600, 1},
        TimelineCase{"ADayOfHours", {"2026-12-15T23:30:00Z", "2026-12-15T00:10:00Z"}, 3600, 24},
        TimelineCase{"FourDaysOfHours", {"2026-12-18T23:00:00Z", "2026-12-15T00:00:00Z"}, 3600, 96},
        TimelineCase{"FiveDaysInTwoHourSpans", {"2026-12-19T23:00:00Z", "2026-12-15T00:00:00Z"}, 7200, 60},
        TimelineCase{"AMonthInHalfDays", {"2026-12-31T12:00:00Z", "2026-12-01T12:00:00Z"}, 43200, 61},
        TimelineCase{"TwoMonthsInDays", {"2026-11-29T23:00:00Z", "2026-10-01T00:00:00Z"}, 86400, 60},
        TimelineCase{"YearsInLongSpans", {"2030-01-01T00:00:00Z", "2020-01-01T00:00:00Z"}, 56 * 86400, 66},
        TimelineCase{"BeforeNineteenSeventy", {"1970-01-01T00:30:00Z", "1969-12-31T23:30:00Z"}, 3600, 2},
        TimelineCase{"UnreadableTimeLeftOut", {"2026-12-15T10:00:00Z", "yesterday", ""}, 3600, 1}),
    [](const ::testing::TestParamInfo<TimelineCase>& testCase) { return std::string(testCase.param.what); });

TEST(RecordsReport, SpeedsInRoundBinsOverTheSpeedsThereAre) {
    std::vector<UnitRecord> units;
    for (double kib : {10.2, 10.9, 11.0, 11.4, 11.45}) units.push_back(Unit("p", "2026-12-15T10:00:00Z", ok, "", kib * 1024));
    // This unit and the two after it must stay out of the histogram: the 0 and the 20 would
    // stretch its range, and a NaN has no bin at all.
    units.push_back(Unit("p", "2026-12-15T10:00:00Z", failed, "", 0));  // sent nothing
    units.push_back(Unit("p", "2026-12-15T10:00:00Z", stopped, "", 20 * 1024));  // not counted
    units.push_back(Unit("p", "2026-12-15T10:00:00Z", ok, "", std::numeric_limits<double>::quiet_NaN()));
    const records::SpeedHistogram speeds = records::BuildReportData(units, kOptions).speeds;
    EXPECT_DOUBLE_EQ(speeds.binKiBps, 0.1);
    EXPECT_NEAR(speeds.fromKiBps, 10.2, 1e-9);
    // From 10.2 to 11.45 is 12.5 steps of 0.1, hence 13 bins. The last one starts at 11.4.
    ASSERT_EQ(speeds.counts.size(), 13u);
    int all = 0;
    for (int count : speeds.counts) all += count;
    EXPECT_EQ(all, 5);
    EXPECT_EQ(speeds.counts.back(), 2);  // 11.4 and 11.45

    // One speed only: a single bin.
    const records::SpeedHistogram one =
        records::BuildReportData({Unit("p", "2026-12-15T10:00:00Z", ok, "", 11.3 * 1024)}, kOptions).speeds;
    // The range is zero wide here, which must still give a bin to count the unit in.
    ASSERT_EQ(one.counts.size(), 1u);
    EXPECT_EQ(one.counts[0], 1);
    // A wild value keeps the bins within bounds.
    const records::SpeedHistogram wild = records::BuildReportData(
        {Unit("p", "2026-12-15T10:00:00Z", ok, "", 1e300), Unit("p", "2026-12-15T10:00:00Z", ok, "", 5)}, kOptions)
                                             .speeds;
    // At the usual width these two speeds would ask for a number of bins beyond any memory, so the
    // bins must grow wider instead.
    EXPECT_LE(wild.counts.size(), records::kMaxSpeedBins);
}

TEST(RecordsReport, StationsOfSeveralSources) {
    // Each Add brings the units of one source and the station to use for those that name none
    // themselves. The same device name at two stations stays two ports, as each station has its
    // own.
    records::ReportBuilder builder(kOptions);
    builder.Add({Unit("/dev/ttyUSB0", "2026-12-15T10:00:00Z", ok)}, "line-2");
    builder.Add({Unit("/dev/ttyUSB0", "2026-12-15T10:00:00Z", failed), Unit("/dev/ttyUSB0", "2026-12-15T09:00:00Z", ok)},
                "line-1");
    builder.Add({Unit("/dev/ttyUSB0", "2026-12-15T10:00:00Z", ok)}, "");  // a records file's units
    const ReportData data = builder.Finish();
    ASSERT_EQ(data.stations.size(), 3u);
    // Stations are sorted by name, not by the order they were added in; the bracket sorts before
    // the letters.
    EXPECT_EQ(data.stations[0].station, "(no station)");
    EXPECT_EQ(data.stations[1].station, "line-1");
    EXPECT_DOUBLE_EQ(data.stations[1].Yield(), 50.0);
    EXPECT_EQ(data.stations[2].station, "line-2");
    EXPECT_EQ(data.units, 4);
}

TEST(RecordsReportText, UtcSeconds) {
    EXPECT_EQ(records::UtcSeconds("1970-01-01T00:00:00Z"), 0);
    EXPECT_EQ(records::UtcSeconds("2026-12-15T15:19:38Z"), 1797347978);
    // The fraction is dropped, not rounded.
    EXPECT_EQ(records::UtcSeconds("2026-12-15T15:19:38.125Z"), 1797347978);
    // A date alone means its midnight.
    EXPECT_EQ(records::UtcSeconds("2000-02-29"), 951782400);
    EXPECT_EQ(records::UtcSeconds("1969-12-31T23:59:59Z"), -1);
    EXPECT_EQ(records::UtcSeconds("1600-03-01T00:00:00Z"), -11670912000);
    // 2026 is no leap year. The date is refused, not carried over to 1 March.
    EXPECT_EQ(records::UtcSeconds("2026-02-29T00:00:00Z"), std::nullopt);
    EXPECT_EQ(records::UtcSeconds("noon"), std::nullopt);
}

// A clock of 64-bit nanoseconds ends in 2262: a later time (a receiver's clock centuries
// off, a hand-edited file) is shown as invalid, not wrapped round to 1816.
TEST(RecordsReportText, TimesPastTheClocksEndAreInvalid) {
    struct Case {
        const char* when;
        const char* shown;
    };
    const Case cases[] = {
        {"2026-12-15T08:30:05Z", "2026-12-15 08:30 UTC"},
        {"2262-04-11T23:47:15Z", "2262-04-11 23:47 UTC"},  // the clock's last whole second
        {"2262-04-11T23:47:17Z", "invalid time"},
        {"2300-01-01T00:00:00Z", "invalid time"},
        {"9999-12-31T23:59:59Z", "invalid time"},
        {"1969-12-31T23:59:59Z", "1969-12-31 23:59 UTC"},  // before 1970: on Windows too
        {"1677-09-21T00:12:45Z", "1677-09-21 00:12 UTC"},
        {"1600-03-01T00:00:00Z", "invalid time"},
    };
    // Each of these times can be read, so the optional has a value; it is the display that refuses
    // those out of range. Seconds are cut off: 23:59:59 shows as 23:59.
    for (const Case& c : cases) EXPECT_EQ(records::DisplayTime(*records::UtcSeconds(c.when)), c.shown) << c.when;
}

// Written by arithmetic, not the C library (whose gmtime refuses times before 1970 on
// Windows): every day of the clock's range reads back as the seconds it was made of.
TEST(RecordsReportText, FormattedTimesReadBackOverTheClocksRange) {
    // The range is taken to whole days just inside both ends of the clock, so no time in the loop
    // may come out as invalid.
    const std::int64_t first = *records::UtcSeconds("1677-09-22T00:00:00Z");
    const std::int64_t last = *records::UtcSeconds("2262-04-10T00:00:00Z");
    // 13 days plus 1 hour, 1 minute and 1 second, so the loop meets changing months, hours,
    // minutes and seconds without trying each day.
    const std::int64_t step = 86400 * 13 + 3661;  // a day and hour that change from one to the next
    for (std::int64_t when = first; when <= last; when += step) {
        const std::string text = records::FormatUtcSeconds(when);
        // ASSERT ends the loop at the first mismatch, as one mistake in the arithmetic could
        // otherwise fail thousands of times.
        ASSERT_EQ(records::UtcSeconds(text), when) << text;
    }
    // One second before 1970 belongs to the day before, at its last second. Division that rounds
    // towards zero would get this wrong.
    EXPECT_EQ(records::FormatUtcSeconds(-1), "1969-12-31T23:59:59.000Z");
    EXPECT_EQ(records::FormatUtcSeconds(951782400), "2000-02-29T00:00:00.000Z");
    EXPECT_EQ(records::FormatUtcSeconds(*records::UtcSeconds("2300-01-01")), "invalid time");
}

TEST(RecordsReport, AUnitPastTheClocksEndIsLeftOutOfTheTimeAndCounted) {
    const std::vector<UnitRecord> units = {
        Unit("/dev/ttyUSB0", "2300-01-01T00:00:00Z", ok),
        Unit("/dev/ttyUSB0", "2026-12-15T10:40:00Z", ok),
        Unit("/dev/ttyUSB0", "2026-12-15T08:00:00Z", failed),
    };
    const ReportData data = records::BuildReportData(units, kOptions);
    EXPECT_EQ(data.units, 3);
    // The unit of 2300 still counts in the totals; it is left out of the time range and the chart
    // alone.
    EXPECT_EQ(data.invalidTimes, 1);
    EXPECT_EQ(data.lastEnd, *records::UtcSeconds("2026-12-15T10:40:00Z"));
    // Had the year 2300 entered the range, the spans would have to be far longer than an hour.
    EXPECT_EQ(data.timeline.binSeconds, 3600);
    const std::string page = records::HtmlReport(units, kOptions);
    ExpectSelfContained(page);
    EXPECT_NE(page.find("2026-12-15 08:00 \xE2\x80\x93 10:40<small id=\"invalid-times\">1 unit with an invalid "
                        "time, not in the time range or the chart</small>"),
              std::string::npos)
        << page;
    for (const char* wrapped : {"1816", "1970", "2300"}) EXPECT_EQ(page.find(wrapped), std::string::npos) << wrapped;

    // Only such units: no range at all, and still a page.
    const std::string alone = records::HtmlReport({Unit("p", "2300-01-01T00:00:00Z", ok)}, kOptions);
    ExpectSelfContained(alone);
    EXPECT_NE(alone.find("id=\"time-range\">\xE2\x80\x94<small id=\"invalid-times\">1 unit with"), std::string::npos);
    for (const char* wrapped : {"1816", "1970"}) EXPECT_EQ(alone.find(wrapped), std::string::npos) << wrapped;
}

TEST(RecordsReportText, NumbersAndNames) {
    EXPECT_EQ(records::GroupedNumber(0), "0");
    EXPECT_EQ(records::GroupedNumber(999), "999");
    EXPECT_EQ(records::GroupedNumber(1000), "1,000");
    EXPECT_EQ(records::GroupedNumber(1234567), "1,234,567");
    EXPECT_EQ(records::GroupedNumber(-1234), "-1,234");
    EXPECT_EQ(records::SvgNumber(12.345), "12.3");
    // What rounds to zero is written without a minus sign.
    EXPECT_EQ(records::SvgNumber(-0.04), "0");
    // 2.25 is exact in binary, so this is a true tie, and it goes away from zero; rounding ties to
    // even would give -2.2.
    EXPECT_EQ(records::SvgNumber(-2.25), "-2.3");
    EXPECT_EQ(records::SvgNumber(7), "7");
    EXPECT_EQ(records::ShortName("/dev/ttyUSB0", 20), "/dev/ttyUSB0");
    const std::string cut = records::ShortName("pci-0000:00:14.0-usb-0:2.1:1.0-port0", 16);
    // 16 characters in all: 5 from the front, the ellipsis as one, and 10 from the end, where port
    // names tend to differ.
    EXPECT_EQ(cut, "pci-0\xE2\x80\xA6:1.0-port0");
    // The limit counts characters, not bytes: six letters of two bytes each are cut to one, the
    // ellipsis and two.
    EXPECT_EQ(records::ShortName("\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6\xC3\xBC", 4),
              "\xC3\xA4\xE2\x80\xA6\xC3\xB6\xC3\xBC");  // whole characters only
}

}  // namespace
