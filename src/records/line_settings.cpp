#include "records/line_settings.h"

#include "platform/host_name.h"
#include "records/server_link.h"
#include "platform/utf8_text.h"

namespace records {

namespace {

std::string Trimmed(const std::string& text) {
    const char* blanks = " \t\r";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

const char kByteOrderMark[] = "\xEF\xBB\xBF";

bool IsKnownName(const std::string& name) { return name == "station" || name == "records-server"; }

std::string FirstWord(const std::string& text) { return text.substr(0, text.find_first_of(" \t")); }

// Why a line is not taken, naming at most its setting: a value (an address with a
// password in it, above all) is never quoted. A name is quoted only when it cannot be a
// value: a word without ':', '@' or '/'.
std::string LineProblem(const std::string& line, size_t equals) {
    const std::string name = equals == std::string::npos ? line : Trimmed(line.substr(0, equals));
    if (IsKnownName(FirstWord(name)) && (equals == std::string::npos || name != FirstWord(name)))
        return "\"" + FirstWord(name) + "\" needs \"=\" before its value";
    const bool oneWord = name.find_first_of(" \t") == std::string::npos;
    if (equals == std::string::npos || !oneWord || name.find_first_of(":@/") != std::string::npos)
        return "not \"name = value\"";
    return "unknown setting \"" + platform::VisibleText(name) + "\" (known: station, records-server)";
}

}  // namespace

std::string StationNameProblem(const std::string& name) {
    if (name.size() > kStationNameLimit)
        return "a station's name is at most " + std::to_string(kStationNameLimit) + " bytes (this one is " +
               std::to_string(name.size()) + ")";
    if (platform::ValidUtf8(name) != name) return "a station's name must be UTF-8 text";
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return "a station's name may not hold control characters";
    return "";
}

LineSettings ParseLineSettings(const std::string& text, const std::string& fileName) {
    LineSettings settings;
    size_t start = text.compare(0, 3, kByteOrderMark) == 0 ? 3 : 0;
    for (int number = 1; start <= text.size(); ++number) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = Trimmed(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line[0] == '#') continue;
        const std::string where = fileName + ":" + std::to_string(number) + ": ";
        const size_t equals = line.find('=');
        const std::string name = equals == std::string::npos ? "" : Trimmed(line.substr(0, equals));
        const std::string value = equals == std::string::npos ? "" : Trimmed(line.substr(equals + 1));
        if (name == "station") {
            const std::string problem = StationNameProblem(value);
            if (problem.empty())
                settings.station = value;
            else
                settings.problems.push_back(where + "station not taken: " + problem);
        } else if (name == "records-server")
            settings.recordsServer = value;
        else
            settings.problems.push_back(where + LineProblem(line, equals));
    }
    return settings;
}

LineSettings ReadLineSettings(const std::string& path) {
    if (path.empty()) return {};
    const SettingsFile file = ReadSettingsFile(path);
    if (file.missing) return {};  // nothing set
    std::string failure = file.failure;
    // Notepad's "Unicode": every other byte 0, no line would read.
    if (failure.empty() && (file.text.compare(0, 2, "\xFF\xFE") == 0 || file.text.compare(0, 2, "\xFE\xFF") == 0))
        failure = "it is UTF-16 text; save it as UTF-8";
    if (!failure.empty()) throw LineSettingsError(platform::VisibleText(path) + ": cannot read the line's settings: " + failure);
    return ParseLineSettings(file.text, platform::VisibleText(path));
}

LineChoice ChooseLine(const std::string& stationGiven, const std::string& serverGiven, const LineSettings& file) {
    LineChoice choice;
    choice.problems = file.problems;
    choice.station = !stationGiven.empty() ? stationGiven : file.station;
    if (choice.station.empty()) choice.station = platform::HostName();
    choice.recordsServer = !serverGiven.empty() ? serverGiven : file.recordsServer;
    if (!choice.recordsServer.empty()) {
        const std::string problem = ServerAddressProblem(choice.recordsServer);
        if (!problem.empty()) {
            choice.problems.push_back(problem);
            choice.recordsServer.clear();
        }
    }
    return choice;
}

}  // namespace records
