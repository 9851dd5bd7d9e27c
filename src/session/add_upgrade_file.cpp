#include "session/add_upgrade_file.h"

#include <exception>

#include "upgrade_data/package_check.h"
#include "upgrade_data/upgrade_list.h"

namespace VelmarToolSet {
namespace {

// The reason with the file named once, first: "photo.pck: invalid signature". A reason
// that already names the file ("Cannot Open File: photo.pck: ...") keeps its own order,
// and the caption says it is an error, so the reason's "error: " goes.
std::string NamingTheFile(const std::string& path, std::string reason) {
    const std::string errorPrefix = "error: ";
    if (reason.compare(0, errorPrefix.size(), errorPrefix) == 0) reason.erase(0, errorPrefix.size());
    if (reason.find(path) != std::string::npos) return reason;
    return path + ": " + reason;
}

const char* CaptionFor(const std::string& path) {
    return path.find(".pck") != std::string::npos ? "Load Package Error" : "Open Rs232 Error";
}

}  // namespace

AddFileOutcome AddUpgradeFile(UpgradeList& list, const std::string& path) {
    std::string packageError;
    try {
        return {list.AddFile(path), "", ""};
    } catch (const FileAlreadyAdded& error) {
        // The list has it already: no load error of either kind, and no saved list to try.
        return {-1, NamingTheFile(path, error.what()), CaptionFor(path)};
    } catch (const PackageLengthError& error) {
        // A package, but a broken one: no saved list either, and the reason is this.
        return {-1, NamingTheFile(path, error.what()), CaptionFor(path)};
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

    const bool package = path.find(".pck") != std::string::npos;
    return {-1, NamingTheFile(path, package ? archiveError : packageError), CaptionFor(path)};
}

}  // namespace VelmarToolSet
