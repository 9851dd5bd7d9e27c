// software-loader-cli read --kind programs|factory --output PATH [--port DEVICE]...
//                          [--baud RATE] [--timeout SECONDS] [--console] [--simulate N]
// Reads program data or factory default data back from the receiver on every port at
// once, as the main window's "Read->" does, and saves each port's data as the window
// does: program data as a package, factory default data as the factory data text file.
// With several ports each file name gets the port's number before its extension
// (out.bin -> out-1.bin for COM1, out-2.bin for COM2). Ctrl-C cancels the reads, and so
// does --timeout for the ports still reading then. Unlike the window, factory data
// without the factory block's magic is refused: no file, and the port counts as failed.
// Exit 0 when every port's data was saved, 1 otherwise, 2 on bad usage.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <exception>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cli/command_registry.h"
#include "cli/console_printer.h"
#include "cli/port_setup.h"
#include "cli/progress_display.h"
#include "cli/run_deadline.h"
#include "export/read_back_file.h"
#include "protocol/composite_line.h"
#include "protocol/line_manager.h"
#include "protocol/line_status.h"
#include "protocol/read_back_job.h"
#include "protocol/upgrade_line.h"
#include "serial/pccom_line_manager.h"
#include "sim/simulated_sender.h"

using namespace VelmarToolSet;

namespace cli {
namespace {

volatile std::sig_atomic_t cancelRequested = 0;

void OnCancelSignal(int) { cancelRequested = 1; }

constexpr size_t kDemoProgramDataSize = 150000;

struct ReadOptions {
    PortSetup ports;
    std::string kind = "programs";
    std::string output;
    int baudRate = 115200;
    double timeoutSeconds = 0;  // 0: no time limit
    bool console = false;
};

// What the read-back workers hand over, events and status texts alike, taken on the
// main thread in the order they were posted.
struct WorkerReport {
    int line;
    int code;  // 0 for a status text
    int value;
    std::string status;
};

class WorkerReports : public std::enable_shared_from_this<WorkerReports> {
public:
    NotificationCallback EventPoster() {
        auto self = shared_from_this();
        return [self](int line, int code, int value) { self->Post({line, code, value, {}}); };
    }
    std::function<void(int, const std::string&)> StatusPoster() {
        auto self = shared_from_this();
        return [self](int line, const std::string& text) { self->Post({line, 0, 0, text}); };
    }
    bool Take(WorkerReport& report, std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!posted_.wait_for(lock, timeout, [this] { return !reports_.empty(); })) return false;
        report = std::move(reports_.front());
        reports_.pop_front();
        return true;
    }

private:
    void Post(WorkerReport report) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            reports_.push_back(std::move(report));
        }
        posted_.notify_one();
    }
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<WorkerReport> reports_;
};

// out.bin -> out-2.bin for line 1 when several ports read; the name alone otherwise.
std::string OutputPathFor(const std::string& output, int line, int lineCount) {
    if (lineCount <= 1) return output;
    const std::string number = "-" + std::to_string(line + 1);
    const size_t slash = output.rfind('/');
    const size_t dot = output.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1)
        return output + number;
    return output.substr(0, dot) + number + output.substr(dot);
}

std::vector<std::unique_ptr<SimulatedSender>> InstallSimulatedSenders(int count) {
    SenderOptions options;
    options.programData = MakeDemoProgramData(kDemoProgramDataSize);
    options.factoryData = MakeDemoFactoryBlock();
    std::vector<std::unique_ptr<SimulatedSender>> senders;
    std::vector<std::string> devices;
    for (int i = 0; i < count; ++i) {
        senders.push_back(std::make_unique<SimulatedSender>(options));
        senders.back()->Start();
        devices.push_back(senders.back()->DevicePath());
    }
    InstallLineManager(std::make_shared<PCCOMLineManager>(devices));
    return senders;
}

class ReadSession {
public:
    // `console` (may be null) prints the ports' console text.
    ReadSession(const ReadOptions& options, ProgressDisplay& display, std::vector<std::string> portLabels,
                ConsolePrinter* console)
        : options_(options),
          display_(display),
          labels_(std::move(portLabels)),
          console_(console),
          lineCount_(static_cast<int>(labels_.size())),
          saved_(labels_.size(), false),
          timedOut_(labels_.size(), false) {}

    // Starts a read-back on every line and serves the reports until every worker ended.
    void Run() {
        const ReadKind kind = options_.kind == "factory" ? ReadKind::FactoryDefault : ReadKind::Programs;
        auto reports = std::make_shared<WorkerReports>();
        for (int i = 0; i < lineCount_; ++i) {
            group_.AddLine(TheLineManager().Line(i));
            jobs_.push_back(std::make_shared<ReadBackJob>());
            jobs_.back()->kind = kind;
            jobs_.back()->onStatus = reports->StatusPoster();
        }
        group_.SetBaudRate(options_.baudRate);
        group_.StartRead(reports->EventPoster(), jobs_);

        const RunDeadline deadline(options_.timeoutSeconds);
        bool timeUp = false;
        WorkerReport report;
        while (AnyWorkerRunning()) {
            if (cancelRequested) CancelAll();
            if (!timeUp && deadline.Passed()) {
                timeUp = true;
                TimeOutUnfinished();
            }
            if (reports->Take(report, timeUp ? std::chrono::milliseconds(100)
                                             : deadline.Wait(std::chrono::milliseconds(100))))
                Apply(report);
            if (console_) console_->Poll();
        }
        for (auto& line : group_.Members()) line->JoinWorker();
        while (reports->Take(report, std::chrono::milliseconds(0))) Apply(report);
        if (console_) console_->Finish();
        display_.Flush();
    }

