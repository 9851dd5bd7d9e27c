#pragma once
// Where the program and its settings file live.
#include <string>

// The directory that holds the running executable, without a trailing "/", or "" when
// it cannot be found. Asks /proc/self/exe first; otherwise argv0 when absolute, then
// currentDir/argv0 when that file exists, then the PATH directories.
std::string FindAppDirectory(const std::string& argv0, const std::string& currentDir);

// Same search without /proc/self/exe (the portable steps only).
std::string FindAppDirectoryFromArgs(const std::string& argv0, const std::string& currentDir, const char* pathVariable);

// Config.xml beside the executable when appDirectory is writable; otherwise in
// <xdgConfigHome>/software-loader/ (an absolute XDG_CONFIG_HOME) or
// <home>/.config/software-loader/, creating that folder. Null or empty environment
// values count as unset. When no folder can be used the file stays beside the
// executable, where saving will report the failure.
std::string ChooseConfigPath(const std::string& appDirectory, const char* xdgConfigHome, const char* home);

// ChooseConfigPath with the process's own environment.
std::string ConfigFilePath(const std::string& appDirectory);
