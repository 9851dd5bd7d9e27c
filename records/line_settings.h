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
// The command line's --station and --records-server win over the file.
#include <cstddef>
#include <string>
#include <vector>

namespace records {

struct LineSettings {
    std::string station;        // "" = not set
    std::string recordsServer;  // "" = not set
    std::vector<std::string> problems;  // "<file>:<line>: <what>" for each line not taken
};

// A missing file gives empty settings and no problem.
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

// The whole file, false when it cannot be read (a UTF-8 path on every system).
bool ReadSettingsText(const std::string& path, std::string& text);

}  // namespace records