    bool AllSaved() const {
        for (bool saved : saved_)
            if (!saved) return false;
        return true;
    }

private:
    // A worker holds its job until its thread ends.
    bool AnyWorkerRunning() const {
        for (const auto& job : jobs_)
            if (job.use_count() > 1) return true;
        return false;
    }

    void CancelAll() {
        for (auto& job : jobs_) {
            uint8_t reading = 0;
            job->state.compare_exchange_strong(reading, 1);
        }
    }

    // The ports still reading are cancelled as Ctrl-C does (a read-back worker takes no
    // line commands; it ends at its next block) and fail as "timed out"; what they report
    // from then on is not shown and nothing of theirs is saved.
    void TimeOutUnfinished() {
        for (size_t i = 0; i < jobs_.size(); ++i) {
            if (jobs_[i].use_count() <= 1 || saved_[i]) continue;
            uint8_t reading = 0;
            jobs_[i]->state.compare_exchange_strong(reading, 1);
            timedOut_[i] = true;
            display_.SetStatus(static_cast<int>(i), "timed out");
        }
    }

    void Apply(const WorkerReport& report) {
        const int line = report.line;
        if (line < 0 || line >= lineCount_ || timedOut_[static_cast<size_t>(line)]) return;
        switch (report.code) {
            case EvConsoleText:
                // Taken into the line's bounded log, and printed with --console.
                TheLineManager().LineInfo(line)->Notify(report.code, report.value);
                break;
            case 0: display_.SetStatus(line, report.status); break;
            case EvConnected: display_.SetStatus(line, "Connected"); break;
            case EvCannotOpen: display_.SetStatus(line, "Cannot Open COM"); break;
            case EvPortLost:
                display_.SetStatus(line, *StatusForEvent(TheLineManager().Line(line), report.code, 0).text);
                break;
            case EvReadProgress:
                display_.SetStatus(line, "Reading flash ");
                display_.SetProgress(line, static_cast<unsigned>(report.value) * 120u / 100u);
                break;
            case EvReadFinished:
                display_.SetStatus(line, report.value != 0 ? "Read Finished" : "Read Terminate");
                if (report.value != 0) Save(line, static_cast<unsigned>(report.value));
                break;
            default: break;
        }
    }

    void Save(int line, unsigned byteCount) {
        const std::string path = OutputPathFor(options_.output, line, lineCount_);
        const std::string& port = labels_[static_cast<size_t>(line)];
        ReadBackJob& job = *jobs_[static_cast<size_t>(line)];
        if (job.kind == ReadKind::FactoryDefault && !IsFactoryDataBlock(job, byteCount)) {
            // The window saves an empty file here; a script is better served by a failure.
            display_.SetStatus(line, "No factory data");
            display_.Message(port + ": the data is no factory data block (it does not begin with \"" +
                             std::string(kFactoryDataMagic, sizeof kFactoryDataMagic) + "\"); nothing saved");
            return;
        }
        try {
            SaveReadBackFile(job, byteCount, path);
            saved_[static_cast<size_t>(line)] = true;
            display_.Message(port + ": " + std::to_string(byteCount) + " bytes saved to " + path);
        } catch (const std::exception& e) {
            display_.Message(port + ": " + e.what());
        }
    }

    const ReadOptions& options_;
    ProgressDisplay& display_;
    std::vector<std::string> labels_;
    ConsolePrinter* console_;
    int lineCount_;
    CompositeUpgradeLine group_;
    std::vector<std::shared_ptr<ReadBackJob>> jobs_;
    std::vector<bool> saved_;
    std::vector<bool> timedOut_;
};

int RunRead(const ReadOptions& options) {
    std::vector<std::unique_ptr<SimulatedSender>> senders;
    std::vector<std::unique_ptr<SimulatedReceiver>> receivers;
    if (options.ports.simulate > 0)
        senders = InstallSimulatedSenders(options.ports.simulate);
    else
        receivers = options.ports.Install();
    UpgradeLineManager& manager = TheLineManager();
    if (manager.Count() == 0) {
        std::cerr << "No serial ports found\n";
        return kExitFailure;
    }

    cancelRequested = 0;
    struct sigaction action {};
    action.sa_handler = OnCancelSignal;
    sigemptyset(&action.sa_mask);
    struct sigaction oldInt {}, oldTerm {};
    sigaction(SIGINT, &action, &oldInt);
    sigaction(SIGTERM, &action, &oldTerm);

    ProgressDisplay display(std::cout, isatty(STDOUT_FILENO) != 0, PortLabels(manager));
    std::unique_ptr<ConsolePrinter> console;
    if (options.console) console = std::make_unique<ConsolePrinter>(display, manager);
    ReadSession session(options, display, PortLabels(manager), console.get());
    session.Run();
    console.reset();

    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
    return session.AllSaved() ? kExitOk : kExitFailure;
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
    command->add_option("--baud", options->baudRate, "Baud rate (default 115200)")
        ->check(CLI::IsMember({110, 300, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200}));
    command->add_option("--timeout", options->timeoutSeconds,
                        "Cancel the ports still reading after SECONDS; they count as failed")
        ->type_name("SECONDS")
        ->check(CLI::PositiveNumber);
    command->add_flag("--console", options->console, "Print each port's console text, line by line");
    return [options] { return RunRead(*options); };
});

}  // namespace
}  // namespace cli
