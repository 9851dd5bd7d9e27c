#include "platform/file_bytes.h"

namespace VelmarToolSet {

const char* const kCannotOpenFileText = "error: Cannot Open File";

bool AppendStreamBytes(std::istream& in, std::string& bytes) {
    char chunk[64 * 1024];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) bytes.append(chunk, static_cast<size_t>(in.gcount()));
    return !in.bad();
}

}  // namespace VelmarToolSet
