#include "platform/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace VelmarToolSet {

namespace {

// Closes the descriptor on every way out, keeping errno for the failure.
struct OpenedFile {
    int fd;
    ~OpenedFile() {
        const int error = errno;
        if (fd >= 0) close(fd);
        errno = error;
    }
};

}  // namespace

std::string ReadFileBytes(const std::string& path) {
    const OpenedFile file{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) throw FileFailure(kCannotOpenFileText, path, errno);
    struct stat info {};
    if (fstat(file.fd, &info) != 0) throw FileFailure(kCannotOpenFileText, path, errno);
    // A folder opens for reading on Linux but holds no bytes.
    if (S_ISDIR(info.st_mode)) throw FileFailure(kCannotOpenFileText, path, EISDIR);

    std::string bytes;
    if (S_ISREG(info.st_mode)) bytes.reserve(static_cast<size_t>(info.st_size));
    // Chunks rather than the stated size, so pipes and files that change still read whole.
    char chunk[64 * 1024];
    for (;;) {
        const ssize_t got = read(file.fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw FileFailure(kCannotOpenFileText, path, errno);
        if (got == 0) return bytes;
        bytes.append(chunk, static_cast<size_t>(got));
    }
}

}  // namespace VelmarToolSet
