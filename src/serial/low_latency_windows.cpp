// Low latency on Windows: nothing is changed. The FTDI driver keeps an adapter's latency
// timer in the registry (LatencyTimer under the device's parameters key), read when the
// port opens; only an administrator may write it, and the driver's own port settings
// dialog is the place for it. A program that upgrades as a normal user leaves it alone.
#include "serial/low_latency.h"

namespace VelmarToolSet {

LatencyTimerChange LowerLatencyTimer(const std::string&, const std::string&, int, std::string& warning) {
    warning.clear();
    return {};
}

void RestoreLatencyTimer(const LatencyTimerChange&) {}

}  // namespace VelmarToolSet
