#pragma once
// The settings file's place on Linux, from given command word, folders and environment values.
#include <string>

// FindAppDirectory without /proc/self/exe: argv0 when absolute, then currentDir/argv0
// when that file exists, then the PATH directories.
std::string FindAppDirectoryFromArgs(const std::string& argv0, const std::string& currentDir, const char* pathVariable);

// Config.xml beside the executable when appDirectory is writable; otherwise in
// <xdgConfigHome>/software-loader/ (an absolute XDG_CONFIG_HOME) or
// <home>/.config/software-loader/, creating that folder. Null or empty environment
// values count as unset.
std::string ChooseConfigPath(const std::string& appDirectory, const char* xdgConfigHome, const char* home);
