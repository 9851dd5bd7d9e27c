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
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/command_registry.h"
#include "cli/console_printer.h"
#include "cli/console_view.h"
#include "cli/json_events.h"
#include "cli/output_options.h"
#include "cli/port_setup.h"
#include "cli/progress_display.h"
#include "cli/run_deadline.h"
#include "cli/run_failure.h"
#include "cli/run_records.h"
#include "cli/timeout_option.h"
#include "cli/upgrade_summary.h"
#include "protocol/composite_line.h"
#include "protocol/line_manager.h"
#include "protocol/upgrade_line.h"
#include "serial/baud_rates.h"
#include "session/add_upgrade_file.h"
#include "session/line_report_queue.h"
#include "platform/stop_signals.h"
#include "session/upgrade_session.h"
#include "upgrade_data/upgrade_list.h"

using namespace VelmarToolSet;

namespace cli {
namespace {

struct UpgradeOptions {
    PortSetup ports;
    int baudRate = kDefaultBaudRate;
    bool autoRestart = false;
    double timeoutSeconds = 0;  // 0: no time limit
    bool console = false;
    bool baudGiven = false;  // --baud on the command line: simulated receivers keep to it
    OutputOptions printing;
    std::vector<std::string> files;
    RecordsOptions records;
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
    if (const std::string error = ReadRunLine(options.records, recordsLine); !error.empty())
        return FailBeforeRun(options.printing, error, kExitUsage);
    UpgradeList list;
    if (const std::string error = AddFiles(list, options.files); !error.empty())
        return FailBeforeRun(options.printing, error);

    ReceiverOptions simulation;
    if (options.autoRestart) simulation.receivers = 1000;  // one receiver after the other
    if (options.baudGiven) simulation.baudRate = options.baudRate;
    auto receivers = options.ports.Install(simulation);
    UpgradeLineManager& manager = TheLineManager();
    if (manager.Count() == 0) return FailBeforeRun(options.printing, "No serial ports found");

    StopSignals stop;
    auto queue = std::make_shared<LineReportQueue>();
    ProgressDisplay display(std::cout, std::cerr, options.printing.Style(), PortDevices(manager));
    ConsoleView consoleView(display, PortLabels(manager));
    RunRecords runRecords(options.records, recordsLine, display);
    RecordingView view(consoleView, runRecords);
    CompositeUpgradeLine group;
    for (int i = 0; i < manager.Count(); ++i) group.AddLine(manager.Line(i));
    UpgradeSessionSettings settings;
    settings.explainOpenFailure = true;
    settings.announceOnlyWithoutAutoRestart = true;
    UpgradeSession session(view, group, list, queue->EventPoster(), [&options] { return options.autoRestart; },
                           settings);
    const RunDeadline deadline(options.timeoutSeconds);
    {
        LineEventForwarder forwarder([&session](int line, int code, int value) { session.OnLineEvent(line, code, value); });
        std::unique_ptr<ConsolePrinter> console;
        if (options.console) console = std::make_unique<ConsolePrinter>(display, manager);
        session.Start(options.baudRate);
        LineReport report;
        while (!stop.Requested() && !(session.AllDone() && !options.autoRestart) && !deadline.Passed()) {
            if (queue->Take(report, deadline.Wait(std::chrono::milliseconds(100))))
                manager.LineInfo(report.line)->Notify(report.code, report.value);
            if (console) console->Poll();
            session.RefreshSpeeds();
        }
        if (deadline.Passed() && !stop.Requested() && !options.autoRestart) session.TimeOutUnfinished();
        display.Flush();
        stop.BeginStopping();
        session.CloseAll([&] { queue->Take(report, std::chrono::milliseconds(10)); });
        if (console) console->Finish();
    }
    std::vector<PortSummary> summaries;
    for (int i = 0; i < manager.Count(); ++i) summaries.push_back(session.Summary(i));
    // With auto restart the run ends only on a signal: that is its normal end.
    const int exitCode =
        !session.AnyFailed() && (options.autoRestart || session.AllDone()) ? kExitOk : kExitFailure;
    const std::string recordsWaiting = runRecords.Finish();
    if (JsonEvents* json = display.Json())
        json->UpgradeSummary(summaries, exitCode);
    else
        std::cout << (options.printing.quiet ? "" : "\n") << UpgradeSummary(PortLabels(manager), summaries) << std::flush;
    PrintRecordsWaiting(display, recordsWaiting);
    return exitCode;
}

const RegisterCommand registration([](CLI::App& app) -> std::function<int()> {
    auto options = std::make_shared<UpgradeOptions>();
    CLI::App* command = app.add_subcommand("upgrade", "Upgrade the receivers on every port with the given images");
    options->ports.AddOptions(*command);
    CLI::Option* baud = AddBaudRateOption(*command, options->baudRate);
    command->add_flag("--auto-restart", options->autoRestart,
                      "Upgrade the next receiver on a port once the last one went silent; run until Ctrl-C");
    AddTimeoutOption(*command, options->timeoutSeconds,
                     "Stop the ports not finished after SECONDS; they count as failed");
    command->add_flag("--console", options->console, "Print each port's console text, line by line");
    options->printing.AddOptions(*command);
    options->records.AddOptions(*command);
    command->add_option("files", options->files, "Package files (.pck, .bin, .rs232) or a saved upgrade list")
        ->required();
    return [options, baud] {
        options->baudGiven = baud->count() > 0;
        return RunUpgrade(*options);
    };
});

}  // namespace
}  // namespace cli
