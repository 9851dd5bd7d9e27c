#pragma once
// Where the program and its settings file live.
#include <functional>
#include <string>

// The directory that holds the running executable, without a trailing separator, or ""
// when it cannot be found. Linux asks /proc/self/exe first, then goes by argv0 and the
// current directory; Windows asks the system for the module's file name.
std::string FindAppDirectory(const std::string& argv0, const std::string& currentDir);

// Config.xml beside the executable only when the program runs from a folder of its own
// that the user owns (a portable copy, whose settings go with it); otherwise in the user's
// own settings folder (Linux: $XDG_CONFIG_HOME or ~/.config, Windows: %APPDATA%, each with
// a folder "software-loader", created). So an installed program keeps each user's settings
// apart and never writes into a system folder, even when run as root or administrator
// (root's go to /root/.config/software-loader). When no folder can be used the file stays
// beside the executable, where saving will report the failure.
std::string ConfigFilePath(const std::string& appDirectory);

// The folder the settings file goes into: `appDirectory` when `isPortableCopy` says so;
// else `userFolder` (empty: there is none) once `makeFolder` has made it usable; else
// `appDirectory` after all.
std::string ChooseConfigFolder(const std::string& appDirectory, const std::string& userFolder,
                               const std::function<bool(const std::string&)>& isPortableCopy,
                               const std::function<bool(const std::string&)>& makeFolder);
