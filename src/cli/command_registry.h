#pragma once
// Each command of software-loader-cli lives in its own cli/cmd_*.cpp and registers
// itself here at static initialisation; main() adds them all to the parser.
#include <functional>
#include <memory>
#include <vector>

#include "cli/cli11_fwd.h"

namespace cli {

// Exit codes of the tool.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Adds a subcommand to `app` and returns the function that runs it once parsed.
using CommandSetup = std::function<std::function<int()>(CLI::App& app)>;

std::vector<CommandSetup>& Commands();

struct RegisterCommand {
    explicit RegisterCommand(CommandSetup setup) { Commands().push_back(std::move(setup)); }
};

}  // namespace cli
