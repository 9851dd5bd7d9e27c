#include <cerrno>
#include <cstring>

#include "platform/windows_text.h"
#include "platform/file_access.h"

namespace platform {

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

namespace {

// A handle that asks for no access: it opens a file that another program holds open too.
HANDLE OpenToIdentify(const std::string& path) {
    return CreateFileW(platform::WideFromUtf8(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The volume and the file's index on it, which name one file whatever the path or link.
bool FileIdentity(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
    const HANDLE handle = OpenToIdentify(path);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool known = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    return known;
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
    BY_HANDLE_FILE_INFORMATION first{}, second{};
    return FileIdentity(a, first) && FileIdentity(b, second) &&
           first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

std::string FileStart(const std::string& path, size_t count) {
    const HANDLE handle = CreateFileW(platform::WideFromUtf8(path).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return "";
    std::string start(count, '\0');
    DWORD got = 0;
    const bool read = GetFileType(handle) == FILE_TYPE_DISK &&
                      ReadFile(handle, start.data(), static_cast<DWORD>(count), &got, nullptr);
    if (!read) got = 0;
    CloseHandle(handle);
    start.resize(got);
    return start;
}

}  // namespace platform
