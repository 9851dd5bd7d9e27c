#pragma once
// The records options both programs take, declared here once: --records PATH,
// --no-records, --station NAME and --records-server URL, and what they choose together
// with line.conf. Each program reads line.conf right after its command line, so that one
// that is there but cannot be read is a usage error before any port starts, rather than
// a run that stamps the host name on every unit and forwards nothing.
#include <optional>
#include <string>

#include "records/line_settings.h"

namespace CLI {
class App;
}  // namespace CLI

namespace VelmarToolSet {

struct RecordsOptions {
    std::string path;     // --records; empty: the default file
    bool off = false;     // --no-records
    std::string station;  // --station; empty: line.conf's, else the host name
    std::string server;   // --records-server; empty: line.conf's, else none

    void AddOptions(CLI::App& command);

    // The records file (nullopt with --no-records; "" when the system names no data folder).
    std::optional<std::string> RecordsPath() const;

    // The station and the records server of the run: the command line's, else line.conf's
    // (not read with --no-records). Throws records::LineSettingsError when line.conf is
    // there but cannot be read.
    records::LineChoice Line() const;
};

}  // namespace VelmarToolSet
