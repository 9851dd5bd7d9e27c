/*
 * Answers from stat and access without opening or creating anything, so a reply holds for the
 * moment of asking.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "records/file_access.h"

namespace records {

std::string FolderOfFile(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    // For "/a.db" the slash is at 0, and the empty text before it would not name the root.
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool FileExists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

std::string WhyFolderRefusesNewFiles(const std::string& folder) {
    // Making an entry in a folder takes search permission as well as write permission, hence X_OK.
    return access(folder.c_str(), W_OK | X_OK) == 0 ? "" : std::strerror(errno);
}

std::string WhyFileRefusesWrites(const std::string& path) {
    return access(path.c_str(), W_OK) == 0 ? "" : std::strerror(errno);
}

}  // namespace records
