/*
 * Builds the line.conf path under APPDATA, or gives "" without it.
 */
#include <string>

#include "app/config/line_settings.h"
#include "platform/windows_text.h"

std::string LineSettingsPath() {
    const std::string appData = platform::EnvironmentText(L"APPDATA");
    return appData.empty() ? "" : appData + "\\software-loader\\line.conf";
}
