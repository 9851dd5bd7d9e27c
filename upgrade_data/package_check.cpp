/*
 * Reads a package held in memory and reports what its header states beside what the bytes give:
 * tag, CRCs and payload length. CheckPackage leaves comparing the CRCs and lengths to its caller,
 * and PackageLengthProblem words a payload that is too short. The address functions detect and
 * undo an inverted address field in place.
 */
#include "upgrade_data/package_check.h"

#include <cstring>

#include "upgrade_data/crc32.h"

namespace VelmarToolSet {
namespace {

bool IsWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// ReadHeaderToken does not take 0x00 for white space, so the byte stays in the tag; "DLDFDA" and a
// space give 6 bytes and no match.
bool TagIs(const std::string& tag, const char* name) {
    // The name and the 0x00 byte behind it: 7 bytes.
    return tag.size() >= 7 && std::memcmp(tag.data(), name, 7) == 0;
}

}  // namespace

// Skipped white space does not count towards width, and pos ends just behind the token.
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

// A second call inverts the address again, so test IsAddressInverted first.
void RestoreInvertedAddress(char* header) {
    using namespace PackageLayout;
    for (size_t i = kAddress; i < kAddress + kAddressWidth; ++i) header[i] = static_cast<char>(~header[i]);
}

PackageCheck CheckPackage(const char* bytes, size_t size) {
    using namespace PackageLayout;
    PackageCheck check;
    // Keeps the reads below inside the buffer and payloadSize from wrapping around.
    if (size < kHeaderSize) return check;
    check.longEnough = true;

    size_t pos = kTag;
    check.tag = ReadHeaderToken(bytes, kHeaderSize, pos, kTagWidth);
    check.forcedTag = TagIs(check.tag, "DLDFDA\0");
    check.tagKnown = check.forcedTag || TagIs(check.tag, "KYINFO\0");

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
