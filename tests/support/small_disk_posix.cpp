/*
 * Mounts a size-limited tmpfs over a temporary folder, so that files written there run out of room
 * early. The mount namespace is made private first, and a failure in either step leaves the disk
 * unmounted with the reason kept.
 */
#include "support/small_disk.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace sl_test {

namespace {

// Once per process: later mounts stay in this process and its children.
bool EnterPrivateMountNamespace(std::string& why) {
    // A static initializer runs once, so later calls get the first result, failure included.
    static const std::string failure = [] {
        if (unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
        // A new namespace can still share mount events with the old one; marking the whole tree
        // private stops that.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("private mounts: ") + std::strerror(errno);
        return std::string();
    }();
    why = failure;
    return failure.empty();
}

}  // namespace

SmallDisk::SmallDisk(const char* size) {
    if (!EnterPrivateMountNamespace(why_)) return;
    const std::string options = std::string("size=") + size;
    if (mount("tmpfs", folder_.Path().c_str(), "tmpfs", 0, options.c_str()) != 0) {
        why_ = std::string("mount tmpfs: ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

SmallDisk::~SmallDisk() {
    // This runs before folder_ is destroyed, so its removal finds the bare mount point. Detaching
    // works even while a file is open.
    if (mounted_) umount2(folder_.Path().c_str(), MNT_DETACH);
}

void SmallDisk::Fill(const std::string& name) const {
    const int fd = open(PathOf(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const std::vector<char> block(4096, 'f');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    // The last page may still take a few bytes.
    while (write(fd, block.data(), 1) > 0) {
    }
    close(fd);
}

}  // namespace sl_test
