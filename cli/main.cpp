#include <iostream>
#include <utility>

#include <CLI/CLI.hpp>

#include "cli/command_registry.h"
#include "records/program_version.h"

namespace cli {
std::vector<CommandSetup>& Commands() {
    static std::vector<CommandSetup> commands;
    return commands;
}
}  // namespace cli

int main(int argc, char** argv) {
    CLI::App app{"software-loader-cli: upgrade and read back satellite receivers over serial ports"};
    app.require_subcommand(1);
    app.set_version_flag("--version", records::VersionText("software-loader-cli"));
    std::vector<std::pair<CLI::App*, std::function<int()>>> runners;
    for (auto& setup : cli::Commands()) {
        auto run = setup(app);
        runners.emplace_back(app.get_subcommands({}).back(), std::move(run));
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        int code = app.exit(e);
        return code == 0 ? cli::kExitOk : cli::kExitUsage;
    }
    for (auto& [sub, run] : runners) {
        if (sub->parsed()) return run();
    }
    return cli::kExitUsage;
}
