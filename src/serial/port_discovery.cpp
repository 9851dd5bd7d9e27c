// The parts of port discovery that every system shares.
#include "serial/port_discovery.h"

#include <algorithm>

#include "platform/port_name_order.h"

namespace VelmarToolSet {

void SortByPortNumber(std::vector<std::string>& names) {
    std::sort(names.begin(), names.end(), platform::PortNameLess);
}

std::string UnderRoot(const std::string& root, const std::string& path) {
    std::string base = root;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + path;
}

}  // namespace VelmarToolSet
