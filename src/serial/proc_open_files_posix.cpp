#include "serial/proc_open_files_posix.h"

#include <limits.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "serial/port_discovery.h"

namespace VelmarToolSet {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

bool IsNumber(const std::string& text) {
    return !text.empty() && text.size() < 10 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The link text of a descriptor; "" when it is gone or unreadable (`denied` is set when
// the process's links are not ours to read). A plain readlink: the filesystem library's
// would look at the link twice.
std::string LinkText(const std::string& path, bool& denied) {
    char text[PATH_MAX];
    const ssize_t length = ::readlink(path.c_str(), text, sizeof text);
    denied = length < 0 && (errno == EACCES || errno == EPERM);
    return length > 0 ? std::string(text, static_cast<size_t>(length)) : std::string();
}

bool IsPtyMultiplexer(const std::string& target) { return target == "/dev/ptmx" || target == "/dev/pts/ptmx"; }

// The pseudo-terminal whose master side descriptor `fd` of a process is; -1 when it is
// gone or not one.
int PtyMasterIndex(const std::string& procDir, const std::string& fd) {
    std::ifstream info(procDir + "/fdinfo/" + fd);
    const std::string key = "tty-index:";
    for (std::string line; std::getline(info, line);) {
        if (line.compare(0, key.size(), key) != 0) continue;
        std::istringstream value(line.substr(key.size()));
        int index = -1;
        return (value >> index) ? index : -1;
    }
    return -1;
}

// Unix98 pseudo-terminal slaves: majors 136 to 143.
bool IsPseudoTerminalSlave(dev_t number) { return major(number) >= 136 && major(number) <= 143; }

ProcessOpenFiles LookAtProcess(int pid, const std::string& procDir) {
    ProcessOpenFiles process;
    process.pid = pid;
    process.procDir = procDir;
    std::vector<std::string> masterDescriptors;
    bool holdsSlave = false;
    std::error_code error;  // other users' processes are not readable: nothing listed
    for (fs::directory_iterator fd(procDir + "/fd", error), end; !error && fd != end; fd.increment(error)) {
        const std::string name = fd->path().filename().string();
        bool denied = false;
        std::string target = LinkText(procDir + "/fd/" + name, denied);
        if (denied) break;  // another user's process: none of its links is readable
        if (target.empty()) continue;
        if (IsPtyMultiplexer(target)) {
            masterDescriptors.push_back(name);
            continue;
        }
        holdsSlave = holdsSlave || PseudoTerminalIndex(target) >= 0;
        // Sockets, pipes and the like have no path; the descriptor's link leads to the file itself.
        if (target[0] != '/') continue;
        if (const auto device = CharacterDeviceAt(procDir + "/fd/" + name)) process.devices.push_back(*device);
    }
    // Which terminal a master is matters only to tell the far end of a line that this
    // process holds: a simulator holding only masters, hundreds of them, is not asked.
    if (!holdsSlave) return process;
    for (const std::string& fd : masterDescriptors) {
        const int master = PtyMasterIndex(procDir, fd);
        if (master >= 0) process.ptyMasters.push_back(master);
    }
    return process;
}

std::shared_ptr<ProcOpenFiles> Look(const std::string& root) {
    auto look = std::make_shared<ProcOpenFiles>();
    look->root = root;
    look->begun = Clock::now();
    const int self = static_cast<int>(::getpid());
    std::error_code error;
    for (fs::directory_iterator proc(UnderRoot(root, "/proc"), error), end; !error && proc != end;
         proc.increment(error)) {
        const std::string pidText = proc->path().filename().string();
        if (!IsNumber(pidText) || std::stoi(pidText) == self) continue;
        look->processes.push_back(LookAtProcess(std::stoi(pidText), proc->path().string()));
    }
    return look;
}

// The latest look, and whether one is under way.
struct SharedLook {
    std::mutex mutex;
    std::condition_variable done;
    std::shared_ptr<const ProcOpenFiles> latest;
    bool underWay = false;
};

SharedLook& Shared() {
    static SharedLook shared;
    return shared;
}

}  // namespace

std::optional<DeviceIdentity> DeviceIdentityOf(const struct stat& info) {
    if (!S_ISCHR(info.st_mode)) return std::nullopt;
    return DeviceIdentity{info.st_rdev, IsPseudoTerminalSlave(info.st_rdev) ? info.st_dev : 0};
}

std::optional<DeviceIdentity> CharacterDeviceAt(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return DeviceIdentityOf(info);
}

int PseudoTerminalIndex(const std::string& device) {
    const std::string prefix = "/dev/pts/";
    if (device.compare(0, prefix.size(), prefix) != 0 || !IsNumber(device.substr(prefix.size()))) return -1;
    return std::stoi(device.substr(prefix.size()));
}

std::shared_ptr<const ProcOpenFiles> LookAtOpenFiles(const std::string& root) {
    const auto asked = Clock::now();
    SharedLook& shared = Shared();
    std::unique_lock<std::mutex> lock(shared.mutex);
    for (;;) {
        if (shared.latest && shared.latest->root == root && shared.latest->begun >= asked) return shared.latest;
        if (!shared.underWay) break;
        shared.done.wait(lock);
    }
    shared.underWay = true;
    lock.unlock();
    std::shared_ptr<const ProcOpenFiles> look;
    try {
        look = Look(root);
    } catch (...) {
        lock.lock();
        shared.underWay = false;
        shared.done.notify_all();  // the next one to ask looks again
        throw;
    }
    lock.lock();
    shared.latest = look;
    shared.underWay = false;
    shared.done.notify_all();
    return look;
}

}  // namespace VelmarToolSet
