// Whole-file reading through the wide calls, so that a path with any character works.
#include <cerrno>
#include <system_error>

#include "platform/windows_text.h"
#include "platform/file_bytes.h"

namespace VelmarToolSet {

namespace {

// Closes the handle on every way out.
struct OpenedFile {
    HANDLE handle;
    ~OpenedFile() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};

[[noreturn]] void FailWithLastError(const std::string& path) {
    throw FileFailure(kCannotOpenFileText, path, platform::SystemErrorText(GetLastError()));
}

}  // namespace

std::string ReadFileBytes(const std::string& path) {
    const std::wstring widePath = platform::WideFromUtf8(path);
    // Windows refuses to open a folder as a file with "Access is denied"; the reason the
    // operator needs is the one Linux gives.
    const DWORD attributes = GetFileAttributesW(widePath.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        throw FileFailure(kCannotOpenFileText, path, EISDIR);
    // Others may go on reading and writing it, as on Linux.
    const OpenedFile file{CreateFileW(widePath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (file.handle == INVALID_HANDLE_VALUE) FailWithLastError(path);

    std::string bytes;
    LARGE_INTEGER size{};
    if (GetFileType(file.handle) == FILE_TYPE_DISK && GetFileSizeEx(file.handle, &size) && size.QuadPart > 0 &&
        static_cast<unsigned long long>(size.QuadPart) < bytes.max_size())
        bytes.reserve(static_cast<size_t>(size.QuadPart));
    // Chunks rather than the stated size, so pipes and files that change still read whole.
    char chunk[64 * 1024];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.handle, chunk, sizeof chunk, &got, nullptr)) {
            if (GetLastError() == ERROR_BROKEN_PIPE) return bytes;  // a pipe's writer is done
            FailWithLastError(path);
        }
        if (got == 0) return bytes;
        bytes.append(chunk, got);
    }
}

}  // namespace VelmarToolSet
