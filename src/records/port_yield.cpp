/*
 * Turns a list of unit outcomes into one yield summary per port and formats the figures.
 * ComputeYield does it in a single pass that relies on newest-first order, both for the recent
 * window and for the run of failures.
 */
#include "records/port_yield.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "platform/port_name_order.h"

namespace records {

double YieldPercent(int units, int failures) { return units == 0 ? 0.0 : 100.0 * (units - failures) / units; }

double PortYield::Yield() const { return YieldPercent(units, failures); }
double PortYield::RecentYield() const { return YieldPercent(recentUnits, recentFailures); }

std::vector<PortYield> ComputeYield(const std::vector<UnitOutcome>& newestFirst, int lastUnits) {
    std::map<std::string, PortYield> ports;
    std::map<std::string, int> streak;  // failures in a row from the newest unit; -1 once broken
    for (const UnitOutcome& unit : newestFirst) {
        PortYield& yield = ports[unit.port];
        yield.port = unit.port;
        // The port's entry exists by now, so a port with only stopped units is still listed, with
        // zeros. A stopped unit neither lengthens nor breaks a run of failures.
        if (unit.result == UnitResult::Stopped) continue;
        const bool failed = IsFailure(unit.result);
        ++yield.units;
        if (failed) ++yield.failures;
        if (yield.recentUnits < lastUnits) {
            ++yield.recentUnits;
            if (failed) ++yield.recentFailures;
        }
        int& run = streak[unit.port];
        // From the newest, failed, failed, good, failed gives 1, 2, -1, -1: older failures cannot
        // restart a broken run. Three failures first set the flag, and an older good unit does not
        // clear it.
        if (run >= 0) run = failed ? run + 1 : -1;
        if (run >= kFailuresInARow) yield.failingInARow = true;
    }
    std::vector<PortYield> result;
    for (auto& entry : ports) result.push_back(std::move(entry.second));
    // The order of the port lists: ttyUSB2 before ttyUSB10.
    std::sort(result.begin(), result.end(),
              [](const PortYield& a, const PortYield& b) { return platform::PortNameLess(a.port, b.port); });
    return result;
}

std::string PercentText(double percent) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%", percent);
    return text;
}

std::string YieldText(int units, int failures) {
    return units == 0 ? "-" : PercentText(YieldPercent(units, failures));
}

std::string FailuresInARowWarning(const std::string& port) {
    return port + ": " + std::to_string(kFailuresInARow) + " failures in a row \xE2\x80\x94 check the cable";
}

// Call it before ComputeYield, which groups by the port text, and once only: a second call would
// put the station in front again.
void NamePortsByStation(std::vector<UnitOutcome>& outcomes) {
    for (UnitOutcome& outcome : outcomes)
        if (!outcome.station.empty()) outcome.port = outcome.station + " " + outcome.port;
}

}  // namespace records
