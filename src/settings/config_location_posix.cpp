#include "settings/config_location.h"
#include "settings/config_location_posix.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <sstream>

namespace {

const char* const kConfigName = "Config.xml";
const char* const kConfigFolder = "software-loader";

// Everything before the last "/"; "" when there is none.
std::string DirectoryPart(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string Joined(const std::string& directory, const std::string& name) {
    if (!directory.empty() && directory.back() == '/') return directory + name;
    return directory + "/" + name;
}

bool IsRegularFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool IsUsableDirectory(const std::string& path) {
    struct stat info {};
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           access(path.c_str(), W_OK | X_OK) == 0;
}

// Creates every missing folder of an absolute path (private to the user, as XDG asks).
bool MakeDirectories(const std::string& path) {
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string prefix = path.substr(0, slash);
        if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) break;
    }
    return IsUsableDirectory(path);
}

bool IsSet(const char* value) { return value != nullptr && value[0] != '\0'; }

// Where the system keeps its programs and its own files: what is installed there is
// shared by every user, root's programs included.
bool IsSystemFolder(const std::string& canonical) {
    static const char* const kSystemFolders[] = {"/usr", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32",
                                                 "/etc", "/var", "/boot", "/snap", "/proc", "/sys", "/dev"};
    if (canonical == "/") return true;
    return std::any_of(std::begin(kSystemFolders), std::end(kSystemFolders), [&](const std::string& folder) {
        return canonical == folder || canonical.compare(0, folder.size() + 1, folder + "/") == 0;
    });
}

}  // namespace

std::string FindAppDirectoryFromArgs(const std::string& argv0, const std::string& currentDir, const char* pathVariable) {
    if (argv0.empty()) return {};
    if (argv0[0] == '/') return DirectoryPart(argv0);
    std::string besideCurrent = Joined(currentDir, argv0);
    if (IsRegularFile(besideCurrent)) return DirectoryPart(besideCurrent);
    if (argv0.find('/') == std::string::npos && IsSet(pathVariable)) {
        std::istringstream directories(pathVariable);
        std::string directory;
        while (std::getline(directories, directory, ':')) {
            if (directory.empty()) continue;
            std::string candidate = Joined(directory, argv0);
            if (IsRegularFile(candidate) && access(candidate.c_str(), X_OK) == 0) return DirectoryPart(candidate);
        }
    }
    return {};
}

std::string FindAppDirectory(const std::string& argv0, const std::string& currentDir) {
    char target[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", target, sizeof target - 1);
    if (length > 0) return DirectoryPart(std::string(target, static_cast<size_t>(length)));
    return FindAppDirectoryFromArgs(argv0, currentDir, std::getenv("PATH"));
}

bool IsOwnProgramFolder(const std::string& folder, uid_t user) {
    if (!IsUsableDirectory(folder)) return false;
    char canonical[PATH_MAX];
    if (::realpath(folder.c_str(), canonical) == nullptr) return false;
    struct stat info {};
    if (stat(canonical, &info) != 0) return false;
    return info.st_uid == user && (info.st_mode & S_IWOTH) == 0 && !IsSystemFolder(canonical);
}

std::string ChooseConfigPath(const std::string& appDirectory, const char* xdgConfigHome, const char* home) {
    std::string base;
    if (IsSet(xdgConfigHome) && xdgConfigHome[0] == '/')
        base = xdgConfigHome;
    else if (IsSet(home) && home[0] == '/')
        base = Joined(home, ".config");
    const std::string userFolder = base.empty() ? std::string() : Joined(base, kConfigFolder);
    const auto isPortableCopy = [](const std::string& folder) { return IsOwnProgramFolder(folder, geteuid()); };
    return Joined(ChooseConfigFolder(appDirectory, userFolder, isPortableCopy, MakeDirectories), kConfigName);
}

std::string ConfigFilePath(const std::string& appDirectory) {
    return ChooseConfigPath(appDirectory, std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
}
