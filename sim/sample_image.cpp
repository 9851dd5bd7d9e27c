#include "sim/sample_image.h"

#include <algorithm>

#include "protocol/crc32.h"
#include "protocol/frame.h"

namespace VelmarToolSet {

namespace {

void PutText(std::string& header, size_t offset, size_t width, const std::string& text) {
    header.replace(offset, std::min(width, text.size()), text, 0, std::min(width, text.size()));
}

}  // namespace

std::string MakeSampleImage(size_t payloadSize, const SampleImageOptions& options) {
    std::string payload(payloadSize, '\0');
    uint32_t state = options.seed ? options.seed : 1;
    for (auto& byte : payload) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<char>(state);
    }

    std::string header(kHeaderPayloadSize, '\0');
    PutText(header, 0, 10, options.tag);
    PutText(header, 10, 6, "SIM");
    PutText(header, 17, 15, "SAMPLE IMAGE");
    PutText(header, 33, 11, "TEST");
    PutText(header, 45, 11, "80000000");
    header[61] = static_cast<char>(options.dataType);
    std::string numbers;
    PutBE32(numbers, static_cast<uint32_t>(payload.size()));
    PutBE32(numbers, Crc32Mpeg2(payload));
    header.replace(62, 8, numbers);
    PutText(header, 70, 7, "V1.0");

    std::string image = header;
    PutBE32(image, Crc32Mpeg2(header));
    image += payload;
    return image;
}

}  // namespace VelmarToolSet
