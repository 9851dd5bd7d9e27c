#pragma once
// The byte layout of a package header and the checks that decide whether a byte
// string is a package. Rs232Header parses with them; the command-line tool shows them.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace VelmarToolSet {

namespace PackageLayout {
constexpr size_t kTag = 0, kTagWidth = 10;
constexpr size_t kText1 = 10, kText1Width = 7;
constexpr size_t kText2 = 17, kText2Width = 16;
constexpr size_t kText3 = 33, kText3Width = 11;
constexpr size_t kAddress = 45, kAddressWidth = 12;
constexpr size_t kText4 = 57, kText4Width = 3;
constexpr size_t kDataType = 61;
constexpr size_t kPayloadLength = 62;
constexpr size_t kPayloadCrc = 66;
constexpr size_t kText5 = 70, kText5Width = 8;
constexpr size_t kHeaderCrc = 78;   // CRC of bytes 0..77
constexpr size_t kHeaderSize = 82;  // the payload starts here
// Tags, each followed by a 0x00 byte in the header: a normal package, and a forced one.
constexpr char kNormalTag[] = "KYINFO";
constexpr char kForcedTag[] = "DLDFDA";
constexpr size_t kTagNameSize = sizeof kNormalTag;  // the name and its 0x00 byte
// True when `header` starts with `tag` and its 0x00 byte.
bool HasTag(const char* header, size_t size, const char* tag);
}  // namespace PackageLayout

// The address field is either plain with 0x00 fill or wholly bit-inverted with 0xFF
// fill; its last byte tells which. `header` holds at least PackageLayout::kHeaderSize bytes.
bool IsAddressInverted(const char* header);
// Turns a bit-inverted address field of `header` back into plain text, in place.
void RestoreInvertedAddress(char* header);

// Reads one white-space-delimited token from bytes[pos, end) the way a stream reads a
// word of at most `width` characters: skips white space (0x09..0x0D, 0x20), then takes
// bytes up to the next white space, the width or `end`. 0x00 is not white space, so a
// field keeps its trailing fill bytes. Advances pos past the token.
std::string ReadHeaderToken(const char* bytes, size_t end, size_t& pos, size_t width);

// "" when a length field of `stated` bytes fits a payload of `held` bytes, else what is
// wrong, for a message: "length field says 5000 bytes, the payload holds 100".
std::string PackageLengthProblem(uint32_t stated, size_t held);

// What the header of a byte string says about it, checked but not yet believed.
struct PackageCheck {
    bool longEnough = false;   // at least 82 bytes
    std::string tag;           // first token of the header, at most 10 bytes
    bool tagKnown = false;     // starts with "KYINFO" or "DLDFDA" and a 0x00 byte
    bool forcedTag = false;    // "DLDFDA": headers are then sent as forced headers
    uint32_t headerCrcStored = 0;
    uint32_t headerCrcComputed = 0;
    uint32_t payloadLengthStated = 0;
    size_t payloadSize = 0;    // bytes from offset 82 to the end
    uint32_t payloadCrcStored = 0;
    uint32_t payloadCrcComputed = 0;

    bool HeaderCrcOk() const { return longEnough && headerCrcStored == headerCrcComputed; }
    bool PayloadCrcOk() const { return longEnough && payloadCrcStored == payloadCrcComputed; }
    bool IsPackage() const { return longEnough && tagKnown && HeaderCrcOk() && PayloadCrcOk(); }
    // The length field claims no more than the payload holds. A receiver asks for blocks
    // up to the length it is told: beyond the payload there is nothing to send.
    bool LengthFits() const { return PackageLengthProblem(payloadLengthStated, payloadSize).empty(); }
};

// A package whose length field claims more than its payload holds, refused when it is
// added for an upgrade.
class PackageLengthError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Checks tag and both CRCs of a whole package held in bytes[0, size).
PackageCheck CheckPackage(const char* bytes, size_t size);
inline PackageCheck CheckPackage(const std::string& bytes) { return CheckPackage(bytes.data(), bytes.size()); }

}  // namespace VelmarToolSet
