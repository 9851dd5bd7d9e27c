#pragma once
// --json and --quiet, shared by the commands that drive ports (see ProgressDisplay for
// what each prints). They exclude each other.
#include "cli/cli11_fwd.h"
#include "cli/progress_display.h"

namespace cli {

struct OutputOptions {
    bool json = false;
    bool quiet = false;

    // --quiet only where `withQuiet` (ports has nothing to leave out).
    void AddOptions(CLI::App& command, bool withQuiet = true);
    // Json or Quiet when asked for; otherwise Live on a terminal that can draw the live
    // table, Lines on anything else.
    OutputStyle Style() const;
};

}  // namespace cli
