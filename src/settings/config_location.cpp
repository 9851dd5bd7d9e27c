#include "settings/config_location.h"

std::string ChooseConfigFolder(const std::string& appDirectory, const std::string& userFolder,
                               const std::function<bool(const std::string&)>& isPortableCopy,
                               const std::function<bool(const std::string&)>& makeFolder) {
    if (isPortableCopy(appDirectory)) return appDirectory;
    if (!userFolder.empty() && makeFolder(userFolder)) return userFolder;
    return appDirectory;
}
