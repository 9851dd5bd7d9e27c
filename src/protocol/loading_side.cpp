#include "protocol/loading_side.h"

#include "upgrade_data/crc32.h"
#include "upgrade_data/package_check.h"

namespace VelmarToolSet {

std::string DataRequestPayload(uint16_t length, uint32_t offset) {
    std::string payload{static_cast<char>(length >> 8), static_cast<char>(length)};
    PutBE32(payload, offset);
    return payload;
}

std::string ProgressPayload(uint32_t percent) {
    std::string payload;
    PutBE32(payload, percent);
    return payload;
}

bool HasNormalHeaderTag(const uint8_t* header) {
    return PackageLayout::HasTag(reinterpret_cast<const char*>(header), PackageLayout::kTagNameSize,
                                 PackageLayout::kNormalTag);
}

}  // namespace VelmarToolSet
