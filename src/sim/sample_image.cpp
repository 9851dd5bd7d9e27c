/*
 * Builds a package image in memory: a seeded generator fills the payload, its length and CRC go
 * into the header, and the header's own CRC is put between header and payload. The same size and
 * options give the same bytes.
 */
#include "sim/sample_image.h"

#include <algorithm>

#include "upgrade_data/crc32.h"
#include "upgrade_data/package_check.h"

namespace VelmarToolSet {

namespace {

void PutText(std::string& header, size_t offset, size_t width, const std::string& text) {
    // One byte of the field is left for the closing zero: with a width of 4, ABCDE is stored as
    // ABC.
    const size_t n = std::min(width - 1, text.size());
    header.replace(offset, n, text, 0, n);
}

}  // namespace

std::string BuildImageHeader(const ImageHeaderFields& fields) {
    using namespace PackageLayout;
    std::string header(kHeaderCrc, '\0');
    PutText(header, kTag, kTagWidth, fields.tag);
    PutText(header, kText1, kText1Width, fields.text1);
    PutText(header, kText2, kText2Width, fields.text2);
    PutText(header, kText3, kText3Width, fields.text3);
    PutText(header, kAddress, kAddressWidth, fields.addressText);
    header[kDataType] = static_cast<char>(fields.dataType);
    std::string numbers;
    PutBE32(numbers, fields.payloadLength);
    PutBE32(numbers, fields.payloadCrc);
    // Overwrites as many bytes as it inserts, so the header keeps its length and the later offsets
    // stay right.
    header.replace(kPayloadLength, numbers.size(), numbers);
    PutText(header, kText5, kText5Width, fields.text5);
    return header;
}

std::string MakeSampleImage(size_t payloadSize, const SampleImageOptions& options) {
    std::string payload(payloadSize, '\0');
    // Xorshift never leaves a state of 0, which would give an all-zero payload, so seed 0 plays as
    // seed 1.
    uint32_t state = options.seed ? options.seed : 1;
    for (auto& byte : payload) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<char>(state);
    }

    ImageHeaderFields fields;
    fields.tag = options.tag;
    fields.text1 = "SIM";
    fields.text2 = "SAMPLE IMAGE";
    fields.text3 = "TEST";
    fields.addressText = "80000000";
    fields.dataType = options.dataType;
    fields.payloadLength = static_cast<uint32_t>(payload.size());
    fields.payloadCrc = Crc32Mpeg2(payload);
    fields.text5 = "V1.0";
    const std::string header = BuildImageHeader(fields);

    std::string image = header;
    PutBE32(image, Crc32Mpeg2(header));
    image += payload;
    return image;
}

}  // namespace VelmarToolSet
