#include "session/add_upgrade_file.h"

#include <exception>

#include "upgrade_data/package_check.h"

namespace VelmarToolSet {

AddFileOutcome AddUpgradeFile(UpgradeList& list, const std::string& path) {
    std::string packageError;
    try {
        return {list.AddFile(path), "", ""};
    } catch (const PackageLengthError& error) {
        // A package, but a broken one: no saved list either, and the reason is this.
        return {-1, error.what(), path.find(".pck") != std::string::npos ? "Load Package Error" : "Open Rs232 Error"};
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
