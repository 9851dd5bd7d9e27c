// The parts of port discovery that every system shares.
#include "serial/port_discovery.h"

#include <algorithm>
#include <cctype>
#include <tuple>

namespace VelmarToolSet {

namespace {

// The decimal number at the end of a name (12 for ttyUSB12 and COM12); 0 when there is none.
unsigned long TrailingNumber(const std::string& name) {
    size_t begin = name.size();
    while (begin > 0 && std::isdigit(static_cast<unsigned char>(name[begin - 1]))) --begin;
    if (begin == name.size()) return 0;
    const std::string digits = name.substr(begin, 9);  // enough for any port and no overflow
    return std::stoul(digits);
}

}  // namespace

void SortByPortNumber(std::vector<std::string>& names) {
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return std::make_tuple(TrailingNumber(a), a) < std::make_tuple(TrailingNumber(b), b);
    });
}

std::string UnderRoot(const std::string& root, const std::string& path) {
    std::string base = root;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + path;
}

}  // namespace VelmarToolSet
