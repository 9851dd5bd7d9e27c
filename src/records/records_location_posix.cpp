#include "records/records_location.h"
#include "records/records_location_posix.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace records {

namespace {

const char* const kFolder = "software-loader";
const char* const kFileName = "records.sqlite";

bool IsSet(const char* value) { return value != nullptr && value[0] != '\0'; }

// Creates every missing folder of an absolute path. A failure is left for the store to
// report when it opens the file, with the system's reason.
void MakeDirectories(const std::string& path) {
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return;
        if (slash == std::string::npos) return;
    }
}

std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

std::string DefaultRecordsPath(const char* xdgDataHome, const char* home) {
    std::string base;
    // XDG: a relative value is invalid and is ignored.
    if (IsSet(xdgDataHome) && xdgDataHome[0] == '/')
        base = WithoutTrailingSlash(xdgDataHome);
    else if (IsSet(home) && home[0] == '/')
        base = WithoutTrailingSlash(home) + "/.local/share";
    else
        return {};
    const std::string folder = (base == "/" ? "" : base) + "/" + kFolder;
    MakeDirectories(folder);
    return folder + "/" + kFileName;
}

std::string UserRecordsPath() {
    const char* home = std::getenv("HOME");
    if (!IsSet(home)) {
        const passwd* entry = getpwuid(getuid());
        if (entry != nullptr) home = entry->pw_dir;
    }
    return DefaultRecordsPath(std::getenv("XDG_DATA_HOME"), home);
}

}  // namespace records
