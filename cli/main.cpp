/*
 * Runs the command-line tool: each registered setup adds its subcommand to the parser and returns
 * the function that carries it out, and the one whose subcommand was parsed is run. Commands must
 * have been filled before main loops over it. The exit code comes from the parser, from the
 * subcommand, or from a failed write to the standard output.
 */
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/command_registry.h"
#include "cli/console.h"
#include "platform/program_arguments.h"
#include "cli/standard_output.h"
#include "records/program_version.h"

namespace cli {
// The list is created at the first call, so code that adds to it before main does not depend on
// the order of static initialization.
std::vector<CommandSetup>& Commands() {
    static std::vector<CommandSetup> commands;
    return commands;
}
}  // namespace cli

namespace {

int WithStandardOutputChecked(int exitCode, cli::CheckedStandardOutput& output) {
    const std::string error = output.Finish();
    if (error.empty()) return exitCode;
    std::cerr << "software-loader-cli: cannot write the standard output: " << error << std::endl;
    // A failed write only replaces a success; a command's own error code is kept.
    return exitCode == cli::kExitOk ? cli::kExitFailure : exitCode;
}

}  // namespace

int main(int argc, char** argv) {
    cli::PrepareConsole();
    cli::CheckedStandardOutput output;
    CLI::App app{"software-loader-cli: upgrade and read back satellite receivers over serial ports"};
    app.require_subcommand(1);
    app.set_version_flag("--version", records::VersionText("software-loader-cli"));
    std::vector<std::pair<CLI::App*, std::function<int()>>> runners;
    for (auto& setup : cli::Commands()) {
        auto run = setup(app);
        // An empty filter lists all subcommands in the order they were added, so the last is the
        // one this setup just made. A setup therefore has to add exactly one.
        runners.emplace_back(app.get_subcommands({}).back(), std::move(run));
    }
    // The parser takes C strings; they point into `arguments`, which outlives the run.
    std::vector<std::string> arguments = platform::ProgramArguments(argc, argv);
    std::vector<char*> words;
    for (std::string& argument : arguments) words.push_back(argument.data());
    try {
        app.parse(static_cast<int>(words.size()), words.data());
    } catch (const CLI::ParseError& e) {
        // Help and version requests arrive here as exceptions too; exit prints their text and
        // returns 0 for them.
        int code = app.exit(e);
        return code == 0 ? cli::kExitOk : cli::kExitUsage;
    }
    for (auto& [sub, run] : runners) {
        if (sub->parsed()) return WithStandardOutputChecked(run(), output);
    }
    return cli::kExitUsage;
}
