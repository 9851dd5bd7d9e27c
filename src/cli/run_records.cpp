/*
 * Ties one run's production records to its output. Each added unit goes to the record store first
 * and then to the yield count, which may raise a warning on the display. The store calls back with
 * news and backlog counts, which go to stderr, to JSON events or to both. Without a store, adding
 * and finishing do nothing, so callers need not ask whether records are kept.
 */
#include "cli/run_records.h"

#include <cstdio>
#include <iostream>
#include <optional>

#include "cli/json_events.h"
#include "records/port_yield.h"
#include "records/server_link.h"

namespace cli {

namespace {

// One whole line to stderr in one call: the records' threads print too.
void PrintLine(const std::string& text) {
    const std::string line = text + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace

std::string ServerOptionProblem(const std::string& address) { return records::ServerAddressProblem(address); }

std::string ReadRunLine(const RecordsOptions& options, records::LineChoice& line) {
    try {
        // When Line() throws, the assignment never happens and the caller's `line` keeps its old
        // value.
        line = options.Line();
        return "";
    } catch (const records::LineSettingsError& e) {
        return e.what();
    }
}

RunRecords::RunRecords(const RecordsOptions& options, const records::LineChoice& line, ProgressDisplay& display)
    : display_(display) {
    // No value means records are off, which passes silently; an empty path means there is nowhere
    // to keep them, which is told. Both leave records_ null.
    const std::optional<std::string> path = options.RecordsPath();
    if (!path) return;
    if (path->empty()) {
        PrintLine("Production records are not kept: no home folder for the records file");
        return;
    }
    for (const std::string& problem : line.problems) PrintLine("Line settings: " + problem);
    yields_.LoadFrom(*path);
    // The callbacks capture `this` and come from the records' threads. records_ is therefore the
    // last member: the backlog and its mutex exist before it and outlive it.
    records_ = std::make_unique<records::StationRecords>(
        records::StationSetup{*path, line.station, line.recordsServer},
        [this](const records::RecordsNews& news) { Tell(news); }, [this](const records::ServerBacklog& backlog) { TellWaiting(backlog); });
}

void RunRecords::Tell(const records::RecordsNews& news) {
    PrintLine(news.Text());
    JsonEvents* json = display_.Json();
    if (!json) return;
    using Kind = records::RecordsNews::Kind;
    const char* state = news.kind == Kind::ServerAway   ? "away"
                        : news.kind == Kind::ServerBack ? "back"
                        : news.kind == Kind::ServerOff  ? "off"
                                                        : nullptr;
    // Other kinds of news have no server state to report and end with the stderr line.
    if (!state) return;
    records::ServerBacklog backlog;
    {
        // Copied under the lock, so the mutex is not held while the event is written.
        const std::lock_guard<std::mutex> lock(backlogMutex_);
        backlog = backlog_;
    }
    json->RecordsServerEvent(state, backlog, news.Text());
}

void RunRecords::TellWaiting(const records::ServerBacklog& backlog) {
    {
        const std::lock_guard<std::mutex> lock(backlogMutex_);
        // Kept for Tell, whose news carries no count: after a backlog of 3 waiting, a following
        // "away" event reports those 3.
        backlog_ = backlog;
    }
    if (JsonEvents* json = display_.Json()) json->RecordsServerEvent("waiting", backlog, "");
}

RunRecords::~RunRecords() = default;

void RunRecords::Add(const records::UnitRecord& record) {
    if (!records_) return;
    records_->Add(record);
    if (yields_.Add(record)) display_.Message(records::FailuresInARowWarning(record.PortName()));
}

std::string RunRecords::Finish() {
    if (!records_ || !records_->Uploads()) return "";
    const records::ServerBacklog backlog = records_->Finish();
    std::string text = records::ServerBacklogText(backlog);
    // Refused units decide the hint: 3 waiting and 1 refused gives "names them", 3 and 0 gives
    // "uploads them", 0 and 0 adds nothing.
    if (backlog.waiting + backlog.refused > 0 && records::ServerLinkBuilt())
        text += backlog.refused > 0 ? " (software-loader-cli records sync names them)"
                                    : " (software-loader-cli records sync uploads them)";
    return text;
}

void PrintRecordsWaiting(ProgressDisplay& display, const std::string& line) {
    if (line.empty()) return;
    if (display.Json())
        PrintLine(line);
    else
        std::cout << line << "\n" << std::flush;
}

}  // namespace cli
