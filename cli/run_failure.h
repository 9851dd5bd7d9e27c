#pragma once
// A run of upgrade or read that fails before any port starts (a file that does not load,
// no serial ports): the error goes to standard error and, with --json, the summary object
// a run ends with follows on standard output, with no ports and the error, so that a
// script reading the events always gets its summary.
#include <string>

#include "cli/output_options.h"

namespace cli {

// Prints `error` as said above; returns the exit code of a failed run.
int FailBeforeRun(const OutputOptions& printing, const std::string& error);

}  // namespace cli
