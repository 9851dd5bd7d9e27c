#include "records/job_fingerprint.h"

#include "platform/sha256.h"

namespace records {

namespace {

void AppendField(std::string& bytes, const std::string& field) {
    bytes += std::to_string(field.size());
    bytes += ':';
    bytes += field;
}

}  // namespace

std::string JobFingerprint(const std::vector<JobImage>& images) {
    if (images.empty()) return "";
    std::string bytes = "software-loader job 1\n";
    for (const JobImage& image : images) {
        AppendField(bytes, image.name);
        AppendField(bytes, std::to_string(image.size));
        AppendField(bytes, image.crc);
        bytes += '\n';
    }
    return platform::Sha256Hex(bytes);
}

}  // namespace records
