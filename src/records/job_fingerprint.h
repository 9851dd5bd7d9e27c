#pragma once
// What identifies a job: the images of the upgrade list, in order, by name, size and CRC.
// Records of units upgraded with the same list carry the same fingerprint, so a line's
// records group by job.
#include <cstdint>
#include <string>
#include <vector>

namespace records {

struct JobImage {
    std::string name;  // the file name, without its folder
    std::uint64_t size = 0;
    std::string crc;  // hex, as the record states it
};

// SHA-256 over the list, as 64 hex digits; "" for an empty list. Each field is written
// with its length first, so that no two lists give the same bytes.
std::string JobFingerprint(const std::vector<JobImage>& images);

}  // namespace records
