#include "serial/port_doctor.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "serial/pccom.h"
#include "serial/port_discovery.h"

namespace VelmarToolSet {

namespace fs = std::filesystem;

namespace {

const char* const kDash = " \xE2\x80\x94 ";  // an em dash between problem and advice

PortDiagnosis Make(const std::string& device, PortProblem kind, std::string problem, std::string advice) {
    PortDiagnosis diagnosis;
    diagnosis.kind = kind;
    diagnosis.device = device;
    diagnosis.problem = std::move(problem);
    diagnosis.advice = std::move(advice);
    return diagnosis;
}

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

PortDiagnosis Busy(const std::string& device, const std::string& root) {
    const std::vector<PortHolder> holders = FindPortHolders(device, root);
    if (holders.empty())
        return Make(device, PortProblem::Busy, "in use by another program",
                    "close the program that uses it, or pick another port");
    const PortHolder& holder = holders.front();
    const std::string program = holder.program.empty() ? "a program" : holder.program;
    const std::string problem = "in use by " + program + " (PID " + std::to_string(holder.pid) + ")";
    if (holder.program == "ModemManager")
        return Make(device, PortProblem::Busy, problem,
                    "ModemManager probes serial adapters: stop it (sudo systemctl stop ModemManager) "
                    "or disable it (sudo systemctl disable --now ModemManager)");
    return Make(device, PortProblem::Busy, problem, "close " + program + ", or pick another port");
}

PortDiagnosis NotATty(const std::string& device, const std::string& what) {
    return Make(device, PortProblem::NotATty, "not a serial port (" + what + ")",
                "pick a serial device such as /dev/ttyUSB0 or its /dev/serial/by-path name");
}

}  // namespace

std::string PortDiagnosis::Verdict() const {
    if (!Usable()) return problem;
    return warning.empty() ? "ok" : "ok, but " + warning;
}

std::string PortDiagnosis::OneLine() const {
    std::string text = device + ": " + Verdict();
    if (!advice.empty()) text += kDash + advice;
    return text;
}

std::vector<PortHolder> FindPortHolders(const std::string& device, const std::string& root) {
    std::vector<std::string> names{device};
    const std::string resolved = CurrentDevice(device);
    if (!resolved.empty() && resolved != device) names.push_back(resolved);
    const int self = static_cast<int>(::getpid());

    std::vector<PortHolder> holders;
    std::error_code error;
    for (fs::directory_iterator proc(UnderRoot(root, "/proc"), error), end; !error && proc != end;
         proc.increment(error)) {
        const std::string pidText = proc->path().filename().string();
        if (!IsNumber(pidText) || std::stoi(pidText) == self) continue;
        bool holds = false;
        std::error_code fdError;  // other users' processes are not readable: skipped
        for (fs::directory_iterator fd(proc->path() / "fd", fdError), fdEnd; !fdError && fd != fdEnd && !holds;
             fd.increment(fdError)) {
            std::error_code linkError;
            const std::string target = fs::read_symlink(fd->path(), linkError).string();
            holds = !linkError && std::find(names.begin(), names.end(), target) != names.end();
        }
        if (!holds) continue;
        PortHolder holder;
        holder.pid = std::stoi(pidText);
        std::ifstream comm(proc->path() / "comm");
        std::getline(comm, holder.program);
        if (holder.program.size() > 64) holder.program.resize(64);
        holders.push_back(holder);
    }
    std::sort(holders.begin(), holders.end(), [](const PortHolder& a, const PortHolder& b) { return a.pid < b.pid; });
    return holders;
}

PortDiagnosis DiagnoseOpenError(const std::string& device, int error, const std::string& root) {
    switch (error) {
    case 0:
        return Make(device, PortProblem::None, "", "");
    case EACCES:
    case EPERM: {
        const std::string group = GroupOf(device);
        return Make(device, PortProblem::PermissionDenied, "permission denied (group " + group + ")",
                    "add your user to the " + group + " group, then log in again");
    }
    case EBUSY:
        return Busy(device, root);
    case ENOENT:
    case ENXIO:
    case ENODEV:
        return Make(device, PortProblem::Vanished, std::string("gone (") + std::strerror(error) + ")",
                    "plug the adapter in again (into the same socket it comes back on its line)");
    case ENOTTY:
    case EISDIR:
        return NotATty(device, std::strerror(error));
    default:
        return Make(device, PortProblem::Other, std::string("cannot open (") + std::strerror(error) + ")", "");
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
        Make(device, PortProblem::None, "", flowControl.empty() ? "" : "switch it off: stty -F " + device + " -crtscts");
    usable.warning = flowControl;
    return usable;
}

}  // namespace VelmarToolSet
