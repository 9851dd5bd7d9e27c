#include "serial/port_discovery.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <tuple>

namespace VelmarToolSet {

namespace fs = std::filesystem;

namespace {

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The decimal number at the end of a name (12 for ttyUSB12); 0 when there is none.
unsigned long TrailingNumber(const std::string& name) {
    size_t begin = name.size();
    while (begin > 0 && std::isdigit(static_cast<unsigned char>(name[begin - 1]))) --begin;
    if (begin == name.size()) return 0;
    const std::string digits = name.substr(begin, 9);  // enough for any tty and no overflow
    return std::stoul(digits);
}

// A legacy 8250 port that no UART answers on reports type 0 (PORT_UNKNOWN).
bool HasKnownUart(const fs::path& entry) {
    std::ifstream file(entry / "type");
    int type = 0;
    return file >> type && type != 0;
}

bool IsSerialPort(const fs::path& entry, const std::string& name) {
    std::error_code error;
    if (!fs::exists(entry / "device" / "driver", error)) return false;
    if (StartsWith(name, "ttyUSB") || StartsWith(name, "ttyACM")) return true;
    return StartsWith(name, "ttyS") && HasKnownUart(entry);
}

}  // namespace

std::vector<std::string> DiscoverSerialPorts(const std::string& sysClassTty) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(sysClassTty, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (IsSerialPort(it->path(), name)) names.push_back(name);
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return std::make_tuple(TrailingNumber(a), a) < std::make_tuple(TrailingNumber(b), b);
    });
    std::vector<std::string> devices;
    for (const auto& name : names) devices.push_back("/dev/" + name);
    return devices;
}

}  // namespace VelmarToolSet
