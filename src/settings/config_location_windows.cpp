#include "settings/config_location.h"
#include "settings/config_location_windows.h"

#include <aclapi.h>

#include <algorithm>
#include <cwctype>
#include <vector>

#include "platform/windows_text.h"
#include "platform/atomic_file_write.h"

namespace {

const char* const kConfigName = "Config.xml";
const char* const kConfigFolder = "software-loader";

std::string Joined(const std::string& folder, const std::string& name) {
    if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) return folder + name;
    return folder + "\\" + name;
}

bool IsFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(platform::WideFromUtf8(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Whether the settings file could be saved there. Windows' access lists (a program under
// "Program Files" run by a user who is no administrator) tell for sure only when a file
// is made, so one is made and removed.
bool TakesNewFiles(const std::string& folder) {
    if (folder.empty() || !IsFolder(folder)) return false;
    try {
        VelmarToolSet::CheckFolderTakesNewFiles(Joined(folder, kConfigName));
        return true;
    } catch (const VelmarToolSet::FileFailure&) {
        return false;
    }
}

// A path compared as Windows compares names: case aside, "/" as a backslash, no trailing separator.
std::wstring ComparablePath(const std::string& path) {
    std::wstring wide = platform::WideFromUtf8(path);
    std::transform(wide.begin(), wide.end(), wide.begin(), [](wchar_t c) {
        return c == L'/' ? L'\\' : static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    });
    while (!wide.empty() && wide.back() == L'\\') wide.pop_back();
    return wide;
}

// The token's user, or the owner it gives new files (the Administrators group for an
// elevated administrator), is `owner`.
bool IsThisUser(PSID owner) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    bool same = false;
    for (TOKEN_INFORMATION_CLASS kind : {TokenUser, TokenOwner}) {
        DWORD size = 0;
        GetTokenInformation(token, kind, nullptr, 0, &size);
        std::vector<unsigned char> buffer(size);
        if (size == 0 || !GetTokenInformation(token, kind, buffer.data(), size, &size)) continue;
        const PSID sid = kind == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid
                                           : reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner;
        same = same || EqualSid(owner, sid);
    }
    CloseHandle(token);
    return same;
}

// Whether this process's user owns the folder. One whose owner cannot be read (a FAT
// memory stick keeps none) counts as the user's: whoever has it in hand.
bool OwnedByThisUser(const std::string& folder) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::wstring name = platform::WideFromUtf8(folder);
    if (GetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                              nullptr, &descriptor) != ERROR_SUCCESS)
        return true;
    const bool own = owner == nullptr || IsThisUser(owner);
    LocalFree(descriptor);
    return own;
}

// The application data folder is the system's; only our own folder in it is made.
bool MakeFolder(const std::string& folder) {
    CreateDirectoryW(platform::WideFromUtf8(folder).c_str(), nullptr);
    return TakesNewFiles(folder);
}

}  // namespace

std::string FindAppDirectory(const std::string& /*argv0*/, const std::string& /*currentDir*/) {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) return {};
        if (length < name.size()) {
            name.resize(length);
            break;
        }
        name.resize(name.size() * 2);  // cut short: a longer path than MAX_PATH
    }
    const std::string path = platform::Utf8FromWide(name);
    const size_t separator = path.find_last_of("\\/");
    return separator == std::string::npos ? std::string() : path.substr(0, separator);
}

bool IsUnderSystemFolder(const std::string& folder, const std::vector<std::string>& systemFolders) {
    const std::wstring path = ComparablePath(folder);
    return std::any_of(systemFolders.begin(), systemFolders.end(), [&](const std::string& system) {
        const std::wstring top = ComparablePath(system);
        return !top.empty() && (path == top || path.compare(0, top.size() + 1, top + L"\\") == 0);
    });
}

std::vector<std::string> SystemProgramFolders() {
    std::vector<std::string> folders;
    for (const wchar_t* name : {L"ProgramFiles", L"ProgramFiles(x86)", L"ProgramW6432", L"SystemRoot"}) {
        const std::string folder = platform::EnvironmentText(name);
        if (!folder.empty()) folders.push_back(folder);
    }
    return folders;
}

std::string ChooseConfigPath(const std::string& appDirectory, const std::string& appData,
                             const std::vector<std::string>& systemFolders) {
    const std::string userFolder = appData.empty() ? std::string() : Joined(appData, kConfigFolder);
    const auto isPortableCopy = [&](const std::string& folder) {
        return !IsUnderSystemFolder(folder, systemFolders) && TakesNewFiles(folder) && OwnedByThisUser(folder);
    };
    return Joined(ChooseConfigFolder(appDirectory, userFolder, isPortableCopy, MakeFolder), kConfigName);
}

std::string ConfigFilePath(const std::string& appDirectory) {
    return ChooseConfigPath(appDirectory, platform::EnvironmentText(L"APPDATA"), SystemProgramFolders());
}
