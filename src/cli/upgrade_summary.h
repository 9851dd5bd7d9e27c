#pragma once
// The table that software-loader-cli upgrade prints at its end: per port its label, the
// time its last receiver took, the average speed, how its units ended and the result.
#include <string>
#include <vector>

#include "session/upgrade_session.h"

namespace cli {

// "finished", "failed: <last status>", "timed out: <status before>" or "stopped: <last
// status>" (still working when the run ended).
std::string SummaryResult(const VelmarToolSet::PortSummary& port);

// How the port's units ended, e.g. "2 finished, 1 lost" (only the kinds that happened,
// in the order finished, failed, lost, timed out, stopped); "--" when none took part.
std::string UnitsText(const VelmarToolSet::UnitCounts& units);

// One line per port under a heading line, columns aligned, its result as SummaryResult
// says. `labels` and `ports` go by line index.
std::string UpgradeSummary(const std::vector<std::string>& labels, const std::vector<VelmarToolSet::PortSummary>& ports);

}  // namespace cli
