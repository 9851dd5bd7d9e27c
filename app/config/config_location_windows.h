#pragma once
// The settings file's place on Windows, from a given application data folder.
#include <string>

// Config.xml beside the executable when appDirectory takes new files; otherwise in
// <appData>\software-loader\, creating that folder (an empty `appData` counts as unset).
std::string ChooseConfigPath(const std::string& appDirectory, const std::string& appData);
