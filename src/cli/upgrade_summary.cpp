/*
 * Turns the ports' results into the text shown when an upgrade run ends: an aligned table and a
 * one-line verdict. The table words its result and unit columns with the same helpers that other
 * callers can use, and the verdict adds up the ports' unit counts and words them with the unit
 * helper again. Whether to reorder the rows or to colour the verdict is decided by two separate
 * checks of the terminal and the environment; the text builders take these as plain arguments.
 */
#include "cli/upgrade_summary.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <utility>

#include "cli/console.h"
#include "cli/terminal_size.h"
#include "session/line_label.h"
#include "session/transfer_meter.h"

using namespace VelmarToolSet;

namespace cli {

// The time-out is looked at before the outcome, so it wins whatever the outcome says. A finished
// port shows no status; the others add it after a colon unless it is empty.
std::string SummaryResult(const PortSummary& port) {
    // Status texts may end in "\r\n" ("InvalidFrame\r\n").
    std::string status = port.status;
    status.erase(std::remove_if(status.begin(), status.end(), [](char c) { return c == '\r' || c == '\n'; }),
                 status.end());
    const auto withStatus = [&status](const std::string& word) { return status.empty() ? word : word + ": " + status; };
    if (port.timedOut) return withStatus("timed out");
    switch (port.outcome) {
    case PortOutcome::Finished:
        return "finished";
    case PortOutcome::Failed:
        return withStatus("failed");
    case PortOutcome::Working:
        break;
    }
    return withStatus("stopped");
}

std::string UnitsText(const UnitCounts& units) {
    const std::pair<int, const char*> kinds[] = {{units.finished, "finished"},
                                                 {units.failed, "failed"},
                                                 {units.lost, "lost"},
                                                 {units.timedOut, "timed out"},
                                                 {units.stopped, "stopped"}};
    std::string text;
    for (const auto& [count, name] : kinds) {
        if (count == 0) continue;
        if (!text.empty()) text += ", ";
        text += std::to_string(count) + " " + name;
    }
    return text.empty() ? "--" : text;
}

namespace {

std::string Padded(std::string text, size_t width) {
    // resize alone would cut a text longer than `width`; the maximum keeps it whole.
    text.resize(std::max(text.size(), width), ' ');
    return text;
}

}  // namespace

std::string UpgradeSummary(const std::vector<std::string>& labels, const std::vector<PortSummary>& ports,
                           bool unfinishedLast) {
    struct Row {
        std::string label, time, average, units, result;
    };
    // Positions are reordered, not the ports, so labels[i] still belongs to ports[i]. With
    // `unfinishedLast`, the results failed, finished, stopped, finished give the order 1, 3, 0, 2.
    std::vector<size_t> order(ports.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    if (unfinishedLast) {
        // Compares the shown text, so a change to the word "finished" in SummaryResult has to be
        // made here too.
        std::stable_partition(order.begin(), order.end(),
                              [&ports](size_t i) { return SummaryResult(ports[i]) == "finished"; });
    }
    // The heading is a row like the others, so the widths measured below cover it too.
    std::vector<Row> rows{{"Port", "Time", "Average", "Units", "Result"}};
    for (const size_t i : order) {
        const PortSummary& port = ports[i];
        Row row{i < labels.size() ? labels[i] : LineLabel(static_cast<int>(i)), "--:--", "--", UnitsText(port.units),
                SummaryResult(port)};
        if (port.transferred) {
            row.time = FormatDuration(std::chrono::round<std::chrono::seconds>(port.elapsed));
            if (port.averageRate) row.average = FormatRate(*port.averageRate);
        }
        rows.push_back(std::move(row));
    }
    size_t labelWidth = 0, timeWidth = 0, averageWidth = 0, unitsWidth = 0;
    for (const Row& row : rows) {
        labelWidth = std::max(labelWidth, row.label.size());
        timeWidth = std::max(timeWidth, row.time.size());
        averageWidth = std::max(averageWidth, row.average.size());
        unitsWidth = std::max(unitsWidth, row.units.size());
    }
    std::string text;
    for (const Row& row : rows)
        text += Padded(row.label, labelWidth) + "  " + Padded(row.time, timeWidth) + "  " +
                Padded(row.average, averageWidth) + "  " + Padded(row.units, unitsWidth) + "  " + row.result + "\n";
    return text;
}

// `passed` is the caller's decision and is not derived from the counts added up here.
std::string UpgradeVerdict(const std::vector<PortSummary>& ports, bool passed, bool colour) {
    UnitCounts all;
    for (const PortSummary& port : ports) {
        all.finished += port.units.finished;
        all.failed += port.units.failed;
        all.lost += port.units.lost;
        all.timedOut += port.units.timedOut;
        all.stopped += port.units.stopped;
    }
    // UnitsText gives "--" when every count is 0, which suits a table cell but not this sentence.
    const std::string units = UnitsText(all) == "--" ? "no unit" : UnitsText(all);
    const std::string word = passed ? "PASSED" : "FAILED";
    if (!colour) return units + " \xE2\x80\x94 " + word + "\n";
    // Bold green or bold red, then a reset so that the colour ends with the word.
    return units + " \xE2\x80\x94 " + (passed ? "\x1b[1;32m" : "\x1b[1;31m") + word + "\x1b[0m\n";
}

bool SummaryOutgrowsTheTerminal(size_t ports) {
    return StandardOutputIsTerminal() && ports + 3 > QueryTerminalSize().lines;
}

bool VerdictInColour() {
    const char* noColour = std::getenv("NO_COLOR");
    // A NO_COLOR that is set but empty counts as not set.
    return StandardOutputTakesControlSequences() && (noColour == nullptr || *noColour == '\0');
}

}  // namespace cli
