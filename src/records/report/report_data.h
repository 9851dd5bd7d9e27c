#pragma once
// What the records report shows, counted from the units in one pass: the line's totals,
// each station's and port's yield, units over time, the speed distribution and the most
// common failure texts. The page (html_report.h) only lays these out, so a report over a
// million units costs one pass over them and a page of fixed size.
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "records/port_yield.h"
#include "records/unit_record.h"

namespace records {

struct ReportOptions {
    std::string source;  // where the records came from: a file's path, or a server without its password
    std::string since;   // the --since the units were chosen by (canonical UTC); "" = all
};

// The station shown for units whose record names none (files of older programs): not the
// host that reads them, which may be another station of the line.
extern const char kNoStation[];

struct StationYield {
    std::string station;
    int units = 0;  // counted as ComputeYield counts them: stopped units are not
    int failures = 0;
    std::vector<PortYield> ports;  // by port name
    double Yield() const;
};

// Units that ended in one span of time.
struct TimeBin {
    std::int64_t start = 0;  // UTC seconds since 1970
    int ok = 0;
    int failed = 0;
    int stopped = 0;
};

struct Timeline {
    std::int64_t binSeconds = 3600;  // an hour, or more when the units span too many hours to show each
    std::vector<TimeBin> bins;       // every span from the first unit's to the last's, empty ones too
};

// Units by average speed, in bins of equal width over the speeds there are.
struct SpeedHistogram {
    double fromKiBps = 0;  // the first bin's lower edge
    double binKiBps = 0;
    std::vector<int> counts;  // counts[i]: units from fromKiBps + i * binKiBps KiB/s up to the next bin's edge
};

struct FailureCount {
    std::string text;
    int count = 0;
};

struct ReportData {
    ReportOptions options;
    std::int64_t firstStart = 0;  // UTC seconds; both 0 when no unit has a readable end time
    std::int64_t lastEnd = 0;
    int records = 0;  // every unit, stopped ones too
    int invalidTimes = 0;  // units whose end time does not read or is no time a clock holds (after 2262)
    int stopped = 0;
    int units = 0;  // counted units (not stopped)
    int failures = 0;
    std::vector<StationYield> stations;  // by name
    Timeline timeline;
    SpeedHistogram speeds;
    std::vector<FailureCount> topFailures;  // most common first, at most kTopFailures
    double Yield() const;
};

constexpr size_t kTopFailures = 10;
// Bars the timeline and the histogram are kept within, so that each stays readable.
constexpr size_t kMaxTimeBins = 96;
constexpr size_t kMaxSpeedBins = 24;

// Counts units as they come, one source (a records file, a server's answer) at a time.
// Of each unit it keeps only what the charts need (port, result, end time, speed), so the
// records themselves can go once added.
class ReportBuilder {
public:
    explicit ReportBuilder(ReportOptions options);

    // `newestFirst` as RecordStore::Query gives it (the order a port's last units are
    // read in). A unit whose record names no station counts as `unnamedStation`'s
    // (kNoStation when that is empty too: a records file's units).
    // A station's units come in one call, or in pages of one newest-first reading one
    // after the other: its ports' last units are the first of them.
    void Add(const std::vector<UnitRecord>& newestFirst, const std::string& unnamedStation);

    ReportData Finish() const;

private:
    ReportData totals_;  // the counts; the rest is made by Finish
    std::map<std::string, std::vector<UnitOutcome>> byStation_;
    std::vector<std::pair<std::int64_t, UnitResult>> ends_;  // (end time, result) of each unit with a readable end
    std::vector<double> speeds_;                             // KiB/s of each unit that sent data
    std::unordered_map<std::string, int> failureTexts_;
};

// The report of one source's units, those without a station counted as kNoStation's.
ReportData BuildReportData(const std::vector<UnitRecord>& newestFirst, const ReportOptions& options);

// What a failed unit's failure is called in the report: its status text, or the name of
// its result when it has none.
std::string FailureTextOf(const UnitRecord& record);

}  // namespace records
