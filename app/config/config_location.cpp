/*
 * Tries the program's folder, then the user's, leaving all file-system work to the two callbacks.
 * makeFolder runs only after the first folder was refused.
 */
#include "app/config/config_location.h"

std::string ChooseConfigFolder(const std::string& appDirectory, const std::string& userFolder,
                               const std::function<bool(const std::string&)>& takesNewFiles,
                               const std::function<bool(const std::string&)>& makeFolder) {
    if (takesNewFiles(appDirectory)) return appDirectory;
    if (!userFolder.empty() && makeFolder(userFolder)) return userFolder;
    return appDirectory;
}
