#pragma once
// The line's settings that both programs read: which station this is and where the line's
// records server is. They live in a small text file of their own, line.conf, in the user's
// settings folder (Linux: $XDG_CONFIG_HOME or ~/.config, Windows: %APPDATA%, each with a
// folder "software-loader"), not in Config.xml, whose layout other tools read:
//
//   # comment
//   station = bench-3            (see StationNameProblem)
//   records-server = postgresql://records.line1.example/production?sslmode=verify-full
//
// The command line's --station and --records-server win over the file. The file may be
// saved by Windows Notepad: a UTF-8 byte-order mark and CRLF line ends are taken.
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace records {

struct LineSettings {
    std::string station;        // "" = not set
    std::string recordsServer;  // "" = not set
    std::vector<std::string> problems;  // "<file>:<line>: <what>" for each line not taken; never a value
};

// A line.conf that is there but cannot be read (a folder in its place, no permission,
// UTF-16 text): a run would otherwise stamp the host name on every unit and forward
// nothing. The text names the file and the reason.
class LineSettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A missing file gives empty settings and no problem; one that is there but cannot be
// read throws LineSettingsError.
LineSettings ReadLineSettings(const std::string& path);
LineSettings ParseLineSettings(const std::string& text, const std::string& fileName);

// Where line.conf is looked for ("" when there is no settings folder).
std::string LineSettingsPath();

// A station's name goes into every unit and the records server's index: at most
// kStationNameLimit bytes of UTF-8, without control characters.
constexpr size_t kStationNameLimit = 200;
// Why `name` cannot name a station ("" when it can).
std::string StationNameProblem(const std::string& name);

// What a run uses: the command line's value, else the file's; the station defaults to the
// host name. `problems` gets the file's problems and a refused server address (the run then
// keeps its records in the file only).
struct LineChoice {
    std::string station;
    std::string recordsServer;
    std::vector<std::string> problems;
};
LineChoice ChooseLine(const std::string& stationGiven, const std::string& serverGiven, const LineSettings& file);

// Larger than any settings file: such a file is refused before it is read.
constexpr size_t kMaxSettingsBytes = 64 * 1024;

// The whole file at a UTF-8 path, on every system.
struct SettingsFile {
    bool missing = false;  // nothing at all is at the path
    std::string text;
    std::string failure;  // the system's reason when the file is there but was not read; "" when read
};
SettingsFile ReadSettingsFile(const std::string& path);

}  // namespace records
