#include "cli/output_options.h"

#include <CLI/CLI.hpp>

#include "cli/console.h"

namespace cli {

void OutputOptions::AddOptions(CLI::App& command, bool withQuiet) {
    CLI::Option* jsonOption =
        command.add_flag("--json", json, "Print one JSON object per event and line, then a summary object");
    if (withQuiet)
        command.add_flag("--quiet,-q", quiet, "Print only the summary and errors")->excludes(jsonOption);
}

OutputStyle OutputOptions::Style() const {
    if (json) return OutputStyle::Json;
    if (quiet) return OutputStyle::Quiet;
    return StandardOutputTakesControlSequences() ? OutputStyle::Live : OutputStyle::Lines;
}

}  // namespace cli
