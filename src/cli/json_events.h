#pragma once
// --json: the command-line tool's events for factory scripts, one JSON object per line.
// Every port event names its port ("port": "COM1", "device", "line"), its kind ("event":
// status, progress, count, message, failed, saved, console), the port's current status
// text and progress in percent, and "time": seconds since the command started. The run
// ends with one object of "event": "summary". Texts that are not UTF-8 (console bytes)
// get U+FFFD for their bad bytes, so every line parses. With a records server, its state
// comes as "event": "records_server" (see RecordsServerEvent).
#include <chrono>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "records/server_backlog.h"
#include "session/upgrade_session.h"

namespace cli {

class JsonEvents {
public:
    JsonEvents(std::ostream& out, std::vector<std::string> devices);

    void PortEvent(int line, const std::string& kind, const std::string& status, unsigned percent);
    // "count" with the port's count of finished upgrades.
    void CountEvent(int line, const std::string& status, unsigned percent, int count);
    // "saved" with the path and byte count of a read's data, or the error why not.
    void SavedEvent(int line, const std::string& status, unsigned percent, const std::string& path, size_t bytes,
                    const std::string& error);
    // "console" with one line of the port's console text.
    void ConsoleEvent(int line, const std::string& status, unsigned percent, const std::string& text);
    // An event of the whole run ("All Upgrade Task finished").
    void RunEvent(const std::string& kind, const std::string& text);
    // The records server's "state": "waiting" (how many units wait, or were refused,
    // changed), "away" (units wait in the file; "text" says why), "back" or "off" (never
    // usable by this program). Any thread: the records' own threads tell it.
    void RecordsServerEvent(const std::string& state, const records::ServerBacklog& backlog, const std::string& text);
    // upgrade: per port its result, the time its last receiver took and the average speed.
    void UpgradeSummary(const std::vector<VelmarToolSet::PortSummary>& ports, int exitCode);
    // read: per port whether its data was saved, where, and how many bytes (from the
    // "saved" events), else its last status.
    void ReadSummary(int exitCode);

    // The summary of a run that failed before any port started: no ports, and the error.
    static std::string EarlyFailureSummary(const std::string& error, int exitCode);

private:
    struct Port {
        std::string status;
        bool saved = false;
        std::string path;
        size_t bytes = 0;
    };

    // `extra` fields are added to the event's own.
    void Event(int line, const std::string& kind, const std::string& status, unsigned percent,
               const nlohmann::ordered_json& extra);
    nlohmann::ordered_json PortFields(int line) const;
    double Seconds() const;
    void Write(const nlohmann::ordered_json& object);
    bool Valid(int line) const { return line >= 0 && line < static_cast<int>(devices_.size()); }

    std::ostream& out_;
    std::vector<std::string> devices_;
    std::vector<Port> ports_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::mutex writing_;  // one whole line at a time
};

// A text made fit for a JSON string of one line: status texts may end in "\r\n".
std::string WithoutLineEnds(std::string text);

// The object as one line; bad UTF-8 replaced, never thrown over.
std::string JsonLine(const nlohmann::ordered_json& object);

}  // namespace cli
