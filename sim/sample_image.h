#pragma once
// Upgrade images for tests and benchmarks: an 82-byte package header (tag, texts, data
// type, payload length, payload CRC, header CRC) and a deterministic pseudo-random payload.
#include <cstddef>
#include <cstdint>
#include <string>

namespace VelmarToolSet {

struct SampleImageOptions {
    std::string tag = "KYINFO";  // "DLDFDA" for a forced package
    uint32_t seed = 1;           // payload pattern
    uint8_t dataType = 0;
};

// The whole package file: header, header CRC, payload of `payloadSize` bytes.
std::string MakeSampleImage(size_t payloadSize, const SampleImageOptions& options = {});

}  // namespace VelmarToolSet
