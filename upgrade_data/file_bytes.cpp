#include "upgrade_data/file_bytes.h"

#include <filesystem>
#include <fstream>

namespace VelmarToolSet {

const char* const kCannotOpenFileText = "error: Cannot Open File";

std::string ReadFileBytes(const std::string& path) {
    std::error_code ec;
    // A directory opens as a stream on Linux but cannot be read.
    if (std::filesystem::is_directory(path, ec)) throw FileFailure(kCannotOpenFileText);
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) throw FileFailure(kCannotOpenFileText);

    std::string bytes;
    const auto size = std::filesystem::file_size(path, ec);
    if (!ec) bytes.reserve(static_cast<size_t>(size));
    if (!AppendStreamBytes(in, bytes)) throw FileFailure(kCannotOpenFileText);
    return bytes;
}

bool AppendStreamBytes(std::istream& in, std::string& bytes) {
    // Chunks rather than a stated size, so pipes and files that change still read whole.
    char chunk[64 * 1024];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) bytes.append(chunk, static_cast<size_t>(in.gcount()));
    return !in.bad();
}

}  // namespace VelmarToolSet
