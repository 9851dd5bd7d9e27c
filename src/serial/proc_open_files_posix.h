#pragma once
// Every other process's open files, from <root>/proc/<pid>/fd: what the port doctor and
// PCCOM look through for programs that hold a serial device.
//
// A look costs a readlink per descriptor of every process on the system. A program that
// opens 256 ports at once would otherwise look 256 times, each time through the far ends
// of all 256 lines (thousands of descriptors): seconds of processor time at start-up.
// So a look is shared: whoever asks gets one that began after it asked (as fresh as a
// look of its own), and those who ask while one is under way wait for the next.
#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace VelmarToolSet {

// A character device as the kernel tells it apart. Its name will not do: a chroot or a
// container with a devpts of its own numbers its pseudo-terminals from 0 as well, so
// another program's /dev/pts/0 may be a different terminal from ours.
struct DeviceIdentity {
    dev_t number = 0;    // st_rdev
    dev_t instance = 0;  // a pseudo-terminal slave's devpts instance (st_dev of its file); else 0

    bool operator==(const DeviceIdentity& other) const {
        return number == other.number && instance == other.instance;
    }
};

// The identity of what `info` describes when it is a character device.
std::optional<DeviceIdentity> DeviceIdentityOf(const struct stat& info);

// The identity of the character device `path` leads to; nullopt for anything else.
std::optional<DeviceIdentity> CharacterDeviceAt(const std::string& path);

struct ProcessOpenFiles {
    int pid = 0;
    std::string procDir;                  // <root>/proc/<pid>
    std::vector<DeviceIdentity> devices;  // the character devices its descriptors lead to
    // The pseudo-terminals whose master side it holds (tty-index), listed only when it
    // holds a pseudo-terminal slave too: only then can it be the far end of a port it holds.
    std::vector<int> ptyMasters;
};

struct ProcOpenFiles {
    std::string root;
    std::chrono::steady_clock::time_point begun;
    std::vector<ProcessOpenFiles> processes;  // every readable process but this one
};

// The index of a pseudo-terminal slave ("/dev/pts/3": 3), as its master's tty-index
// gives it; -1 for any other device.
int PseudoTerminalIndex(const std::string& device);

// A look at <root>/proc that began after this call was made.
std::shared_ptr<const ProcOpenFiles> LookAtOpenFiles(const std::string& root);

}  // namespace VelmarToolSet
