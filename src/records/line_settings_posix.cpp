#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "records/line_settings.h"

namespace records {

std::string LineSettingsPath() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/software-loader/line.conf";
    if (home && home[0] == '/') return std::string(home) + "/.config/software-loader/line.conf";
    return "";
}

namespace {

// The text of an open regular file, at most kMaxSettingsBytes; "" in `failure` when read.
void ReadOpenFile(int fd, SettingsFile& file) {
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        file.failure = std::strerror(errno);
        return;
    }
    if (S_ISDIR(status.st_mode)) {
        file.failure = std::strerror(EISDIR);
        return;
    }
    if (!S_ISREG(status.st_mode)) {  // a pipe or a device would never end or never answer
        file.failure = "not a regular file";
        return;
    }
    char buffer[4096];
    while (file.text.size() <= kMaxSettingsBytes) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            file.failure = std::strerror(errno);
            return;
        }
        if (got == 0) return;
        file.text.append(buffer, static_cast<size_t>(got));
    }
    file.failure = "larger than " + std::to_string(kMaxSettingsBytes / 1024) + " KiB, not a settings file";
}

}  // namespace

SettingsFile ReadSettingsFile(const std::string& path) {
    SettingsFile file;
    // Non-blocking: a FIFO in the file's place must not hold the program at its start.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        struct stat link {};
        // Nothing there at all; a link that leads nowhere is there, and broken.
        const bool there = lstat(path.c_str(), &link) == 0;
        if ((error == ENOENT || error == ENOTDIR) && !there)
            file.missing = true;
        else if (error == ENOENT)
            file.failure = "a link to a file that is not there";
        else
            file.failure = std::strerror(error);
        return file;
    }
    ReadOpenFile(fd, file);
    close(fd);
    if (!file.failure.empty()) file.text.clear();
    return file;
}

}  // namespace records
