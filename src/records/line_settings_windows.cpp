/*
 * Locates the line settings file on Windows and loads its bytes. ReadSettingsFile asks for the
 * path's attributes first, which tells a missing file and a folder apart from a file that fails to
 * open, and hands an open handle to ReadOpenFile. Both report through one SettingsFile, where a
 * non-empty failure means no text.
 */
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/windows_text.h"
#include "records/line_settings.h"

namespace records {

std::string LineSettingsPath() {
    const std::string appData = platform::EnvironmentText(L"APPDATA");
    // An empty folder must stay empty: joined, it would name \software-loader\line.conf at the
    // root of the current drive.
    return appData.empty() ? "" : appData + "\\software-loader\\line.conf";
}

namespace {

// The text of an open file, at most kMaxSettingsBytes; "" in `failure` when read.
void ReadOpenFile(HANDLE handle, SettingsFile& file) {
    if (GetFileType(handle) != FILE_TYPE_DISK) {  // a pipe or a device would never end or never answer
        file.failure = "not a regular file";
        return;
    }
    char buffer[4096];
    // The size is tested before each read: a file of exactly 65536 bytes gets one more read, which
    // returns 0 and succeeds, while one of 65537 leaves the loop and is refused.
    while (file.text.size() <= kMaxSettingsBytes) {
        DWORD got = 0;
        if (!ReadFile(handle, buffer, sizeof buffer, &got, nullptr)) {
            file.failure = platform::SystemErrorText(GetLastError());
            return;
        }
        if (got == 0) return;
        file.text.append(buffer, got);
    }
    file.failure = "larger than " + std::to_string(kMaxSettingsBytes / 1024) + " KiB, not a settings file";
}

}  // namespace

SettingsFile ReadSettingsFile(const std::string& path) {
    SettingsFile file;
    const std::wstring wide = platform::WideFromUtf8(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            file.missing = true;
        else
            file.failure = platform::SystemErrorText(error);
        return file;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        file.failure = std::strerror(EISDIR);
        return file;
    }
    const HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        file.failure = platform::SystemErrorText(GetLastError());
        return file;
    }
    ReadOpenFile(handle, file);
    CloseHandle(handle);
    // Drops what was read before a failure, so that half a file is not parsed as settings.
    if (!file.failure.empty()) file.text.clear();
    return file;
}

}  // namespace records
