#pragma once
// In-memory upgrade images for engine tests: a real package (82-byte header, payload)
// around a payload of known bytes. Header-only.
#include <memory>
#include <string>

#include "upgrade_data/upgrade_buf.h"

namespace sl_test {

// `size` bytes that differ from block to block, so a misplaced block shows.
inline std::string PatternPayload(size_t size, unsigned seed = 1) {
    std::string bytes(size, '\0');
    unsigned x = seed * 2654435761u + 12345u;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<char>(x >> 16);
    }
    return bytes;
}

inline VelmarToolSet::UpgradeBufPtr MakeUpgradeImage(const std::string& payload, int id,
                                                     const std::string& fileName = "image.pck",
                                                     uint8_t dataType = 0) {
    auto buffer = std::make_shared<VelmarToolSet::UpgradeBuf_ID>();
    VelmarToolSet::Rs232Header& header = buffer->Header;
    header.Text1 = "TEST";
    header.Text2 = "ENGINE";
    header.Text3 = "IMAGE";
    header.AddressText = "FA020000";
    header.Text4 = "002";
    header.DataType = dataType;
    header.Text5 = "V1";
    header.Payload = payload;
    header.PayloadLength = static_cast<uint32_t>(payload.size());
    buffer->Data = header.BuildPackage(true, false);
    buffer->Id = id;
    buffer->FileName = fileName;
    return buffer;
}

}  // namespace sl_test
