/*
 * Finds line.conf under APPDATA and reads it whole, in binary mode so that line ends arrive
 * unchanged.
 */
#include <cstdio>
#include <string>

#include "platform/windows_text.h"
#include "records/line_settings.h"

namespace records {

std::string LineSettingsPath() {
    const std::string appData = platform::EnvironmentText(L"APPDATA");
    return appData.empty() ? "" : appData + "\\software-loader\\line.conf";
}

bool ReadSettingsText(const std::string& path, std::string& text) {
    FILE* file = _wfopen(platform::WideFromUtf8(path).c_str(), L"rb");
    if (!file) return false;
    char buffer[4096];
    size_t got;
    text.clear();
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    // fread gives 0 both at the end and on an error; ferror tells them apart and must come before
    // fclose.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    return !failed;
}

}  // namespace records
