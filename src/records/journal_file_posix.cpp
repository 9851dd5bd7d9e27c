#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include "records/journal_file.h"

namespace records {

namespace {

// How long Open waits for another process's lock: a merge or an append takes milliseconds.
constexpr std::chrono::seconds kLockWait{3};

std::string SystemError(const std::string& path, const std::string& doing, int error) {
    return path + ": " + doing + ": " + std::strerror(error);
}

}  // namespace

struct JournalFile::Handle {
    int fd = -1;
    ~Handle() {
        if (fd >= 0) close(fd);  // also lets go of the lock
    }
};

JournalFile::JournalFile(std::string path, std::unique_ptr<Handle> handle)
    : path_(std::move(path)), handle_(std::move(handle)) {}

JournalFile::~JournalFile() = default;

void JournalFile::Fail(const std::string& doing) const { throw JournalError(SystemError(path_, doing, errno)); }

std::unique_ptr<JournalFile> JournalFile::Open(const std::string& path, bool create) {
    const auto giveUpAt = std::chrono::steady_clock::now() + kLockWait;
    for (;;) {
        auto handle = std::make_unique<Handle>();
        handle->fd = open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
        if (handle->fd < 0) {
            if (errno == ENOENT && !create) return nullptr;
            throw JournalError(SystemError(path, "cannot open", errno));
        }
        while (flock(handle->fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) throw JournalError(SystemError(path, "cannot lock", errno));
            if (std::chrono::steady_clock::now() >= giveUpAt)
                throw JournalError(path + ": cannot lock: another program holds it");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The one who held the lock may have removed the file meanwhile: then open it anew.
        struct stat opened {}, named {};
        if (fstat(handle->fd, &opened) != 0) throw JournalError(SystemError(path, "cannot read", errno));
        const bool stillNamed = stat(path.c_str(), &named) == 0;
        if (stillNamed && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
            return std::unique_ptr<JournalFile>(new JournalFile(path, std::move(handle)));
        if (!stillNamed && !create) return nullptr;
    }
}

void JournalFile::Append(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = write(handle_->fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            if (written == 0) errno = ENOSPC;
            Fail("cannot write");
        }
        done += static_cast<size_t>(written);
    }
    while (fsync(handle_->fd) != 0)
        if (errno != EINTR) Fail("cannot write");
}

std::string JournalFile::ReadAll() {
    std::string text;
    char buffer[65536];
    off_t offset = 0;
    for (;;) {
        const ssize_t got = pread(handle_->fd, buffer, sizeof buffer, offset);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) Fail("cannot read");
        if (got == 0) return text;
        text.append(buffer, static_cast<size_t>(got));
        offset += got;
    }
}

void JournalFile::Remove() {
    if (unlink(path_.c_str()) != 0 && errno != ENOENT) Fail("cannot remove");
}

}  // namespace records
