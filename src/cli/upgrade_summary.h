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
// says. `labels` and `ports` go by line index; with `unfinishedLast` the ports that did not
// finish come after the others (in their order), so that on a terminal with fewer lines than
// ports they are the ones left on the screen.
std::string UpgradeSummary(const std::vector<std::string>& labels, const std::vector<VelmarToolSet::PortSummary>& ports,
                           bool unfinishedLast = false);

// Whether the summary of `ports` ports scrolls off standard output's terminal (the heading,
// the rows, the verdict and the blank line before them): then its unfinished ports go last.
bool SummaryOutgrowsTheTerminal(size_t ports);

// The run's verdict under the summary, every port's units added up: "62 finished, 1 failed,
// 1 timed out — FAILED", or "... — PASSED" when the run succeeded (its exit code is 0). With
// `colour` the verdict word is red or green.
std::string UpgradeVerdict(const std::vector<VelmarToolSet::PortSummary>& ports, bool passed, bool colour);

// Whether the verdict may be coloured: standard output is a terminal that takes control
// sequences, and NO_COLOR (no-color.org) is not set.
bool VerdictInColour();

}  // namespace cli
