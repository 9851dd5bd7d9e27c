#pragma once
// What a run of `upgrade` and of `read` has around its session, written once: the lines
// as one group, the view stack (the progress display, the console view, the production
// records), the queue the workers report into and the event pump that serves it, the
// stop signals (SIGINT, SIGTERM), the --timeout deadline, the --console printer, and the
// end of the run (the records written, the summary, the units waiting for the records
// server). Each command keeps what is its own: what it starts, how its session stops,
// and what its summary says.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "cli/console_printer.h"
#include "cli/console_view.h"
#include "cli/output_options.h"
#include "cli/progress_display.h"
#include "cli/run_deadline.h"
#include "cli/run_records.h"
#include "platform/stop_signals.h"
#include "protocol/composite_line.h"
#include "session/line_report_queue.h"

namespace VelmarToolSet {
class UpgradeLineManager;
}

namespace cli {

// The options of a run that both commands take besides the ports.
struct RunOptions {
    double timeoutSeconds = 0;  // --timeout; 0: no time limit
    bool console = false;       // --console
    OutputOptions printing;     // --json, --quiet
    RecordsOptions records;     // --records, --no-records, --station, --records-server

    // --timeout (what it does, in `timeoutDescription`), --console, the output and the
    // records options, in this order.
    void AddOptions(CLI::App& command, const std::string& timeoutDescription);
};

class SessionRunner {
public:
    // On every line of TheLineManager(), which has at least one; `line` as ReadRunLine
    // gave it; `output` is the --output path of a read. The deadline runs from here.
    SessionRunner(const RunOptions& options, const records::LineChoice& line, const std::string& output = "");

    SessionRunner(const SessionRunner&) = delete;
    SessionRunner& operator=(const SessionRunner&) = delete;

    // What the session reports through, and the lines it drives.
    VelmarToolSet::SessionView& View() { return view_; }
    VelmarToolSet::CompositeUpgradeLine& Lines() { return lines_; }
    // Where the workers post their events and status texts.
    VelmarToolSet::LineReportQueue& Reports() { return *reports_; }
    ProgressDisplay& Display() { return display_; }
    VelmarToolSet::UpgradeLineManager& Manager() { return manager_; }

    bool StopRequested() const { return stop_.Requested(); }
    // From now on a further signal ends the process at once.
    void BeginStopping() { stop_.BeginStopping(); }
    // --timeout has passed; once it has, it stays so.
    bool TimeUp();

    // One turn of the event loop: waits up to 100 ms for a report (no longer than until
    // the deadline, before it has been seen to pass), hands it to `apply`, then lets
    // --console print.
    void Pump(const std::function<void(const VelmarToolSet::LineReport&)>& apply);
    // Passes a line event to the line's record, which hands it to the session (and
    // console text to the log).
    void Notify(const VelmarToolSet::LineReport& report);
    // Once the lines' workers have ended: the console text the lines still hold.
    void FinishConsole();

    // Writes what the records still queue, calls `printSummary`, and prints the line on
    // the units that wait for the records server. Returns `exitCode`.
    int End(int exitCode, const std::function<void()>& printSummary);

private:
    static constexpr std::chrono::milliseconds kLongestWait{100};

    VelmarToolSet::UpgradeLineManager& manager_;
    VelmarToolSet::StopSignals stop_;
    std::shared_ptr<VelmarToolSet::LineReportQueue> reports_;
    ProgressDisplay display_;
    std::unique_ptr<ConsolePrinter> console_;  // with --console
    ConsoleView consoleView_;
    RunRecords records_;
    RecordingView view_;
    VelmarToolSet::CompositeUpgradeLine lines_;
    const RunDeadline deadline_;
    bool timeUp_ = false;
};

}  // namespace cli
