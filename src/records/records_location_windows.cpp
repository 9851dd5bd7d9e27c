#include <shlobj.h>

#include "platform/windows_text.h"
#include "records/records_location.h"
#include "records/records_location_windows.h"

namespace records {

namespace {

bool IsAbsolute(const std::string& path) {
    const bool drive = path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
    const bool share = path.size() >= 2 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/');
    return drive || share;
}

// Made if missing; a failure is left for the store to report when it opens the file,
// with the system's reason. The data folder itself is the system's.
void MakeFolder(const std::string& path) { CreateDirectoryW(platform::WideFromUtf8(path).c_str(), nullptr); }

// The user's local application data folder when the environment does not name it.
std::string KnownLocalAppData() {
    wchar_t folder[MAX_PATH] = {};
    if (SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder) != S_OK) return {};
    return platform::Utf8FromWide(std::wstring(folder));
}

}  // namespace

std::string DefaultRecordsPath(const std::string& localAppData) {
    if (!IsAbsolute(localAppData)) return {};
    std::string folder = localAppData;
    while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
    folder += "software-loader";
    MakeFolder(folder);
    return folder + "\\records.sqlite";
}

std::string UserRecordsPath() {
    std::string localAppData = platform::EnvironmentText(L"LOCALAPPDATA");
    if (!IsAbsolute(localAppData)) localAppData = KnownLocalAppData();
    return DefaultRecordsPath(localAppData);
}

}  // namespace records
