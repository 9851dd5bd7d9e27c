#include "platform/atomic_file_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>

namespace VelmarToolSet {

namespace {

std::string NameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A hidden name beside the target that no other writer, in this process or another,
// picks at the same time. Created with mode 0666, so the umask applies as for any new file.
int CreateTemporary(const std::string& folder, const std::string& name, std::string& temporary) {
    static std::atomic<unsigned> counter{0};
    // Short enough for the file system's name limit whatever the target's name.
    const std::string stem = folder + "/." + name.substr(0, 180) + ".tmp-" + std::to_string(getpid()) + "-";
    for (;;) {
        temporary = stem + std::to_string(counter++);
        const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
}

// The file a write to `path` should replace: a symbolic link stays a link.
std::string ResolvedTarget(const std::string& path) {
    struct stat link {};
    if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
    std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : path;
}

// The replaced file's permissions and owner carry over to the new one, as far as the
// file system allows: only root can give a file away, and some file systems (FAT on a
// USB stick) keep neither. Neither is a reason to lose the data, so failures are ignored.
void KeepAttributesOf(const std::string& target, int fd) {
    struct stat old {};
    if (stat(target.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return;
    if (fchown(fd, old.st_uid, old.st_gid) != 0) {
        // stays the writer's
    }
    if (fchmod(fd, old.st_mode & 07777) != 0) {
        // keeps the new file's mode
    }
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return false;
        if (written == 0) {
            errno = ENOSPC;  // a regular file that takes nothing has no room left
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

bool SyncToDisk(int fd) {
    while (fsync(fd) != 0)
        if (errno != EINTR) return false;
    return true;
}

// After the rename the new file is complete in place; a folder that cannot be synced
// only risks the rename not surviving a power cut, which is no reason to fail the write.
void SyncFolder(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    SyncToDisk(fd);
    close(fd);
}

// A close can report a write that failed late (a full NFS share); its error counts only
// when nothing failed before. Linux closes the descriptor even when close reports EINTR.
void CloseKeepingFirstError(int fd, bool& written, int& error) {
    if (close(fd) == 0 || errno == EINTR || !written) return;
    written = false;
    error = errno;
}

// A device or a pipe (/dev/stdout, a FIFO) cannot be replaced, and must never be: the
// bytes go straight into it, every write still checked.
void WriteIntoSpecialFile(const std::string& path, const std::string& target, std::string_view bytes,
                          const FileWriteTexts& texts) {
    const int fd = open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) throw FileFailure(texts.cannotCreate, path, errno);
    bool written = WriteAll(fd, bytes);
    int error = errno;
    CloseKeepingFirstError(fd, written, error);
    if (!written) throw FileFailure(texts.cannotWrite, path, error);
}

}  // namespace

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

void WriteFileAtomically(const std::string& path, std::string_view bytes, const FileWriteTexts& texts) {
    const std::string target = ResolvedTarget(path);
    struct stat existing {};
    if (stat(target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        if (S_ISDIR(existing.st_mode)) throw FileFailure(texts.cannotCreate, path, EISDIR);
        return WriteIntoSpecialFile(path, target, bytes, texts);
    }
    const std::string folder = FolderOf(target);
    std::string temporary;
    const int fd = CreateTemporary(folder, NameOf(target), temporary);
    if (fd < 0) throw FileFailure(texts.cannotCreate, path, errno);

    KeepAttributesOf(target, fd);
    bool written = WriteAll(fd, bytes) && SyncToDisk(fd);
    int error = errno;
    CloseKeepingFirstError(fd, written, error);
    if (written && rename(temporary.c_str(), target.c_str()) != 0) {
        written = false;
        error = errno;
    }
    if (!written) {
        unlink(temporary.c_str());
        throw FileFailure(texts.cannotWrite, path, error);
    }
    SyncFolder(folder);
}

void CheckFolderTakesNewFiles(const std::string& path) {
    const std::string target = ResolvedTarget(path);
    struct stat existing {};
    if (stat(target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) && !S_ISDIR(existing.st_mode)) {
        // A device or pipe is written in place, not through the folder.
        if (access(target.c_str(), W_OK) != 0) throw FileFailure("error: Cannot Create File", path, errno);
        return;
    }
    const std::string folder = FolderOf(target);
    std::string temporary;
    const int fd = CreateTemporary(folder, NameOf(target), temporary);
    if (fd < 0) throw FileFailure("error: Cannot Create File", folder, errno);
    close(fd);
    unlink(temporary.c_str());
}

}  // namespace VelmarToolSet
