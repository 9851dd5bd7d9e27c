// Whole-file writes on Windows: a new file beside the target, written, flushed to disk
// and moved over the target in one step (MoveFileExW), all through the wide calls.
#include <algorithm>
#include <atomic>
#include <cerrno>

#include "platform/windows_text.h"
#include "platform/atomic_file_write.h"

namespace VelmarToolSet {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Where the folder part of a path ends: after its last separator, or after a drive
// ("C:name" names a file in drive C's current folder). npos for a bare name.
size_t LastSeparator(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    if (slash != std::string::npos) return slash;
    return path.size() >= 2 && path[1] == ':' ? 1 : std::string::npos;
}

std::string NameOf(const std::string& path) {
    const size_t separator = LastSeparator(path);
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

struct Handle {
    HANDLE handle;
    ~Handle() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
};

// A name beside the target that no other writer, in this process or another, picks at
// the same time. `error` holds the system's code when no file could be made.
HANDLE CreateTemporary(const std::string& folder, const std::string& name, std::string& temporary,
                       DWORD& error) {
    static std::atomic<unsigned> counter{0};
    // Short enough for the file system's name limit whatever the target's name.
    const std::string stem = folder + (IsSeparator(folder.back()) || folder.back() == ':' ? "" : "\\") + "." +
                             name.substr(0, 180) + ".tmp-" + std::to_string(GetCurrentProcessId()) + "-";
    for (;;) {
        temporary = stem + std::to_string(counter++);
        const HANDLE handle = CreateFileW(platform::WideFromUtf8(temporary).c_str(), GENERIC_WRITE, 0, nullptr,
                                          CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) return handle;
        error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return handle;
    }
}

// Every byte written, or the system's code of the failure in `error`.
bool WriteAll(HANDLE handle, std::string_view bytes, DWORD& error) {
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr)) {
            error = GetLastError();
            return false;
        }
        if (written == 0) {
            error = ERROR_DISK_FULL;  // a file that takes nothing has no room left
            return false;
        }
        bytes.remove_prefix(written);
    }
    return true;
}

// What a path names when it is there: a disk file, a folder, or something else that
// cannot be replaced (NUL, CON, a pipe, a serial port), whose bytes go straight in.
enum class Existing { None, File, Folder, Device };

Existing WhatIsAt(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return Existing::Folder;
    // No access asked for: this open never conflicts with how others hold the file.
    const Handle probe{CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (probe.handle == INVALID_HANDLE_VALUE) return attributes == INVALID_FILE_ATTRIBUTES ? Existing::None : Existing::File;
    return GetFileType(probe.handle) == FILE_TYPE_DISK ? Existing::File : Existing::Device;
}

void WriteIntoDevice(const std::string& path, const std::wstring& widePath, std::string_view bytes,
                     const FileWriteTexts& texts) {
    const Handle device{CreateFileW(widePath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (device.handle == INVALID_HANDLE_VALUE)
        throw FileFailure(texts.cannotCreate, path, platform::SystemErrorText(GetLastError()));
    DWORD error = 0;
    if (!WriteAll(device.handle, bytes, error)) throw FileFailure(texts.cannotWrite, path, platform::SystemErrorText(error));
}

}  // namespace

std::string FolderOf(const std::string& path) {
    const size_t separator = LastSeparator(path);
    if (separator == std::string::npos) return ".";
    // The root of a drive or of the current drive keeps its separator: "C:\", "\".
    if (separator == 0 || (separator == 2 && path[1] == ':') || path[separator] == ':')
        return path.substr(0, separator + 1);
    return path.substr(0, separator);
}

void WriteFileAtomically(const std::string& path, std::string_view bytes, const FileWriteTexts& texts) {
    const std::wstring widePath = platform::WideFromUtf8(path);
    switch (WhatIsAt(widePath)) {
    case Existing::Folder: throw FileFailure(texts.cannotCreate, path, EISDIR);
    case Existing::Device: return WriteIntoDevice(path, widePath, bytes, texts);
    case Existing::None:
    case Existing::File: break;
    }
    std::string temporary;
    DWORD error = 0;
    const HANDLE handle = CreateTemporary(FolderOf(path), NameOf(path), temporary, error);
    if (handle == INVALID_HANDLE_VALUE) throw FileFailure(texts.cannotCreate, path, platform::SystemErrorText(error));
    const std::wstring wideTemporary = platform::WideFromUtf8(temporary);

    bool written = WriteAll(handle, bytes, error);
    if (written && !FlushFileBuffers(handle)) {
        written = false;
        error = GetLastError();
    }
    if (!CloseHandle(handle) && written) {
        written = false;
        error = GetLastError();
    }
    // Write-through: the move itself is on disk before the call returns. A target held
    // open by another program without delete sharing refuses the move and stays as it was.
    if (written &&
        !MoveFileExW(wideTemporary.c_str(), widePath.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        written = false;
        error = GetLastError();
    }
    if (!written) {
        DeleteFileW(wideTemporary.c_str());
        throw FileFailure(texts.cannotWrite, path, platform::SystemErrorText(error));
    }
}

void CheckFolderTakesNewFiles(const std::string& path) {
    const std::wstring widePath = platform::WideFromUtf8(path);
    const Existing existing = WhatIsAt(widePath);
    if (existing == Existing::Device) {
        // A device is written in place, not through the folder.
        const Handle device{CreateFileW(widePath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
        if (device.handle == INVALID_HANDLE_VALUE)
            throw FileFailure("error: Cannot Create File", path, platform::SystemErrorText(GetLastError()));
        return;
    }
    const std::string folder = FolderOf(path);
    std::string temporary;
    DWORD error = 0;
    const HANDLE handle = CreateTemporary(folder, NameOf(path), temporary, error);
    if (handle == INVALID_HANDLE_VALUE)
        throw FileFailure("error: Cannot Create File", folder, platform::SystemErrorText(error));
    CloseHandle(handle);
    DeleteFileW(platform::WideFromUtf8(temporary).c_str());
}

}  // namespace VelmarToolSet
