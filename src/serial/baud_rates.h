#pragma once
// The line rates the loader offers, slowest first: the window's baud-rate choice lists
// them in this order (its selection is an index into this list) and the serial port
// opens at no other.
#include <algorithm>
#include <array>
#include <cstddef>

namespace VelmarToolSet {

inline constexpr std::array<int, 10> kSupportedBaudRates{110, 300, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

inline constexpr const std::array<int, 10>& SupportedBaudRates() { return kSupportedBaudRates; }

inline constexpr int kDefaultBaudRate = 115200;

// Where kDefaultBaudRate stands in the list: the entry the window's choice (and a new
// settings file) starts with.
inline constexpr int kDefaultBaudRateIndex = [] {
    for (std::size_t i = 0; i < kSupportedBaudRates.size(); ++i)
        if (kSupportedBaudRates[i] == kDefaultBaudRate) return static_cast<int>(i);
    return -1;
}();
static_assert(kDefaultBaudRateIndex >= 0, "the default rate is one of the supported rates");

// Whether a port opens at this rate.
inline bool IsSupportedBaudRate(int baudRate) {
    return std::find(kSupportedBaudRates.begin(), kSupportedBaudRates.end(), baudRate) != kSupportedBaudRates.end();
}

}  // namespace VelmarToolSet
