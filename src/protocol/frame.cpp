#include "protocol/frame.h"

#include "upgrade_data/crc32.h"

namespace VelmarToolSet {

std::string BuildFrame(uint8_t type, const std::string& payload) {
    std::string frame;
    frame.reserve(payload.size() + 8);
    frame.push_back(static_cast<char>(kFrameStart));
    frame.push_back(static_cast<char>((payload.size() + 5) & 0xFFu));
    frame.push_back(static_cast<char>(type));
    frame += payload;
    PutBE32(frame, Crc32Mpeg2(frame.data() + 2, payload.size() + 1));
    frame.push_back(static_cast<char>(kFrameEnd));
    return frame;
}

bool CheckFrame(const uint8_t* bytes, size_t len, uint8_t& type, std::string& payload) {
    if (len < 8 || bytes[0] != kFrameStart || bytes[len - 1] != kFrameEnd) return false;
    if (Crc32Mpeg2(bytes + 2, len - 3) != 0) return false;
    type = bytes[2];
    payload.assign(reinterpret_cast<const char*>(bytes + 3), len - 8);
    return true;
}

bool BuildDataBlockReply(const std::string& image, uint32_t offset, uint32_t length, std::string& out) {
    out.clear();
    const uint64_t begin = uint64_t(kPackageHeaderSize) + offset;
    if (begin + length > image.size()) return false;
    out.reserve(length + 4);
    out.append(image, static_cast<size_t>(begin), length);
    PutBE32(out, Crc32Mpeg2(out.data(), length));
    return true;
}

}  // namespace VelmarToolSet
