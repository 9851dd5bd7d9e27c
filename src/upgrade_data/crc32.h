#pragma once
// CRC-32/MPEG-2: polynomial 0x04C11DB7, initial value 0xFFFFFFFF, no reflection,
// no final XOR. Because there is no final XOR, the CRC over a run of bytes followed
// by its own CRC (most significant byte first) is 0; receivers check that way.
#include <cstddef>
#include <cstdint>
#include <string>

namespace VelmarToolSet {

constexpr uint32_t kCrcInitial = 0xFFFFFFFFu;

// Continues a CRC over `count` more bytes; start with kCrcInitial.
// Crc32Mpeg2(p, 0) is 0xFFFFFFFF.
uint32_t Crc32Mpeg2(const void* bytes, size_t count, uint32_t crc = kCrcInitial);

inline uint32_t Crc32Mpeg2(const std::string& bytes) { return Crc32Mpeg2(bytes.data(), bytes.size()); }

// Big-endian helpers: every multi-byte number on the line and in packages is big-endian.
inline void PutBE32(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>(v >> 24));
    out.push_back(static_cast<char>(v >> 16));
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v));
}
inline uint32_t GetBE32(const void* p) {
    auto b = static_cast<const unsigned char*>(p);
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}
inline uint16_t GetBE16(const void* p) {
    auto b = static_cast<const unsigned char*>(p);
    return static_cast<uint16_t>((b[0] << 8) | b[1]);
}

}  // namespace VelmarToolSet
