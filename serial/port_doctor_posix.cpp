// The port doctor on Linux: open(2), flock(2), and /proc for the programs that hold a port.
#include "serial/port_doctor.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "serial/raw_line_mode_posix.h"
#include "serial/port_discovery.h"

namespace VelmarToolSet {

namespace fs = std::filesystem;

namespace {

bool IsNumber(const std::string& text) {
    return !text.empty() && text.size() < 10 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string GroupOf(const std::string& device) {
    struct stat info {};
    if (::stat(device.c_str(), &info) != 0) return "dialout";
    if (const struct group* entry = ::getgrgid(info.st_gid)) return entry->gr_name;
    return std::to_string(info.st_gid);
}

// Permission denied: when the device's group may read and write it, joining that group
// helps; otherwise the device is only for its owner (root, as udev leaves a port that no
// rule gave a group), and joining its group would not help.
PortDiagnosis PermissionDenied(const std::string& device) {
    struct stat info {};
    if (::stat(device.c_str(), &info) == 0 && (info.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP)) {
        const struct passwd* entry = ::getpwuid(info.st_uid);
        const std::string owner = entry ? entry->pw_name : "user " + std::to_string(info.st_uid);
        return MakeDiagnosis(device, PortProblem::PermissionDenied, "permission denied (only " + owner + " may use it)",
                    "run as " + owner + ", or give the device the dialout group with mode 0660 (a udev rule: "
                    "GROUP=\"dialout\", MODE=\"0660\") and add your user to that group");
    }
    const std::string group = GroupOf(device);
    return MakeDiagnosis(device, PortProblem::PermissionDenied, "permission denied (group " + group + ")",
                "add your user to the " + group + " group, then log in again");
}

// The index of a pseudo-terminal slave ("/dev/pts/3": 3), -1 for any other device.
int PtyIndex(const std::string& device) {
    const std::string prefix = "/dev/pts/";
    if (device.compare(0, prefix.size(), prefix) != 0 || !IsNumber(device.substr(prefix.size()))) return -1;
    return std::stoi(device.substr(prefix.size()));
}

// Whether descriptor `fd` of a process is the master of pseudo-terminal `index`.
bool IsPtyMaster(const fs::path& process, const std::string& fd, const std::string& target, int index) {
    if (index < 0 || (target != "/dev/ptmx" && target != "/dev/pts/ptmx")) return false;
    std::ifstream info(process / "fdinfo" / fd);
    const std::string key = "tty-index:";
    for (std::string line; std::getline(info, line);) {
        if (line.compare(0, key.size(), key) != 0) continue;
        std::istringstream value(line.substr(key.size()));
        int found = -1;
        return (value >> found) && found == index;
    }
    return false;
}

// The program's name. The kernel keeps only 15 characters of it ("software-loader" for
// software-loader-cli): a command line whose first word's file name goes on from there
// gives it whole.
std::string ProgramName(const fs::path& process) {
    std::string name;
    std::ifstream comm(process / "comm");
    std::getline(comm, name);
    constexpr size_t kKernelNameWidth = 15;
    if (name.size() == kKernelNameWidth) {
        std::ifstream cmdline(process / "cmdline");
        std::string first;
        std::getline(cmdline, first, '\0');
        const std::string whole = fs::path(first).filename().string();
        if (whole.size() > name.size() && whole.compare(0, name.size(), name) == 0) name = whole;
    }
    if (name.size() > 64) name.resize(64);
    return name;
}

PortDiagnosis Busy(const std::string& device, const std::string& root) {
    const std::vector<PortHolder> holders = FindPortHolders(device, root);
    if (holders.empty())
        return MakeDiagnosis(device, PortProblem::Busy, "in use by another program",
                    "close the program that uses it, or pick another port");
    const PortHolder& holder = holders.front();
    const std::string program = holder.program.empty() ? "a program" : holder.program;
    const std::string problem = InUseBy(holder);
    if (holder.program == "ModemManager")
        return MakeDiagnosis(device, PortProblem::Busy, problem,
                    "ModemManager probes serial adapters: stop it (sudo systemctl stop ModemManager) "
                    "or disable it (sudo systemctl disable --now ModemManager)");
    return MakeDiagnosis(device, PortProblem::Busy, problem, "close " + program + ", or pick another port");
}

PortDiagnosis NotATty(const std::string& device, const std::string& what) {
    return MakeDiagnosis(device, PortProblem::NotATty, "not a serial port (" + what + ")",
                "pick a serial device such as /dev/ttyUSB0 or its /dev/serial/by-path name");
}

}  // namespace

std::vector<PortHolder> FindPortHolders(const std::string& device, const std::string& root) {
    std::vector<std::string> names{device};
    const std::string resolved = CurrentDevice(device);
    if (!resolved.empty() && resolved != device) names.push_back(resolved);
    const int ptyIndex = PtyIndex(resolved.empty() ? device : resolved);
    const int self = static_cast<int>(::getpid());

    std::vector<PortHolder> holders;
    std::error_code error;
    for (fs::directory_iterator proc(UnderRoot(root, "/proc"), error), end; !error && proc != end;
         proc.increment(error)) {
        const std::string pidText = proc->path().filename().string();
        if (!IsNumber(pidText) || std::stoi(pidText) == self) continue;
        bool holds = false;
        // The program on the master side of a pseudo-terminal is the far end of the line
        // (a simulated receiver, a network serial server), not a competitor for it.
        bool farEnd = false;
        std::error_code fdError;  // other users' processes are not readable: skipped
        for (fs::directory_iterator fd(proc->path() / "fd", fdError), fdEnd; !fdError && fd != fdEnd && !farEnd;
             fd.increment(fdError)) {
            std::error_code linkError;
            const std::string target = fs::read_symlink(fd->path(), linkError).string();
            if (linkError) continue;
            if (std::find(names.begin(), names.end(), target) != names.end()) {
                holds = true;
                if (ptyIndex < 0) break;
            }
            farEnd = IsPtyMaster(proc->path(), fd->path().filename().string(), target, ptyIndex);
        }
        if (!holds || farEnd) continue;
        holders.push_back({std::stoi(pidText), ProgramName(proc->path())});
    }
    std::sort(holders.begin(), holders.end(), [](const PortHolder& a, const PortHolder& b) { return a.pid < b.pid; });
    return holders;
}

PortDiagnosis DiagnoseOpenError(const std::string& device, int error, const std::string& root) {
    switch (error) {
    case 0:
        return MakeDiagnosis(device, PortProblem::None, "", "");
    case EACCES:
    case EPERM:
        return PermissionDenied(device);
    case EBUSY:
        return Busy(device, root);
    case ENOENT:
    case ENXIO:
    case ENODEV:
        return MakeDiagnosis(device, PortProblem::Vanished, std::string("gone (") + std::strerror(error) + ")",
                    "plug the adapter in again (into the same socket it comes back on its line)");
    case ENOTTY:
    case EISDIR:
        return NotATty(device, std::strerror(error));
    default:
        return MakeDiagnosis(device, PortProblem::Other, std::string("cannot open (") + std::strerror(error) + ")", "");
    }
}

PortDiagnosis DiagnosePort(const std::string& device, const std::string& root) {
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return DiagnoseOpenError(device, errno, root);
    struct stat info {};
    const bool isCharDevice = ::fstat(fd, &info) == 0 && S_ISCHR(info.st_mode);
    const bool isTty = isCharDevice && ::isatty(fd) != 0;
    const bool locked = isTty && ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    const std::string flowControl = isTty ? FlowControlWarning(fd) : "";
    ::close(fd);  // drops the lock with it
    if (!isCharDevice) return NotATty(device, "not a character device");
    if (!isTty) return DiagnoseOpenError(device, ENOTTY, root);
    if (locked || !FindPortHolders(device, root).empty()) return Busy(device, root);
    // The program keeps the flow control the port has: only the operator switches it off.
    PortDiagnosis usable =
        MakeDiagnosis(device, PortProblem::None, "", flowControl.empty() ? "" : "switch it off: stty -F " + device + " -crtscts");
    usable.warning = flowControl;
    return usable;
}

}  // namespace VelmarToolSet
