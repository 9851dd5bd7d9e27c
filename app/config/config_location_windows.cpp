#include "app/config/config_location.h"
#include "app/config/config_location_windows.h"
#include "platform/windows_text.h"
#include "upgrade_data/atomic_file_write.h"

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

std::string ChooseConfigPath(const std::string& appDirectory, const std::string& appData) {
    const std::string userFolder = appData.empty() ? std::string() : Joined(appData, kConfigFolder);
    return Joined(ChooseConfigFolder(appDirectory, userFolder, TakesNewFiles, MakeFolder), kConfigName);
}

std::string ConfigFilePath(const std::string& appDirectory) {
    return ChooseConfigPath(appDirectory, platform::EnvironmentText(L"APPDATA"));
}
