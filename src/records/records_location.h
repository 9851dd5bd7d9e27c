#pragma once
// Where the records file lives: `--records PATH` when given, nowhere with `--no-records`,
// otherwise in the user's own data folder:
//   Linux:   $XDG_DATA_HOME/software-loader/records.sqlite or, without that variable,
//            ~/.local/share/software-loader/records.sqlite;
//   Windows: %LOCALAPPDATA%\software-loader\records.sqlite.
#include <optional>
#include <string>

namespace records {

// The file to record into, or nullopt when records are turned off. `--no-records` wins
// over `--records`. Asks the environment only when no path is given.
std::optional<std::string> ResolveRecordsPath(const std::string& recordsOption, bool noRecords);

// The default path for this user, its folder created if missing; "" when the system
// names no data folder at all.
std::string UserRecordsPath();

}  // namespace records
