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
#include <optional>

#include "platform/open_files_limit_posix.h"
#include "serial/raw_line_mode_posix.h"
#include "serial/port_discovery.h"
#include "serial/proc_open_files_posix.h"

namespace VelmarToolSet {

namespace fs = std::filesystem;

namespace {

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
    const std::optional<DeviceIdentity> port = CharacterDeviceAt(device);
    if (!port) return {};  // no device there: nobody holds it
    const std::string resolved = CurrentDevice(device);
    const int ptyIndex = PseudoTerminalIndex(resolved.empty() ? device : resolved);

    std::vector<PortHolder> holders;
    const std::shared_ptr<const ProcOpenFiles> look = LookAtOpenFiles(root);
    for (const ProcessOpenFiles& process : look->processes) {
        const bool holds = std::find(process.devices.begin(), process.devices.end(), *port) != process.devices.end();
        // The program on the master side of a pseudo-terminal is the far end of the line
        // (a simulated receiver, a network serial server), not a competitor for it.
        const bool farEnd = ptyIndex >= 0 && std::find(process.ptyMasters.begin(), process.ptyMasters.end(),
                                                       ptyIndex) != process.ptyMasters.end();
        if (holds && !farEnd) holders.push_back({process.pid, ProgramName(process.procDir)});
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
    case EMFILE:
    case ENFILE:  // this program already raised its own limit as far as it may
        return MakeDiagnosis(device, PortProblem::Other, platform::TooManyOpenFilesText(error),
                             "use fewer ports at once, or raise the hard limit of open files (ulimit -Hn)");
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
