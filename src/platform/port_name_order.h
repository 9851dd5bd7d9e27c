#pragma once
// The one order of port names, for every list of ports: numbers in a name compare as
// numbers, so ttyUSB2 comes before ttyUSB10 and COM9 before COM10, and a yield table's
// "station ttyUSB2" before "station ttyUSB10".
#include <string>

namespace platform {

// Names compared piece by piece, a run of digits by its value; names that read the same
// ("COM1", "COM01") by their text, so the order is total.
bool PortNameLess(const std::string& a, const std::string& b);

}  // namespace platform
