#pragma once
// Framed messages of the serial protocol:
//   0x02, n, type, payload (n-5 bytes), CRC-32/MPEG-2 over type+payload (4 bytes BE), 0x03
// where n = payload length + 5 (truncated to 8 bits). A frame is n + 3 bytes long.
#include <cstddef>
#include <cstdint>
#include <string>

#include "upgrade_data/package_check.h"

namespace VelmarToolSet {

constexpr uint8_t kFrameStart = 0x02;
constexpr uint8_t kFrameEnd = 0x03;
// The image header sent in a header frame: the package header up to its CRC.
constexpr size_t kHeaderPayloadSize = PackageLayout::kHeaderCrc;
// Header and its CRC: data offset 0 is file byte 82.
constexpr size_t kPackageHeaderSize = PackageLayout::kHeaderSize;

enum MessageType : uint8_t {
    // From the loading side (receiver boot loader; the PC during read-back).
    MsgHeaderRequest = 1,
    MsgDataRequest = 2,
    MsgText = 3,
    MsgProgress = 4,
    MsgReadProgramData = 10,
    MsgReadFactoryData = 11,
    // From the sending side (the PC during an upgrade; the receiver during read-back).
    MsgHeader = 1,
    MsgDebugMode = 5,
    MsgForcedHeader = 92,
};

// The size of a frame with `payload` bytes of payload.
constexpr size_t FrameSize(size_t payload) { return payload + 8; }

// The n + 3 bytes of a frame with this type and payload.
std::string BuildFrame(uint8_t type, const std::string& payload);

// The one check of a received frame, whoever receives it: valid when byte 0 is 0x02,
// byte len-1 is 0x03, len-3 >= 5 and the CRC over bytes 2..len-2 is 0. The length byte
// is not compared with len: the receive loop takes len from it, and a read-back answer
// is taken whole at one of its two expected sizes (the CRC does not cover the length
// byte, so only the bytes it covers decide).
// On success yields the type (byte 2) and the payload (bytes 3..len-6).
bool CheckFrame(const uint8_t* bytes, size_t len, uint8_t& type, std::string& payload);

// The reply to a data request: `length` bytes of `image` from file byte 82 + offset on,
// then their CRC (4 bytes BE). Returns false, leaving `out` empty, when the range does
// not lie inside the image.
bool BuildDataBlockReply(const std::string& image, uint32_t offset, uint32_t length, std::string& out);

}  // namespace VelmarToolSet
