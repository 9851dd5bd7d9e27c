#pragma once
// The settings file's place on Linux, from given command word, folders and environment values.
#include <sys/types.h>

#include <string>

// FindAppDirectory without /proc/self/exe: argv0 when absolute, then currentDir/argv0
// when that file exists, then the PATH directories.
std::string FindAppDirectoryFromArgs(const std::string& argv0, const std::string& currentDir, const char* pathVariable);

// Whether `folder` is a folder of the program's own that `user` owns, as a portable copy
// is: the user's, writable, nobody else's to write (not /tmp), and no system folder (not
// /usr/bin, which root owns, nor anything below /usr, /bin, /lib, /etc, /var, ...).
bool IsOwnProgramFolder(const std::string& folder, uid_t user);

// Config.xml beside the executable when appDirectory is the program's own folder (see
// IsOwnProgramFolder, for the effective user); otherwise in
// <xdgConfigHome>/software-loader/ (an absolute XDG_CONFIG_HOME) or
// <home>/.config/software-loader/, creating that folder. Null or empty environment
// values count as unset.
std::string ChooseConfigPath(const std::string& appDirectory, const char* xdgConfigHome, const char* home);
