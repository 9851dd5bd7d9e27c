// software-loader-cli upgrade [--port DEVICE]... [--baud RATE] [--auto-restart]
//                             [--timeout SECONDS] [--console] [--simulate N] FILE...
// Offers the images to every port at once and serves the receivers, as the main window's
// Start does. Exit 0 when every port finished its list, 1 when a port failed, could not
// be opened or timed out (or a file could not be loaded), 2 on bad usage. With
// --auto-restart it keeps upgrading receiver after receiver until SIGINT or SIGTERM, or
// until the --timeout, which then ends the run as a signal does.
#include <unistd.h>

#include <csignal>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/command_registry.h"
#include "cli/console_printer.h"
#include "cli/port_setup.h"
#include "cli/progress_display.h"
#include "cli/run_deadline.h"
#include "cli/upgrade_event_queue.h"
#include "cli/upgrade_run.h"
#include "protocol/line_manager.h"
#include "protocol/upgrade_line.h"
#include "upgrade_data/archive_error.h"
#include "upgrade_data/upgrade_list.h"

using namespace VelmarToolSet;

namespace cli {
namespace {

volatile std::sig_atomic_t stopRequested = 0;

void OnStopSignal(int) { stopRequested = 1; }

struct UpgradeOptions {
    PortSetup ports;
    int baudRate = 115200;
    bool autoRestart = false;
    double timeoutSeconds = 0;  // 0: no time limit
    bool console = false;
    std::vector<std::string> files;
};

// Adds one file as the main window does: a package is inserted into the list; anything
// else is read as a saved list, which replaces the list. False with `error` set on failure.
bool AddUpgradeFile(UpgradeList& list, const std::string& path, std::string& error) {
    std::string packageError;
    try {
        list.AddFile(path);
        return true;
    } catch (const std::exception& e) {
        packageError = e.what();
    }
    try {
        list.LoadArchiveFile(path);
        if (list.Count() > 0) return true;
        error = "Open Rs232 Error: no image in " + path;
    } catch (const std::exception& e) {
        error = path.find(".pck") != std::string::npos ? std::string("Load Package Error: ") + e.what()
                                                        : "Open Rs232 Error: " + packageError;
    }
    return false;
}

int RunUpgrade(const UpgradeOptions& options) {
    UpgradeList list;
    for (const std::string& file : options.files) {
        std::string error;
        if (!AddUpgradeFile(list, file, error)) {
            std::cerr << error << "\n";
            return kExitFailure;
        }
    }

    ReceiverOptions simulation;
    if (options.autoRestart) simulation.receivers = 1000;  // one receiver after the other
    auto receivers = options.ports.Install(simulation);
    if (TheLineManager().Count() == 0) {
        std::cerr << "No serial ports found\n";
        return kExitFailure;
    }

    stopRequested = 0;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    struct sigaction oldInt {}, oldTerm {};
    sigaction(SIGINT, &action, &oldInt);
    sigaction(SIGTERM, &action, &oldTerm);

    auto queue = std::make_shared<UpgradeEventQueue>();
    ProgressDisplay display(std::cout, isatty(STDOUT_FILENO) != 0, PortLabels(TheLineManager()));
    bool allDone = false;
    bool anyFailed = false;
    const RunDeadline deadline(options.timeoutSeconds);
    {
        UpgradeRun run(display, list, options.autoRestart, queue->Poster());
        std::unique_ptr<ConsolePrinter> console;
        if (options.console) console = std::make_unique<ConsolePrinter>(display, TheLineManager());
        run.Start(options.baudRate);
        QueuedLineEvent event{};
        while (!stopRequested && !(run.AllDone() && !options.autoRestart) && !deadline.Passed()) {
            if (queue->Take(event, deadline.Wait(std::chrono::milliseconds(100))))
                TheLineManager().LineInfo(event.line)->Notify(event.code, event.value);
            if (console) console->Poll();
        }
        if (deadline.Passed() && !stopRequested && !options.autoRestart) run.TimeOutUnfinished();
        display.Flush();
        allDone = run.AllDone();
        anyFailed = run.AnyFailed();
        run.CloseAll([&] { queue->Take(event, std::chrono::milliseconds(10)); });
        if (console) console->Finish();
    }
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);

    if (anyFailed) return kExitFailure;
    // With auto restart the run ends only on a signal: that is its normal end.
    return options.autoRestart || allDone ? kExitOk : kExitFailure;
}

const RegisterCommand registration([](CLI::App& app) -> std::function<int()> {
    auto options = std::make_shared<UpgradeOptions>();
    CLI::App* command = app.add_subcommand("upgrade", "Upgrade the receivers on every port with the given images");
    options->ports.AddOptions(*command);
    command->add_option("--baud", options->baudRate, "Baud rate (default 115200)")
        ->check(CLI::IsMember({110, 300, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200}));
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
