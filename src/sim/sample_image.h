#pragma once
// Upgrade images for tests and benchmarks: an 82-byte package header (tag, texts, data
// type, payload length, payload CRC, header CRC) and a deterministic pseudo-random payload.
#include <cstddef>
#include <cstdint>
#include <string>

#include "upgrade_data/package_check.h"

namespace VelmarToolSet {

struct SampleImageOptions {
    std::string tag = PackageLayout::kNormalTag;  // PackageLayout::kForcedTag for a forced package
    uint32_t seed = 1;           // payload pattern
    uint8_t dataType = 0;
};

// The fields of a package header that the simulators fill in.
struct ImageHeaderFields {
    std::string tag;
    std::string text1, text2, text3;
    std::string addressText;
    uint8_t dataType = 0;
    uint32_t payloadLength = 0;
    uint32_t payloadCrc = 0;
    std::string text5;
};

// The 78 header bytes (the header without its CRC). Each text is cut so that its field's
// last byte stays 0x00; unused bytes are 0x00.
std::string BuildImageHeader(const ImageHeaderFields& fields);

// The whole package file: header, header CRC, payload of `payloadSize` bytes.
std::string MakeSampleImage(size_t payloadSize, const SampleImageOptions& options = {});

}  // namespace VelmarToolSet
