/*
 * Builds the surroundings of a run and turns its event loop. Reports posted to the queue are taken
 * out one per Pump and handed to the command, which can pass them on through Notify; the session's
 * output then goes through the recording view to the console view.
 */
#include "cli/session_runner.h"

#include <iostream>

#include <CLI/CLI.hpp>

#include "cli/timeout_option.h"
#include "protocol/line_manager.h"
#include "protocol/upgrade_line.h"

using namespace VelmarToolSet;

namespace cli {

void RunOptions::AddOptions(CLI::App& command, const std::string& timeoutDescription) {
    AddTimeoutOption(command, timeoutSeconds, timeoutDescription);
    command.add_flag("--console", console, "Print each port's console text, line by line");
    printing.AddOptions(command);
    records.AddOptions(command);
}

// Members initialize in declaration order, which matters here: the display precedes everything
// that refers to it, and view_ follows the two objects it joins.
SessionRunner::SessionRunner(const RunOptions& options, const records::LineChoice& line, const std::string& output)
    : manager_(TheLineManager()),
      reports_(std::make_shared<LineReportQueue>()),
      display_(std::cout, std::cerr, options.printing.Style(), PortDevices(manager_)),
      console_(options.console ? std::make_unique<ConsolePrinter>(display_, manager_) : nullptr),
      consoleView_(display_, PortLabels(manager_), output),
      records_(options.records, line, display_),
      view_(consoleView_, records_),
      deadline_(options.timeoutSeconds) {
    for (int i = 0; i < manager_.Count(); ++i) lines_.AddLine(manager_.Line(i));
}

bool SessionRunner::TimeUp() {
    if (!timeUp_) timeUp_ = deadline_.Passed();
    return timeUp_;
}

void SessionRunner::Pump(const std::function<void(const LineReport&)>& apply) {
    LineReport report;
    // With 30 ms left this waits about 31 ms, with 5 s left the full 100. Once timeUp_ is set the
    // full wait returns, since a passed deadline would give 0 and make the loop spin.
    if (reports_->Take(report, timeUp_ ? kLongestWait : deadline_.Wait(kLongestWait))) apply(report);
    if (console_) console_->Poll();
}

void SessionRunner::Notify(const LineReport& report) {
    manager_.LineInfo(report.line)->Notify(report.code, report.value);
}

void SessionRunner::FinishConsole() {
    if (console_) console_->Finish();
}

int SessionRunner::End(int exitCode, const std::function<void()>& printSummary) {
    // Finished before the summary, so that news from the last writes and uploads comes ahead of
    // it; the returned line is held back until after.
    const std::string recordsWaiting = records_.Finish();
    printSummary();
    PrintRecordsWaiting(display_, recordsWaiting);
    return exitCode;
}

}  // namespace cli
