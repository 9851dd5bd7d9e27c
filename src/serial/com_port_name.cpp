/*
 * Reduces a typed port name to its number and builds names back from that number, which is how
 * differences in case and prefix drop out. ComPortNumber makes the decision; both name builders
 * branch on its result, where 0 means no COM port.
 */
#include "serial/com_port_name.h"

#include <cctype>

namespace VelmarToolSet {

namespace {

constexpr char kDevicePrefix[] = "\\\\.\\";  // \\.\ (the Win32 device namespace)
constexpr size_t kDevicePrefixLength = sizeof(kDevicePrefix) - 1;
constexpr int kHighestComPort = 255;  // what Windows numbers, and what fits in an int

// compare stops at the end of a shorter name, so an empty or short name simply does not match.
bool StartsWithDevicePrefix(const std::string& name) { return name.compare(0, kDevicePrefixLength, kDevicePrefix) == 0; }

std::string WithoutDevicePrefix(const std::string& name) {
    return StartsWithDevicePrefix(name) ? name.substr(kDevicePrefixLength) : name;
}

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

}  // namespace

int ComPortNumber(const std::string& name) {
    const std::string bare = WithoutDevicePrefix(name);
    // COM plus one to three digits; the upper bound also keeps the number below at 999 or less, so
    // it cannot overflow.
    if (bare.size() < 4 || bare.size() > 6) return 0;
    for (size_t i = 0; i < 3; ++i)
        if (std::toupper(static_cast<unsigned char>(bare[i])) != "COM"[i]) return 0;
    if (bare[3] == '0') return 0;  // no COM0, no leading zeros
    int number = 0;
    for (size_t i = 3; i < bare.size(); ++i) {
        if (!IsDigit(bare[i])) return 0;
        number = number * 10 + (bare[i] - '0');
    }
    // COM255 gives 255, while COM256 passes the checks above and still gives 0.
    return number <= kHighestComPort ? number : 0;
}

std::string ComPortOpenName(const std::string& name) {
    const int number = ComPortNumber(name);
    if (number == 0) return StartsWithDevicePrefix(name) ? name : kDevicePrefix + name;
    const std::string com = "COM" + std::to_string(number);
    return number <= 9 ? com : kDevicePrefix + com;
}

std::string ComPortShortName(const std::string& name) {
    const int number = ComPortNumber(name);
    return number == 0 ? ComPortOpenName(name) : "COM" + std::to_string(number);
}

}  // namespace VelmarToolSet
