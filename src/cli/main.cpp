#include <algorithm>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/command_registry.h"
#include "cli/console.h"
#include "cli/json_events.h"
#include "cli/output_options.h"
#include "cli/run_failure.h"
#include "cli/standard_output.h"
#include "cli/unknown_command.h"
#include "platform/open_files_limit.h"
#include "platform/program_arguments.h"
#include "platform/program_version.h"

namespace cli {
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
    return exitCode == cli::kExitOk ? cli::kExitFailure : exitCode;
}

// Whether the command given was asked for --json.
bool JsonAsked(const CLI::App& app) {
    for (const CLI::App* command : app.get_subcommands()) {
        const CLI::Option* json = command->get_option_no_throw("--json");
        if (json != nullptr && json->count() > 0) return true;
    }
    return false;
}

// What went wrong, on one line of standard error (and, with --json, in the summary a
// script waits for), whatever the command was doing.
int FailAtTheEdge(const CLI::App& app, const std::string& error) {
    cli::OutputOptions printing;
    printing.json = JsonAsked(app);
    return cli::FailBeforeRun(printing, "software-loader-cli: " + cli::WithoutLineEnds(error));
}

// The first word that is no option names the command (the tool's own options take no
// value); "" when it is a command the tool knows, else what to tell the operator.
std::string UnknownCommandError(const CLI::App& app, const std::vector<std::string>& arguments) {
    const auto word = std::find_if(arguments.begin() + 1, arguments.end(),
                                   [](const std::string& argument) { return argument.rfind('-', 0) != 0; });
    if (word == arguments.end()) return "";
    std::vector<std::string> commands;
    for (const CLI::App* command : app.get_subcommands({})) {
        if (command->check_name(*word)) return "";
        commands.push_back(command->get_name());
    }
    return cli::UnknownCommandText(*word, commands);
}

int ParseAndRun(CLI::App& app, int argc, char** argv, cli::CheckedStandardOutput& output) {
    app.require_subcommand(1);
    app.set_version_flag("--version", platform::VersionText("software-loader-cli"));
    std::vector<std::pair<CLI::App*, std::function<int()>>> runners;
    for (auto& setup : cli::Commands()) {
        auto run = setup(app);
        runners.emplace_back(app.get_subcommands({}).back(), std::move(run));
    }
    // The parser takes C strings; they point into `arguments`, which outlives the run.
    std::vector<std::string> arguments = platform::ProgramArguments(argc, argv);
    if (arguments.empty()) arguments.emplace_back("software-loader-cli");
    if (const std::string unknown = UnknownCommandError(app, arguments); !unknown.empty()) {
        std::cerr << "software-loader-cli: " << unknown << "\n";
        return cli::kExitUsage;
    }
    std::vector<char*> words;
    for (std::string& argument : arguments) words.push_back(argument.data());
    try {
        app.parse(static_cast<int>(words.size()), words.data());
    } catch (const CLI::ParseError& e) {
        int code = app.exit(e);
        return code == 0 ? cli::kExitOk : cli::kExitUsage;
    }
    for (auto& [sub, run] : runners) {
        if (sub->parsed()) return WithStandardOutputChecked(run(), output);
    }
    return cli::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    cli::PrepareConsole();
    platform::RaiseOpenFilesLimit();
    cli::CheckedStandardOutput output;
    CLI::App app{"software-loader-cli: upgrade and read back satellite receivers over serial ports"};
    try {
        return ParseAndRun(app, argc, argv, output);
    } catch (const std::exception& e) {
        return WithStandardOutputChecked(FailAtTheEdge(app, e.what()), output);
    } catch (...) {
        return WithStandardOutputChecked(FailAtTheEdge(app, "unexpected error"), output);
    }
}
