#pragma once
// --timeout SECONDS of the commands that drive lines. SECONDS is a decimal number above 0
// ("90", "0.5", "1e3"); one too big for a double is simply a very long time. NaN,
// infinity, 0, negative numbers and anything else are usage errors: "must be a number
// of seconds > 0".
#include <string>

#include "cli/cli11_fwd.h"

namespace cli {

// `seconds` stays 0 (no time limit) unless the option is given.
CLI::Option* AddTimeoutOption(CLI::App& command, double& seconds, const std::string& description);

// SECONDS as the option takes it; false for anything it refuses.
bool ParseSeconds(const std::string& text, double& seconds);

}  // namespace cli
