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
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/command_registry.h"
#include "cli/console_view.h"
#include "cli/progress_display.h"
#include "cli/run_failure.h"
#include "cli/run_records.h"
#include "cli/session_runner.h"
#include "platform/atomic_file_write.h"
#include "protocol/line_manager.h"
#include "protocol/upgrade_line.h"
#include "serial/baud_rates.h"
#include "session/line_report_queue.h"
#include "session/port_options.h"
#include "session/read_back_session.h"
#include "sim/simulated_line_manager.h"
#include "sim/simulated_sender.h"

using namespace VelmarToolSet;

namespace cli {
namespace {

constexpr size_t kDemoProgramDataSize = 150000;

struct ReadOptions {
    PortOptions ports;
    std::string kind = "programs";
    std::string output;
    RunOptions run;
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
// True when every port's data was saved.
bool ReadEveryPort(const ReadOptions& options, SessionRunner& run) {
    ReadBackSession session(run.View(), run.Lines());
    session.RefuseFactoryDataWithoutMagic(true);  // a script is better served by a failure
    LineEventForwarder forwarder([&session](int line, int code, int value) { session.OnLineEvent(line, code, value); });

    const ReadKind kind = options.kind == "factory" ? ReadKind::FactoryDefault : ReadKind::Programs;
    session.Start(kind, options.ports.BaudRateOr(kDefaultBaudRate), run.Reports().EventPoster(),
                  run.Reports().StatusPoster());

    // A timed-out port is cancelled as Ctrl-C does (a read-back worker takes no line
    // commands; it ends at its next block); what it reports from then on is dropped.
    auto apply = [&](const LineReport& report) {
        if (report.line < 0 || report.line >= run.Manager().Count() || session.TimedOut(report.line)) return;
        if (report.code == 0)
            session.OnStatus(report.line, report.status);
        else
            run.Notify(report);  // console text into the log
    };
    bool timedOut = false;
    while (session.AnyRunning()) {
        if (run.StopRequested()) {
            run.BeginStopping();
            session.CancelAll();
        }
        if (!timedOut && run.TimeUp()) {
            timedOut = true;
            session.TimeOutUnfinished();
        }
        run.Pump(apply);
    }
    for (auto& line : run.Lines().Members()) line->JoinWorker();
    LineReport report;
    while (run.Reports().Take(report, std::chrono::milliseconds(0))) apply(report);
    run.FinishConsole();
    run.Display().Flush();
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
    if (const std::string error = ReadRunLine(options.run.records, recordsLine); !error.empty())
        return FailBeforeRun(options.run.printing, error, kExitUsage);
    const std::string folderProblem = OutputFolderProblem(options.output);
    if (!folderProblem.empty()) return FailBeforeRun(options.run.printing, folderProblem, kExitUsage);
    // --simulate reads from simulated senders; the devices leave no receivers to keep.
    std::vector<std::unique_ptr<SimulatedSender>> senders;
    if (options.ports.simulate > 0)
        senders = InstallSimulatedSenders(options.ports.simulate, options.ports.baudRate);
    else
        InstallPortLines(0, options.ports.ports, options.ports.deviceRoot);
    if (TheLineManager().Count() == 0) return FailBeforeRun(options.run.printing, "No serial ports found");

    SessionRunner run(options.run, recordsLine, options.output);
    const int exitCode = ReadEveryPort(options, run) ? kExitOk : kExitFailure;
    return run.End(exitCode, [&run, exitCode] { run.Display().ReadSummary(exitCode); });
}

const RegisterCommand registration([](CLI::App& app) -> std::function<int()> {
    auto options = std::make_shared<ReadOptions>();
    CLI::App* command =
        app.add_subcommand("read", "Read program data or factory default data back from the receiver on every port");
    command->add_option("--kind", options->kind, "What to read: programs (saved as a package) or factory (.ftc text)")
        ->check(CLI::IsMember({"programs", "factory"}))
        ->required();
    command->add_option("--output,-o", options->output,
                        "File to save to; with several ports the port number goes before the extension "
                        "(out.bin -> out-1.bin, out-2.bin)")
        ->required();
    options->ports.AddOptions(*command);
    options->ports.AddDeviceRootOption(*command);
    options->ports.AddBaudOption(*command, std::to_string(kDefaultBaudRate));
    options->run.AddOptions(*command, "Cancel the ports still reading after SECONDS; they count as failed");
    return [options] { return RunRead(*options); };
});

}  // namespace
}  // namespace cli
