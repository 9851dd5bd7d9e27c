// software-loader-cli upgrade [--port DEVICE]... [--baud RATE] [--auto-restart]
//                             [--timeout SECONDS] [--console] [--simulate N]
//                             [--json | --quiet] FILE...
// Offers the images to every port at once and serves the receivers, as the main window's
// Start does, showing each port's speed and time left, and ends with a summary: per
// port the time, the average speed and the result (what it prints off a terminal and
// with --json or --quiet: cli/progress_display.h). Exit 0 when every port finished its
// list, 1 when a port failed, could not be opened or timed out (or a file could not be
// loaded), 2 on bad usage. With
// --auto-restart it keeps upgrading receiver after receiver until SIGINT or SIGTERM, or
// until the --timeout, which then ends the run as a signal does. --simulate with --baud
// paces the simulated receivers at that rate, so that they show real speeds.
#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/command_registry.h"
#include "cli/console_view.h"
#include "cli/json_events.h"
#include "cli/progress_display.h"
#include "cli/run_failure.h"
#include "cli/run_records.h"
#include "cli/session_runner.h"
#include "cli/upgrade_summary.h"
#include "protocol/line_manager.h"
#include "serial/baud_rates.h"
#include "session/add_upgrade_file.h"
#include "session/line_report_queue.h"
#include "session/port_options.h"
#include "session/upgrade_session.h"
#include "sim/receiver_options.h"
#include "sim/demo_receiver.h"
#include "sim/simulated_line_manager.h"
#include "upgrade_data/upgrade_list.h"

using namespace VelmarToolSet;

namespace cli {
namespace {

struct UpgradeOptions {
    PortOptions ports;
    bool autoRestart = false;
    RunOptions run;
    std::vector<std::string> files;
};

// Adds the files as the main window does; "" when all loaded, else why one did not.
std::string AddFiles(UpgradeList& list, const std::vector<std::string>& files) {
    for (const std::string& file : files) {
        const AddFileOutcome added = AddUpgradeFile(list, file);
        if (added.index != -1) continue;
        if (added.caption.empty()) return "Open Rs232 Error: no image in " + file;
        return added.caption + ": " + added.message;
    }
    return "";
}

int RunUpgrade(const UpgradeOptions& options) {
    records::LineChoice recordsLine;
    if (const std::string error = ReadRunLine(options.run.records, recordsLine); !error.empty())
        return FailBeforeRun(options.run.printing, error, kExitUsage);
    UpgradeList list;
    if (const std::string error = AddFiles(list, options.files); !error.empty())
        return FailBeforeRun(options.run.printing, error);

    // 0 without --baud: full speed
    ReceiverOptions simulation = DemoReceiverOptions(options.ports.baudRate, static_cast<int>(list.Count()));
    if (options.autoRestart) simulation.receivers = kAutoRestartReceivers;
    const PortOptions& ports = options.ports;
    auto receivers = InstallPortLines(ports.simulate, ports.ports, ports.deviceRoot, simulation);
    if (TheLineManager().Count() == 0) return FailBeforeRun(options.run.printing, "No serial ports found");

    SessionRunner run(options.run, recordsLine);
    UpgradeSessionSettings settings;
    settings.explainOpenFailure = true;
    settings.announceOnlyWithoutAutoRestart = true;
    UpgradeSession session(run.View(), run.Lines(), list, run.Reports().EventPoster(),
                           [&options] { return options.autoRestart; }, settings);
    {
        LineEventForwarder forwarder([&session](int line, int code, int value) { session.OnLineEvent(line, code, value); });
        session.Start(options.ports.BaudRateOr(kDefaultBaudRate));
        // With auto restart only a signal or the --timeout ends the run.
        while (!run.StopRequested() && !(session.AllDone() && !options.autoRestart) && !run.TimeUp()) {
            run.Pump([&run](const LineReport& report) { run.Notify(report); });
            session.RefreshSpeeds();
        }
        if (run.TimeUp() && !run.StopRequested() && !options.autoRestart) session.TimeOutUnfinished();
        run.Display().Flush();
        run.BeginStopping();
        LineReport dropped;
        session.CloseAll([&run, &dropped] { run.Reports().Take(dropped, std::chrono::milliseconds(10)); });
        run.FinishConsole();
    }
    std::vector<PortSummary> summaries;
    for (int i = 0; i < run.Manager().Count(); ++i) summaries.push_back(session.Summary(i));
    // With auto restart the run ends only on a signal: that is its normal end.
    const int exitCode =
        !session.AnyFailed() && (options.autoRestart || session.AllDone()) ? kExitOk : kExitFailure;
    return run.End(exitCode, [&] {
        if (JsonEvents* json = run.Display().Json())
            json->UpgradeSummary(summaries, exitCode);
        else
            std::cout << (options.run.printing.quiet ? "" : "\n")
                      << UpgradeSummary(PortLabels(run.Manager()), summaries,
                                        SummaryOutgrowsTheTerminal(summaries.size()))
                      << UpgradeVerdict(summaries, exitCode == kExitOk, VerdictInColour()) << std::flush;
    });
}

const RegisterCommand registration([](CLI::App& app) -> std::function<int()> {
    auto options = std::make_shared<UpgradeOptions>();
    CLI::App* command = app.add_subcommand("upgrade", "Upgrade the receivers on every port with the given images");
    options->ports.AddOptions(*command);
    options->ports.AddDeviceRootOption(*command);
    options->ports.AddBaudOption(*command, std::to_string(kDefaultBaudRate));
    command->add_flag("--auto-restart", options->autoRestart,
                      "Upgrade the next receiver on a port once the last one went silent; run until Ctrl-C");
    options->run.AddOptions(*command, "Stop the ports not finished after SECONDS; they count as failed");
    command->add_option("files", options->files, "Package files (.pck, .bin, .rs232) or a saved upgrade list")
        ->required();
    return [options] { return RunUpgrade(*options); };
});

}  // namespace
}  // namespace cli
