// software-loader-cli upgrade [--port DEVICE]... [--baud RATE] [--auto-restart]
//                             [--timeout SECONDS] [--console] [--simulate N] FILE...
// Offers the images to every port at once and serves the receivers, as the main window's
// Start does. Exit 0 when every port finished its list, 1 when a port failed, could not
// be opened or timed out (or a file could not be loaded), 2 on bad usage. With
// --auto-restart it keeps upgrading receiver after receiver until SIGINT or SIGTERM, or
// until the --timeout, which then ends the run as a signal does.
#include <unistd.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/command_registry.h"
#include "cli/console_printer.h"
#include "cli/console_view.h"
#include "cli/port_setup.h"
#include "cli/progress_display.h"
#include "cli/run_deadline.h"
#include "cli/stop_signal.h"
#include "protocol/composite_line.h"
#include "protocol/line_manager.h"
#include "protocol/upgrade_line.h"
#include "session/add_upgrade_file.h"
#include "session/line_report_queue.h"
#include "session/upgrade_session.h"
#include "upgrade_data/upgrade_list.h"

using namespace VelmarToolSet;

namespace cli {
namespace {

struct UpgradeOptions {
    PortSetup ports;
    int baudRate = 115200;
    bool autoRestart = false;
    double timeoutSeconds = 0;  // 0: no time limit
    bool console = false;
    std::vector<std::string> files;
};

// Adds the files as the main window does; false after printing why one failed.
bool AddFiles(UpgradeList& list, const std::vector<std::string>& files) {
    for (const std::string& file : files) {
        const AddFileOutcome added = AddUpgradeFile(list, file);
        if (added.index != -1) continue;
        if (added.caption.empty())
            std::cerr << "Open Rs232 Error: no image in " << file << "\n";
        else
            std::cerr << added.caption << ": " << added.message << "\n";
        return false;
    }
    return true;
}

int RunUpgrade(const UpgradeOptions& options) {
    UpgradeList list;
    if (!AddFiles(list, options.files)) return kExitFailure;

    ReceiverOptions simulation;
    if (options.autoRestart) simulation.receivers = 1000;  // one receiver after the other
    auto receivers = options.ports.Install(simulation);
    UpgradeLineManager& manager = TheLineManager();
    if (manager.Count() == 0) {
        std::cerr << "No serial ports found\n";
        return kExitFailure;
    }

    const StopSignal stop;
    auto queue = std::make_shared<LineReportQueue>();
    ProgressDisplay display(std::cout, isatty(STDOUT_FILENO) != 0, PortLabels(manager));
    ConsoleView view(display, PortLabels(manager));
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
        }
        if (deadline.Passed() && !stop.Requested() && !options.autoRestart) session.TimeOutUnfinished();
        display.Flush();
        session.CloseAll([&] { queue->Take(report, std::chrono::milliseconds(10)); });
        if (console) console->Finish();
    }

    if (session.AnyFailed()) return kExitFailure;
    // With auto restart the run ends only on a signal: that is its normal end.
    return options.autoRestart || session.AllDone() ? kExitOk : kExitFailure;
}

const RegisterCommand registration([](CLI::App& app) -> std::function<int()> {
    auto options = std::make_shared<UpgradeOptions>();
    CLI::App* command = app.add_subcommand("upgrade", "Upgrade the receivers on every port with the given images");
    options->ports.AddOptions(*command);
    AddBaudRateOption(*command, options->baudRate);
    command->add_flag("--auto-restart", options->autoRestart,
                      "Upgrade the next receiver on a port once the last one went silent; run until Ctrl-C");
    command->add_option("--timeout", options->timeoutSeconds,
                        "Stop the ports not finished after SECONDS; they count as failed")
        ->type_name("SECONDS")
        ->check(CLI::PositiveNumber);
    command->add_flag("--console", options->console, "Print each port's console text, line by line");
    command->add_option("files", options->files, "Package files (.pck, .bin, .rs232) or a saved upgrade list")
        ->required();
    return [options] { return RunUpgrade(*options); };
});

}  // namespace
}  // namespace cli
