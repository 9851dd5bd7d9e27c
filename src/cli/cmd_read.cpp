// software-loader-cli read --kind programs|factory --output PATH [--port DEVICE]...
//                          [--baud RATE] [--timeout SECONDS] [--console] [--simulate N]
//                          [--json | --quiet]
// Reads program data or factory default data back from the receiver on every port at
// once, as the main window's "Read->" does, and saves each port's data as the window
// does: program data as a package, factory default data as the factory data text file.
// With several ports each file name gets the port's number before its extension
// (out.bin -> out-1.bin for COM1, out-2.bin for COM2). Ctrl-C cancels the reads, and so
// does --timeout for the ports still reading then. Unlike the window, factory data
// without the factory block's magic is refused: no file, and the port counts as failed.
// A save that fails (a full disk) fails its port and leaves any old file as it was.
// Exit 0 when every port's data was saved, 1 otherwise, 2 on bad usage, which includes
// an --output folder that takes no new file (found before any port is read).
// --simulate with --baud paces the simulated receivers at that rate. --quiet prints
// where each port's data was saved and the errors; --json ends with a summary object.
#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/command_registry.h"
#include "cli/console_printer.h"
#include "cli/console_view.h"
#include "cli/output_options.h"
#include "cli/port_setup.h"
#include "cli/progress_display.h"
#include "cli/run_deadline.h"
#include "cli/run_failure.h"
#include "cli/run_records.h"
#include "cli/timeout_option.h"
#include "protocol/composite_line.h"
#include "protocol/line_manager.h"
#include "protocol/upgrade_line.h"
#include "serial/baud_rates.h"
#include "session/line_report_queue.h"
#include "session/read_back_session.h"
#include "platform/stop_signals.h"
#include "sim/simulated_line_manager.h"
#include "sim/simulated_sender.h"
#include "platform/atomic_file_write.h"

using namespace VelmarToolSet;

