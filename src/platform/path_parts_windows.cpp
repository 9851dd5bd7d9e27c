// Path parts on Windows: "\" and "/" both separate, and a drive ("C:") comes first.
#include "platform/path_parts.h"

namespace platform {

namespace {

// "C:" at the start of the path; "C:key.txt" is key.txt in drive C's current folder.
bool StartsWithDrive(const std::string& path) { return path.size() >= 2 && path[1] == ':'; }

}  // namespace

size_t FileNameStart(const std::string& path) {
    const size_t separator = path.find_last_of("\\/");
    if (separator != std::string::npos) return separator + 1;
    return StartsWithDrive(path) ? 2 : 0;
}

std::string FolderOfFile(const std::string& path) {
    const size_t separator = path.find_last_of("\\/");
    if (separator == std::string::npos) return StartsWithDrive(path) ? path.substr(0, 2) : ".";
    // Without its separator "C:\" would be drive C's current folder, and "\" nothing.
    const bool root = separator == 0 || (separator == 2 && StartsWithDrive(path));
    return path.substr(0, root ? separator + 1 : separator);
}

}  // namespace platform
