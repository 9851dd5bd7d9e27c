#include "cli/json_events.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "cli/upgrade_summary.h"
#include "session/line_label.h"

using namespace VelmarToolSet;

namespace cli {

std::string WithoutLineEnds(std::string text) {
    text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }), text.end());
    return text;
}

std::string JsonLine(const nlohmann::ordered_json& object) {
    return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

JsonEvents::JsonEvents(std::ostream& out, std::vector<std::string> devices)
    : out_(out), devices_(std::move(devices)), ports_(devices_.size()) {}

double JsonEvents::Seconds() const {
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_;
    return std::round(elapsed.count() * 1000) / 1000;  // milliseconds are plenty
}

nlohmann::ordered_json JsonEvents::PortFields(int line) const {
    return {{"port", LineLabel(line)}, {"device", devices_[static_cast<size_t>(line)]}, {"line", line}};
}

void JsonEvents::Write(const nlohmann::ordered_json& object) {
    // Flushed per line: a script reads the events as they happen.
    const std::string line = JsonLine(object);
    const std::lock_guard<std::mutex> lock(writing_);
    out_ << line << std::endl;
}

void JsonEvents::PortEvent(int line, const std::string& kind, const std::string& status, unsigned percent) {
    Event(line, kind, status, percent, nlohmann::ordered_json::object());
}

void JsonEvents::CountEvent(int line, const std::string& status, unsigned percent, int count) {
    Event(line, "count", status, percent, {{"count", count}});
}

std::string JsonEvents::EarlyFailureSummary(const std::string& error, int exitCode) {
    return JsonLine({{"event", "summary"},
                     {"ports", nlohmann::ordered_json::array()},
                     {"time", 0.0},
                     {"exit_code", exitCode},
                     {"error", error}});
}

void JsonEvents::SavedEvent(int line, const std::string& status, unsigned percent, const std::string& path,
                            size_t bytes, const std::string& error) {
    if (!Valid(line)) return;
    if (error.empty()) {
        Port& port = ports_[static_cast<size_t>(line)];
        port.saved = true;
        port.path = path;
        port.bytes = bytes;
    }
    Event(line, "saved", status, percent, {{"path", path}, {"bytes", error.empty() ? bytes : 0}, {"error", error}});
}

void JsonEvents::ConsoleEvent(int line, const std::string& status, unsigned percent, const std::string& text) {
    Event(line, "console", status, percent, {{"text", text}});
}

void JsonEvents::Event(int line, const std::string& kind, const std::string& status, unsigned percent,
                       const nlohmann::ordered_json& extra) {
    if (!Valid(line)) return;
    ports_[static_cast<size_t>(line)].status = WithoutLineEnds(status);
    nlohmann::ordered_json object = PortFields(line);
    object["event"] = kind;
    object["status"] = ports_[static_cast<size_t>(line)].status;
    object["progress"] = percent;
    object["time"] = Seconds();
    object.update(extra);
    Write(object);
}

void JsonEvents::RunEvent(const std::string& kind, const std::string& text) {
    Write({{"event", kind}, {"text", WithoutLineEnds(text)}, {"time", Seconds()}});
}

void JsonEvents::RecordsServerEvent(const std::string& state, const records::ServerBacklog& backlog,
                                    const std::string& text) {
    Write({{"event", "records_server"},
           {"state", state},
           {"waiting", backlog.waiting},
           {"refused", backlog.refused},
           {"text", WithoutLineEnds(text)},
           {"time", Seconds()}});
}

void JsonEvents::UpgradeSummary(const std::vector<PortSummary>& ports, int exitCode) {
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (size_t i = 0; i < ports.size() && i < devices_.size(); ++i) {
        const PortSummary& port = ports[i];
        nlohmann::ordered_json row = PortFields(static_cast<int>(i));
        row["result"] = port.timedOut ? "timed out"
                        : port.outcome == PortOutcome::Finished ? "finished"
                        : port.outcome == PortOutcome::Failed   ? "failed"
                                                                : "stopped";
        row["status"] = WithoutLineEnds(port.status);
        row["text"] = SummaryResult(port);
        row["units"] = {{"finished", port.units.finished},
                        {"failed", port.units.failed},
                        {"lost", port.units.lost},
                        {"timed_out", port.units.timedOut},
                        {"stopped", port.units.stopped}};
        // Seconds from the first header to the end; null when no receiver took one.
        row["time"] = nullptr;
        row["bytes"] = port.bytes;
        row["average_bytes_per_second"] = nullptr;
        if (port.transferred) {
            row["time"] = std::round(std::chrono::duration<double>(port.elapsed).count() * 1000) / 1000;
            if (port.averageRate) row["average_bytes_per_second"] = std::llround(*port.averageRate);
        }
        rows.push_back(std::move(row));
    }
    Write({{"event", "summary"}, {"ports", std::move(rows)}, {"time", Seconds()}, {"exit_code", exitCode}});
}

void JsonEvents::ReadSummary(int exitCode) {
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (size_t i = 0; i < ports_.size(); ++i) {
        const Port& port = ports_[i];
        nlohmann::ordered_json row = PortFields(static_cast<int>(i));
        row["result"] = port.saved ? "saved" : "failed";
        row["status"] = port.status;
        row["path"] = port.saved ? nlohmann::ordered_json(port.path) : nlohmann::ordered_json(nullptr);
        row["bytes"] = port.bytes;
        rows.push_back(std::move(row));
    }
    Write({{"event", "summary"}, {"ports", std::move(rows)}, {"time", Seconds()}, {"exit_code", exitCode}});
}

}  // namespace cli
