#include "upgrade_data/package_check.h"

#include <cstring>

#include "upgrade_data/crc32.h"

namespace VelmarToolSet {
namespace {

bool IsWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

bool PackageLayout::HasTag(const char* header, size_t size, const char* tag) {
    return size >= kTagNameSize && std::memcmp(header, tag, kTagNameSize) == 0;
}

std::string ReadHeaderToken(const char* bytes, size_t end, size_t& pos, size_t width) {
    while (pos < end && IsWhiteSpace(bytes[pos])) ++pos;
    const size_t begin = pos;
    while (pos < end && pos - begin < width && !IsWhiteSpace(bytes[pos])) ++pos;
    return std::string(bytes + begin, pos - begin);
}

bool IsAddressInverted(const char* header) {
    using namespace PackageLayout;
    return static_cast<uint8_t>(header[kAddress + kAddressWidth - 1]) == 0xFF;
}

void RestoreInvertedAddress(char* header) {
    using namespace PackageLayout;
    for (size_t i = kAddress; i < kAddress + kAddressWidth; ++i) header[i] = static_cast<char>(~header[i]);
}

PackageCheck CheckPackage(const char* bytes, size_t size) {
    using namespace PackageLayout;
    PackageCheck check;
    if (size < kHeaderSize) return check;
    check.longEnough = true;

    size_t pos = kTag;
    check.tag = ReadHeaderToken(bytes, kHeaderSize, pos, kTagWidth);
    check.forcedTag = HasTag(check.tag.data(), check.tag.size(), kForcedTag);
    check.tagKnown = check.forcedTag || HasTag(check.tag.data(), check.tag.size(), kNormalTag);

    check.headerCrcStored = GetBE32(bytes + kHeaderCrc);
    check.headerCrcComputed = Crc32Mpeg2(bytes, kHeaderCrc);
    check.payloadLengthStated = GetBE32(bytes + kPayloadLength);
    check.payloadSize = size - kHeaderSize;
    check.payloadCrcStored = GetBE32(bytes + kPayloadCrc);
    check.payloadCrcComputed = Crc32Mpeg2(bytes + kHeaderSize, check.payloadSize);
    return check;
}

std::string PackageLengthProblem(uint32_t stated, size_t held) {
    if (stated <= held) return "";
    return "length field says " + std::to_string(stated) + " bytes, the payload holds " + std::to_string(held);
}

}  // namespace VelmarToolSet
