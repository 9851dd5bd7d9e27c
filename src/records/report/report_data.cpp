#include "records/report/report_data.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <unordered_map>
#include <utility>

#include "records/report/nice_step.h"
#include "records/utc_time.h"

namespace records {

namespace {

// Each station's units, newest first, as ComputeYield takes them.
std::vector<StationYield> StationYields(const std::map<std::string, std::vector<UnitOutcome>>& byStation) {
    std::vector<StationYield> stations;
    for (const auto& [station, outcomes] : byStation) {
        StationYield yield;
        yield.station = station;
        yield.ports = ComputeYield(outcomes, kDefaultYieldUnits);
        for (const PortYield& port : yield.ports) {
            yield.units += port.units;
            yield.failures += port.failures;
        }
        stations.push_back(std::move(yield));
    }
    return stations;
}

// Floor division, so that times before 1970 (a receiver's clock, a hand-made file) bin alike.
std::int64_t BinOf(std::int64_t when, std::int64_t span) {
    return when >= 0 ? when / span : -((-when + span - 1) / span);
}

// An hour, or the shortest of the longer spans that shows the whole time in at most
// kMaxTimeBins bars.
std::int64_t TimeBinSeconds(std::int64_t first, std::int64_t last) {
    constexpr std::int64_t hour = 3600, day = 24 * hour;
    const std::int64_t spans[] = {hour, 2 * hour, 3 * hour, 6 * hour, 12 * hour, day, 2 * day, 7 * day, 14 * day};
    const auto fits = [&](std::int64_t span) {
        return static_cast<size_t>(BinOf(last, span) - BinOf(first, span)) < kMaxTimeBins;
    };
    for (std::int64_t span : spans)
        if (fits(span)) return span;
    std::int64_t span = 28 * day;
    while (!fits(span)) span *= 2;
    return span;
}

// Bin starts are whole multiples of the span since 1970: whole hours, whole UTC days.
Timeline TimelineOf(const std::vector<std::pair<std::int64_t, UnitResult>>& ends) {
    Timeline timeline;
    if (ends.empty()) return timeline;
    const auto [lowest, highest] = std::minmax_element(ends.begin(), ends.end());
    const std::int64_t first = lowest->first, last = highest->first;
    timeline.binSeconds = TimeBinSeconds(first, last);
    const std::int64_t firstBin = BinOf(first, timeline.binSeconds);
    timeline.bins.resize(static_cast<size_t>(BinOf(last, timeline.binSeconds) - firstBin + 1));
    for (size_t i = 0; i < timeline.bins.size(); ++i)
        timeline.bins[i].start = (firstBin + static_cast<std::int64_t>(i)) * timeline.binSeconds;
    for (const auto& [when, result] : ends) {
        TimeBin& bin = timeline.bins[static_cast<size_t>(BinOf(when, timeline.binSeconds) - firstBin)];
        if (result == UnitResult::Stopped)
            ++bin.stopped;
        else if (IsFailure(result))
            ++bin.failed;
        else
            ++bin.ok;
    }
    return timeline;
}

SpeedHistogram HistogramOf(const std::vector<double>& kibPerSecond) {
    SpeedHistogram histogram;
    if (kibPerSecond.empty()) return histogram;
    const auto [slowest, fastest] = std::minmax_element(kibPerSecond.begin(), kibPerSecond.end());
    // Bins over the speeds there are (a line runs at about one speed), from a round edge.
    histogram.binKiBps = NiceStep(*fastest - *slowest, kMaxSpeedBins);
    // A speed on an edge is in the bin above it, also when the division comes out a hair
    // below a whole number (10.2 / 0.1 = 101.99999...).
    constexpr double kEdgeTolerance = 1e-9;
    histogram.fromKiBps = std::floor(*slowest / histogram.binKiBps + kEdgeTolerance) * histogram.binKiBps;
    const auto binOf = [&](double speed) {
        return static_cast<size_t>(
            std::max(0.0, (speed - histogram.fromKiBps) / histogram.binKiBps + kEdgeTolerance));
    };
    histogram.counts.assign(std::min(kMaxSpeedBins, binOf(*fastest) + 1), 0);
    for (double speed : kibPerSecond) ++histogram.counts[std::min(binOf(speed), histogram.counts.size() - 1)];
    return histogram;
}

std::vector<FailureCount> TopFailures(const std::unordered_map<std::string, int>& counts) {
    std::vector<FailureCount> all;
    all.reserve(counts.size());
    for (const auto& [text, count] : counts) all.push_back({text, count});
    const auto commonFirst = [](const FailureCount& a, const FailureCount& b) {
        return a.count != b.count ? a.count > b.count : a.text < b.text;
    };
    const size_t kept = std::min(kTopFailures, all.size());
    std::partial_sort(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(kept), all.end(), commonFirst);
    all.resize(kept);
    return all;
}

}  // namespace

const char kNoStation[] = "(no station)";

double StationYield::Yield() const { return YieldPercent(units, failures); }
double ReportData::Yield() const { return YieldPercent(units, failures); }

std::string FailureTextOf(const UnitRecord& record) {
    return record.statusText.empty() ? ResultName(record.result) : record.statusText;
}

ReportBuilder::ReportBuilder(ReportOptions options) {
    totals_.options = std::move(options);
    totals_.firstStart = std::numeric_limits<std::int64_t>::max();
    totals_.lastEnd = std::numeric_limits<std::int64_t>::min();
}

void ReportBuilder::Add(const std::vector<UnitRecord>& newestFirst, const std::string& unnamedStation) {
    for (const UnitRecord& record : newestFirst) {
        ++totals_.records;
        const std::string& station = record.station;
        const std::string& shown = !station.empty() ? station : !unnamedStation.empty() ? unnamedStation : kNoStation;
        byStation_[shown].push_back({record.PortName(), record.result});

        // A time that does not read (a file another tool wrote) or that no clock holds (a
        // receiver's clock centuries off) leaves the unit out of the timeline and the time
        // range only.
        const auto end = UtcSeconds(record.endTime);
        if (end && ClockHolds(*end)) {
            ends_.emplace_back(*end, record.result);
            totals_.lastEnd = std::max(totals_.lastEnd, *end);
            totals_.firstStart = std::min(totals_.firstStart, *end);
            const auto start = UtcSeconds(record.startTime);
            if (start && ClockHolds(*start)) totals_.firstStart = std::min(totals_.firstStart, *start);
        } else {
            ++totals_.invalidTimes;
        }
        if (record.result == UnitResult::Stopped) {
            ++totals_.stopped;
            continue;
        }
        ++totals_.units;
        if (IsFailure(record.result)) {
            ++totals_.failures;
            ++failureTexts_[FailureTextOf(record)];
        }
        if (std::isfinite(record.averageSpeed) && record.averageSpeed > 0)
            speeds_.push_back(record.averageSpeed / 1024.0);
    }
}

ReportData ReportBuilder::Finish() const {
    ReportData data = totals_;
    if (ends_.empty()) data.firstStart = data.lastEnd = 0;
    data.stations = StationYields(byStation_);
    data.timeline = TimelineOf(ends_);
    data.speeds = HistogramOf(speeds_);
    data.topFailures = TopFailures(failureTexts_);
    return data;
}

ReportData BuildReportData(const std::vector<UnitRecord>& newestFirst, const ReportOptions& options) {
    ReportBuilder builder(options);
    builder.Add(newestFirst, "");
    return builder.Finish();
}

}  // namespace records
