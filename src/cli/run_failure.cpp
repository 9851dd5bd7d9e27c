/*
 * Tells people of the failure on stderr and scripts on stdout, then hands the exit code back so a
 * caller can return the call's result directly.
 */
#include "cli/run_failure.h"

#include <iostream>

#include "cli/command_registry.h"
#include "cli/json_events.h"

namespace cli {

int FailBeforeRun(const OutputOptions& printing, const std::string& error, int exitCode) {
    std::cerr << error << "\n";
    if (printing.json)
        std::cout << JsonEvents::EarlyFailureSummary(error, exitCode)
                  << std::endl;
    return exitCode;
}

}  // namespace cli
