#pragma once
// How long bytes take on a serial line: 10 bits a byte (start bit, 8 data bits, stop bit).
#include <chrono>
#include <cstddef>

namespace VelmarToolSet {

constexpr long long kBitsPerByte = 10;

// The wire time of `bytes` at `baudRate`; 0 for a rate of 0 or less (an unpaced line).
constexpr std::chrono::microseconds WireTime(size_t bytes, int baudRate) {
    return baudRate > 0 ? std::chrono::microseconds(static_cast<long long>(bytes) * kBitsPerByte * 1000000 / baudRate)
                        : std::chrono::microseconds(0);
}

}  // namespace VelmarToolSet
