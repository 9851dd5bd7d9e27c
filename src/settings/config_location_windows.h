#pragma once
// The settings file's place on Windows, from a given application data folder.
#include <string>
#include <vector>

// Whether `folder` is one of `systemFolders` or below one, compared as Windows compares
// names (case aside, "/" as "\", a trailing separator or none).
bool IsUnderSystemFolder(const std::string& folder, const std::vector<std::string>& systemFolders);

// Where the system keeps programs and itself: %ProgramFiles%, %ProgramFiles(x86)%,
// %ProgramW6432% and %SystemRoot%, those that are set.
std::vector<std::string> SystemProgramFolders();

// Config.xml beside the executable when appDirectory is a portable copy: below none of
// `systemFolders`, taking new files, and owned by this user (or by the owner the user gives
// new files; a folder without an owner, on a FAT stick, counts as the user's). Otherwise in
// <appData>\software-loader\, creating that folder (an empty `appData` counts as unset).
// An administrator running the installed program under Program Files gets the latter.
std::string ChooseConfigPath(const std::string& appDirectory, const std::string& appData,
                             const std::vector<std::string>& systemFolders = SystemProgramFolders());
