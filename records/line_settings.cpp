#include "records/line_settings.h"

#include "records/host_name.h"
#include "records/server_link.h"
#include "records/utf8_text.h"

namespace records {

namespace {

std::string Trimmed(const std::string& text) {
    // '\r' is among the blanks so that a file with CRLF line ends parses the same.
    const char* blanks = " \t\r";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

std::string StationNameProblem(const std::string& name) {
    if (name.size() > kStationNameLimit)
        return "a station's name is at most " + std::to_string(kStationNameLimit) + " bytes (this one is " +
               std::to_string(name.size()) + ")";
    if (ValidUtf8(name) != name) return "a station's name must be UTF-8 text";
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return "a station's name may not hold control characters";
    return "";
}

LineSettings ParseLineSettings(const std::string& text, const std::string& fileName) {
    LineSettings settings;
    size_t start = 0;
    for (int number = 1; start <= text.size(); ++number) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = Trimmed(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line[0] == '#') continue;
        const std::string where = fileName + ":" + std::to_string(number) + ": ";
        const size_t equals = line.find('=');
        if (equals == std::string::npos) {
            settings.problems.push_back(where + "not \"name = value\"");
            continue;
        }
        const std::string name = Trimmed(line.substr(0, equals));
        const std::string value = Trimmed(line.substr(equals + 1));
        if (name == "station") {
            const std::string problem = StationNameProblem(value);
            if (problem.empty())
                settings.station = value;
            else
                settings.problems.push_back(where + "station not taken: " + problem);
        } else if (name == "records-server")
            settings.recordsServer = value;
        else
            settings.problems.push_back(where + "unknown setting \"" + name + "\" (known: station, records-server)");
    }
    return settings;
}

LineSettings ReadLineSettings(const std::string& path) {
    if (path.empty()) return {};
    std::string text;
    if (!ReadSettingsText(path, text)) return {};  // no file: nothing set
    return ParseLineSettings(text, path);
}

LineChoice ChooseLine(const std::string& stationGiven, const std::string& serverGiven, const LineSettings& file) {
    LineChoice choice;
    choice.problems = file.problems;
    choice.station = !stationGiven.empty() ? stationGiven : file.station;
    if (choice.station.empty()) choice.station = HostName();
    choice.recordsServer = !serverGiven.empty() ? serverGiven : file.recordsServer;
    if (!choice.recordsServer.empty()) {
        // The check comes after the choice, so a refused address from the command line does not
        // fall back to the file's.
        const std::string problem = ServerAddressProblem(choice.recordsServer);
        if (!problem.empty()) {
            choice.problems.push_back(problem);
            choice.recordsServer.clear();
        }
    }
    return choice;
}

}  // namespace records
