#include <cerrno>
#include <cstring>

#include "platform/windows_text.h"
#include "records/file_access.h"

namespace records {

std::string FolderOfFile(const std::string& path) {
    const size_t separator = path.find_last_of("\\/");
    if (separator == std::string::npos) return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : ".";
    // A drive's root keeps its separator: "C:\".
    if (separator == 0 || (separator == 2 && path[1] == ':')) return path.substr(0, separator + 1);
    return path.substr(0, separator);
}

bool FileExists(const std::string& path) {
    return GetFileAttributesW(platform::WideFromUtf8(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Windows' permissions are access lists that only an attempt tells for sure; what is
// checked here is what can be told without one: a folder that is not there or is no
// folder. The rest SQLite reports when it creates the file.
std::string WhyFolderRefusesNewFiles(const std::string& folder) {
    const DWORD attributes = GetFileAttributesW(platform::WideFromUtf8(folder).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return platform::SystemErrorText(GetLastError());
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return std::strerror(ENOTDIR);
    return {};
}

std::string WhyFileRefusesWrites(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(platform::WideFromUtf8(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return platform::SystemErrorText(GetLastError());
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return std::strerror(EISDIR);
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return platform::SystemErrorText(ERROR_ACCESS_DENIED);
    return {};
}

}  // namespace records