namespace cli {
namespace {

constexpr size_t kDemoProgramDataSize = 150000;

struct ReadOptions {
    PortSetup ports;
    std::string kind = "programs";
    std::string output;
    int baudRate = kDefaultBaudRate;
    double timeoutSeconds = 0;  // 0: no time limit
    bool console = false;
    bool baudGiven = false;  // --baud on the command line: simulated receivers keep to it
    OutputOptions printing;
    RecordsOptions records;
};

std::vector<std::unique_ptr<SimulatedSender>> InstallSimulatedSenders(int count, int baudRate) {
    SenderOptions options;
    options.baudRate = baudRate;
    options.programData = MakeDemoProgramData(kDemoProgramDataSize);
    options.factoryData = MakeDemoFactoryBlock();
    std::vector<std::unique_ptr<SimulatedSender>> senders;
    std::vector<SimulatedPort> ports;
    for (int i = 0; i < count; ++i) {
        senders.push_back(std::make_unique<SimulatedSender>(options));
        senders.back()->Start();
        ports.push_back(PortOf(*senders.back()));
    }
    InstallSimulatedLines(ports);
    return senders;
}

// Starts a read-back on every line and serves the reports until every worker ended.
// True when every port's data was saved. `recordsWaiting` gets the summary's line on the
// units waiting for the records server.
bool ReadEveryPort(const ReadOptions& options, const records::LineChoice& recordsLine, ProgressDisplay& display,
                   ConsolePrinter* console, std::string& recordsWaiting) {
    UpgradeLineManager& manager = TheLineManager();
    ConsoleView consoleView(display, PortLabels(manager), options.output);
    RunRecords runRecords(options.records, recordsLine, display);
    RecordingView view(consoleView, runRecords);
    CompositeUpgradeLine group;
    for (int i = 0; i < manager.Count(); ++i) group.AddLine(manager.Line(i));
    ReadBackSession session(view, group);
    session.RefuseFactoryDataWithoutMagic(true);  // a script is better served by a failure
    LineEventForwarder forwarder([&session](int line, int code, int value) { session.OnLineEvent(line, code, value); });

    StopSignals stop;
    auto queue = std::make_shared<LineReportQueue>();
    const ReadKind kind = options.kind == "factory" ? ReadKind::FactoryDefault : ReadKind::Programs;
    session.Start(kind, options.baudRate, queue->EventPoster(), queue->StatusPoster());

    // A timed-out port is cancelled as Ctrl-C does (a read-back worker takes no line
    // commands; it ends at its next block); what it reports from then on is dropped.
    auto apply = [&](const LineReport& report) {
        if (report.line < 0 || report.line >= manager.Count() || session.TimedOut(report.line)) return;
        if (report.code == 0)
            session.OnStatus(report.line, report.status);
        else
            manager.LineInfo(report.line)->Notify(report.code, report.value);  // console text into the log
    };
    const RunDeadline deadline(options.timeoutSeconds);
    bool timeUp = false;
    LineReport report;
    while (session.AnyRunning()) {
        if (stop.Requested()) {
            stop.BeginStopping();
            session.CancelAll();
        }
        if (!timeUp && deadline.Passed()) {
            timeUp = true;
            session.TimeOutUnfinished();
        }
        if (queue->Take(report, timeUp ? std::chrono::milliseconds(100) : deadline.Wait(std::chrono::milliseconds(100))))
            apply(report);
        if (console) console->Poll();
    }
    for (auto& line : group.Members()) line->JoinWorker();
    while (queue->Take(report, std::chrono::milliseconds(0))) apply(report);
    if (console) console->Finish();
    display.Flush();
    recordsWaiting = runRecords.Finish();
    return session.AllSaved();
}

// A folder that takes no file would only show after every receiver has been read: why the
// output folder cannot be used, or nothing when it can.
std::string OutputFolderProblem(const std::string& output) {
    try {
        CheckFolderTakesNewFiles(output);
        return {};
    } catch (const FileFailure& failure) {
        return "--output " + output + ": cannot create a file in " + failure.Path() + ": " + failure.Reason();
    }
}

int RunRead(const ReadOptions& options) {
    records::LineChoice recordsLine;
    if (const std::string error = ReadRunLine(options.records, recordsLine); !error.empty())
        return FailBeforeRun(options.printing, error, kExitUsage);
    const std::string folderProblem = OutputFolderProblem(options.output);
    if (!folderProblem.empty()) return FailBeforeRun(options.printing, folderProblem, kExitUsage);
    std::vector<std::unique_ptr<SimulatedSender>> senders;
    std::vector<std::unique_ptr<SimulatedReceiver>> receivers;
    if (options.ports.simulate > 0)
        senders = InstallSimulatedSenders(options.ports.simulate, options.baudGiven ? options.baudRate : 0);
    else
        receivers = options.ports.Install();
    UpgradeLineManager& manager = TheLineManager();
    if (manager.Count() == 0) return FailBeforeRun(options.printing, "No serial ports found");

    ProgressDisplay display(std::cout, std::cerr, options.printing.Style(), PortDevices(manager));
    std::unique_ptr<ConsolePrinter> console;
    if (options.console) console = std::make_unique<ConsolePrinter>(display, manager);
    std::string recordsWaiting;
    const bool allSaved = ReadEveryPort(options, recordsLine, display, console.get(), recordsWaiting);
    console.reset();
    const int exitCode = allSaved ? kExitOk : kExitFailure;
    display.ReadSummary(exitCode);
    PrintRecordsWaiting(display, recordsWaiting);
    return exitCode;
}

const RegisterCommand registration([](CLI::App& app) -> std::function<int()> {
    auto options = std::make_shared<ReadOptions>();
    CLI::App* command =
        app.add_subcommand("read", "Read program data or factory default data back from the receiver on every port");
    command->add_option("--kind", options->kind, "What to read: programs (saved as a package) or factory (.ftc text)")
        ->check(CLI::IsMember({"programs", "factory"}))
        ->required();
    command->add_option("--output", options->output,
                        "File to save to; with several ports the port number goes before the extension "
                        "(out.bin -> out-1.bin, out-2.bin)")
        ->required();
    options->ports.AddOptions(*command);
    CLI::Option* baud = AddBaudRateOption(*command, options->baudRate);
    AddTimeoutOption(*command, options->timeoutSeconds,
                     "Cancel the ports still reading after SECONDS; they count as failed");
    command->add_flag("--console", options->console, "Print each port's console text, line by line");
    options->printing.AddOptions(*command);
    options->records.AddOptions(*command);
    return [options, baud] {
        options->baudGiven = baud->count() > 0;
        return RunRead(*options);
    };
});

}  // namespace
}  // namespace cli
