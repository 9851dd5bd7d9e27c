#include "session/add_upgrade_file.h"

#include <exception>

namespace VelmarToolSet {

AddFileOutcome AddUpgradeFile(UpgradeList& list, const std::string& path) {
    std::string packageError;
    try {
        return {list.AddFile(path), "", ""};
    } catch (const std::exception& error) {
        packageError = error.what();
    }

    // Not a package: maybe a saved upgrade list.
    std::string archiveError;
    try {
        list.LoadArchiveFile(path);
        return {list.Count() > 0 ? 0 : -1, "", ""};
    } catch (const std::exception& error) {
        archiveError = error.what();
    }

    if (path.find(".pck") != std::string::npos) return {-1, archiveError, "Load Package Error"};
    return {-1, packageError, "Open Rs232 Error"};
}

}  // namespace VelmarToolSet
