#pragma once
// A run of upgrade or read that fails before any port starts (a file that does not load,
// no serial ports, an output folder that takes no file): the error goes to standard error and, with --json, the summary object
// a run ends with follows on standard output, with no ports and the error, so that a
// script reading the events always gets its summary.
#include <string>

#include "cli/command_registry.h"
#include "cli/output_options.h"

namespace cli {

// Prints `error` as said above; returns `exitCode` (a failed run, or a usage error).
int FailBeforeRun(const OutputOptions& printing, const std::string& error, int exitCode = kExitFailure);

}  // namespace cli
