#pragma once
// Where the records file lives: `--records PATH` when given, nowhere with `--no-records`,
// otherwise $XDG_DATA_HOME/software-loader/records.sqlite or, without that variable,
// ~/.local/share/software-loader/records.sqlite.
#include <optional>
#include <string>

namespace records {

// The default path for these environment values (either may be null or empty); the
// folder is created (private to the user) if missing. "" when there is no home at all.
std::string DefaultRecordsPath(const char* xdgDataHome, const char* home);

// The file to record into, or nullopt when records are turned off. `--no-records` wins
// over `--records`. Reads XDG_DATA_HOME and HOME (falling back to the password entry's
// home folder) only when no path is given.
std::optional<std::string> ResolveRecordsPath(const std::string& recordsOption, bool noRecords);

}  // namespace records
