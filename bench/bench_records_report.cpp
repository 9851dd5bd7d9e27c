// Prints how long the records report takes: counting 100,000 and 1,000,000 units (added
// in batches of 100,000, as a reader hands them over) and writing the page. The page's
// size does not grow with the units. Figures only; nothing is asserted.
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "records/report/html_report.h"
#include "records/report/report_data.h"
#include "records/utc_time.h"
#include "support/start_benchmark.h"
#include "support/time_limit.h"

namespace {

constexpr size_t kBatch = 100000;

// A batch of units on 64 ports, one a second (1,000,000 span about 12 days), 3 % failed with one of
// 40 texts; `first` numbers the first unit.
std::vector<records::UnitRecord> Batch(size_t first) {
    std::vector<records::UnitRecord> units(kBatch);
    const std::int64_t start = 1797292800;  // 2026-12-15T00:00:00Z
    for (size_t i = 0; i < kBatch; ++i) {
        const size_t n = first + i;
        records::UnitRecord& unit = units[i];
        unit.portDevice = "/dev/ttyUSB" + std::to_string(n % 64);
        const std::int64_t end = start + static_cast<std::int64_t>(n);  // one unit a second
        unit.startTime = unit.endTime =
            records::FormatUtc(std::chrono::system_clock::from_time_t(static_cast<std::time_t>(end)));
        const bool failed = n % 33 == 0;
        unit.result = failed ? records::UnitResult::Failed : records::UnitResult::Ok;
        unit.statusText = failed ? "Upgrade failed: reason " + std::to_string(n % 40) : "Upgrade finished";
        unit.averageSpeed = 11000.0 + static_cast<double>(n % 997);
    }
    return units;
}

double Seconds(bench::Clock::duration took) { return std::chrono::duration<double>(took).count(); }

void Measure(size_t units) {
    const bench::Deadline deadline(bench::TimeLimit(std::chrono::duration<double>(static_cast<double>(units) * 1e-6)));
    records::ReportBuilder builder({"bench", ""});
    bench::Clock::duration counting{};
    for (size_t first = 0; first < units; first += kBatch) {
        const std::vector<records::UnitRecord> batch = Batch(first);  // made outside the measured time
        const auto started = bench::Clock::now();
        builder.Add(batch, "station-" + std::to_string(first / kBatch + 1));  // a station per batch
        counting += bench::Clock::now() - started;
        if (deadline.Passed()) {
            bench::PrintDidNotFinish("report of " + std::to_string(units) + " units", deadline.Limit());
            return;
        }
    }
    const auto started = bench::Clock::now();
    const records::ReportData data = builder.Finish();
    std::ostringstream page;
    records::WriteHtmlReport(page, data);
    const auto writing = bench::Clock::now() - started;
    std::printf("%9zu units: counting %6.3f s (%5.2f M units/s), the rest and the page %6.3f s, page %6.1f KiB\n",
                units, Seconds(counting), static_cast<double>(units) / Seconds(counting) / 1e6, Seconds(writing),
                static_cast<double>(page.str().size()) / 1024.0);
}

}  // namespace

int main() {
    bench::StartBenchmark();
    Measure(100000);
    Measure(1000000);
    return 0;
}
