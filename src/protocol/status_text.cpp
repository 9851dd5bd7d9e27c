#include "protocol/status_text.h"

#include <algorithm>

namespace VelmarToolSet {

namespace {

constexpr size_t kLongestShownName = 17;
constexpr size_t kShortStemLength = 11;

}  // namespace

std::string ShortFileName(const std::string& path) {
    const size_t separator = path.find_last_of("/\\");
    const std::string name = separator == std::string::npos ? path : path.substr(separator + 1);
    const size_t dot = name.rfind('.');
    std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
    if (name.size() > kLongestShownName && (dot == std::string::npos || dot >= kShortStemLength))
        stem = name.substr(0, kShortStemLength) + "~";
    return stem + ext;
}

std::string StatusWithFileName(const std::string& prefix, const std::string& path) {
    return prefix + "(" + ShortFileName(path) + ")";
}

unsigned TransmitProgress(uint32_t offset, uint32_t payloadLength) {
    if (payloadLength == 0) return 10;
    // 64-bit, so that offsets of large images do not overflow.
    const uint64_t sent = static_cast<uint64_t>(offset) * 100u / payloadLength;
    return static_cast<unsigned>(std::min<uint64_t>(sent, 99) + 10);
}

unsigned ProgrammingProgress(uint32_t percent) { return std::min<uint32_t>(percent, 100) * 20 / 100 + 100; }

unsigned ProgressPercent(uint32_t value) { return std::min<uint32_t>(value, 120) * 100 / 120; }

}  // namespace VelmarToolSet
