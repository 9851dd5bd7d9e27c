#pragma once
// The records options both programs take, declared here once: --records PATH,
// --no-records, --station NAME and --records-server URL. line.conf is read when the
// command line has been parsed, so that a line.conf that is there but cannot be read
// is a usage error before any port starts, rather than a run that stamps the host name
// on every unit and forwards nothing.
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
    records::LineSettings lineFile;  // line.conf as read after the parse (nothing with --no-records)

    // Declares the options on `command` and reads line.conf once `command` is parsed (its
    // parse-complete callback): a LineSettingsError becomes the parse's validation error.
    void AddOptions(CLI::App& command);

    // The records file (nullopt with --no-records; "" when the system names no data folder).
    std::optional<std::string> RecordsPath() const;

    // The station and the records server of the run: the command line's, else line.conf's.
    records::LineChoice Line() const;
};

}  // namespace VelmarToolSet
