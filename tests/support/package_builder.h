#pragma once
// Package files built byte by byte in tests, independent of the package writer under
// test, so that a parse test checks the reader against the layout itself:
//   0 tag(10) | 10 text1(7) | 17 text2(16) | 33 text3(11) | 44 0 | 45 address(12)
//   57 text4(3) | 60 0 | 61 data type | 62 length BE | 66 payload CRC BE | 70 text5(8)
//   78 CRC of bytes 0..77 | 82 payload
#include <cstdint>
#include <optional>
#include <string>

#include "upgrade_data/package_check.h"

namespace sl_test {

struct PackageFields {
    std::string tag = VelmarToolSet::PackageLayout::kNormalTag;  // written into 10 bytes with 0x00 fill
    std::string text1 = "AB";           // each text field: text, then 0x00 fill
    std::string text2 = "CD";
    std::string text3;
    std::string address = "FA020000";   // 12 bytes: plain with 0x00 fill ...
    bool invertAddress = false;         // ... or bit-inverted with 0xFF fill
    std::string text4 = "001";
    uint8_t dataType = 2;               // APP
    std::string text5 = "V1";
    std::optional<uint32_t> statedLength;  // default: the payload's size
    bool breakHeaderCrc = false;        // store a header CRC that does not match
    bool breakPayloadCrc = false;       // store a payload CRC that does not match
};

// The complete package: 82-byte header with correct CRCs (unless broken on purpose),
// then the payload.
std::string MakePackage(const PackageFields& fields, const std::string& payload);

// A correct package of that data type around the payload.
std::string MakePackage(uint8_t dataType, const std::string& payload);

}  // namespace sl_test
