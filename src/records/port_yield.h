#pragma once
// Yield per port: how many units each port did, how many failed, over its last N units
// and over all time, and whether its last three units all failed (a bad cable or a worn
// connector, most likely). The command-line tool and the window compute it the same way.
#include <string>
#include <vector>

#include "records/record_store.h"

namespace records {

constexpr int kDefaultYieldUnits = 50;
constexpr int kFailuresInARow = 3;

// Share of good units among `units`, in percent; 0 when there are none.
double YieldPercent(int units, int failures);

struct PortYield {
    std::string port;
    int units = 0;  // all time; a stopped unit is not counted (see IsFailure)
    int failures = 0;
    int recentUnits = 0;  // over the last N counted units
    int recentFailures = 0;
    bool failingInARow = false;  // the last kFailuresInARow counted units all failed

    // Share of good units in percent; 0 when there are none.
    double Yield() const;
    double RecentYield() const;
};

// `newestFirst` as RecordStore::QueryOutcomes gives it; one entry per port, in the order of
// the port lists (platform::PortNameLess).
std::vector<PortYield> ComputeYield(const std::vector<UnitOutcome>& newestFirst, int lastUnits);

// A yield as the programs show it: "97.1%".
std::string PercentText(double percent);
// The yield of `units` with `failures` as the tables show it: "97.1%", or "-" when no unit
// counts (a port with only stopped units has no yield, not 0.0%).
std::string YieldText(int units, int failures);

// The line's view: each outcome's port named "<station> <port>", so that the same port of
// two stations counts apart (an outcome without a station keeps its port's name).
void NamePortsByStation(std::vector<UnitOutcome>& outcomes);

// "<port>: 3 failures in a row — check the cable".
std::string FailuresInARowWarning(const std::string& port);

}  // namespace records
