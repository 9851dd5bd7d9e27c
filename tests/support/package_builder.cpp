/*
 * Builds a package as one growing string, appending every field in layout order so that each
 * offset follows from the widths before it. The two CRCs depend on that order: the payload's is
 * stored inside the header, and the header's is taken over whatever has been appended so far.
 */
#include "support/package_builder.h"

#include "upgrade_data/crc32.h"

namespace sl_test {
namespace {

// Cuts text that is too long and pads short text, so later offsets hold: "AB" in width 7 gives two
// letters and five fill bytes.
void PutField(std::string& out, const std::string& text, size_t width, char fill = '\0') {
    std::string field = text.substr(0, width);
    field.resize(width, fill);
    out += field;
}

}  // namespace

std::string MakePackage(const PackageFields& fields, const std::string& payload) {
    using VelmarToolSet::Crc32Mpeg2;
    using VelmarToolSet::PutBE32;
    std::string out;
    PutField(out, fields.tag, 10);
    PutField(out, fields.text1, 7);
    PutField(out, fields.text2, 16);
    PutField(out, fields.text3, 11);
    out.push_back('\0');
    if (fields.invertAddress) {
        std::string inverted = fields.address;
        for (char& c : inverted) c = static_cast<char>(~c);
        // The fill is the complement of 0x00, so the whole field is the plain field inverted.
        PutField(out, inverted, 12, static_cast<char>(0xFF));
    } else {
        PutField(out, fields.address, 12);
    }
    PutField(out, fields.text4, 3);
    out.push_back('\0');
    out.push_back(static_cast<char>(fields.dataType));
    PutBE32(out, fields.statedLength.value_or(static_cast<uint32_t>(payload.size())));
    PutBE32(out, Crc32Mpeg2(payload) ^ (fields.breakPayloadCrc ? 1u : 0u));
    PutField(out, fields.text5, 8);
    // At this point out holds exactly bytes 0 to 77. A broken payload CRC is already among them,
    // so the header CRC still matches it and only the payload check fails.
    PutBE32(out, Crc32Mpeg2(out) ^ (fields.breakHeaderCrc ? 1u : 0u));
    return out + payload;
}

std::string MakePackage(uint8_t dataType, const std::string& payload) {
    PackageFields fields;
    fields.dataType = dataType;
    return MakePackage(fields, payload);
}

}  // namespace sl_test
