#pragma once
// The port doctor: why a serial port cannot be opened, and what the operator can do.
//
// DiagnosePort tries the port as PCCOM would (open read/write without becoming its
// controlling terminal, check it is a terminal, take the lock, look at its flow control)
// and then looks in
// <root>/proc for other programs that hold it open. `root` is "/" on a real system; tests
// point it at a made-up tree (a fake proc/<pid>/fd/<n> link and proc/<pid>/comm).
//
// On Windows (port_doctor_windows.cpp) it opens the port as PCCOM does, exclusively
// (CreateFileA, share mode 0): access denied there means another program has the port
// open. Windows names no holder, and `root` means nothing.
#include <string>
#include <vector>

#include "serial/port_identity.h"

namespace VelmarToolSet {

enum class PortProblem { None, PermissionDenied, Busy, Vanished, NotATty, Other };

struct PortDiagnosis {
    PortProblem kind = PortProblem::None;
    std::string device;   // the name that was tried
    std::string problem;  // short, for a status cell: "permission denied (group dialout)"; "" when usable
    std::string advice;   // what to do: "add your user to the dialout group, then log in again"
    // For a usable port: what may still stop it working ("" when nothing): hardware flow
    // control switched on, which holds every byte back on a 3-wire cable.
    std::string warning;

    bool Usable() const { return kind == PortProblem::None; }
    // "ok", "ok, but WARNING" or the problem.
    std::string Verdict() const;
    // "DEVICE: PROBLEM - ADVICE" on one line ("DEVICE: ok", or "DEVICE: ok, but WARNING -
    // ADVICE", when usable).
    std::string OneLine() const;
};

// A usable port whose adapter holds received bytes back for more than 2 ms (its latency
// timer): the warning names the timer and what it costs at `baudRate`, the advice the
// command that sets it to 1 ms. Joined to a warning the diagnosis has already.
void AddLatencyTimerWarning(PortDiagnosis& diagnosis, const PortIdentity& identity, int baudRate);

// A program that has a port open.
struct PortHolder {
    int pid = 0;
    std::string program;  // from <root>/proc/<pid>/comm (whole from cmdline when cut), "" when unreadable
};

// A diagnosis of `device` with these fields.
PortDiagnosis MakeDiagnosis(const std::string& device, PortProblem kind, std::string problem, std::string advice);

// "in use by PROGRAM (PID N)".
std::string InUseBy(const PortHolder& holder);

// Tries `device` and says what stands in the way.
PortDiagnosis DiagnosePort(const std::string& device, const std::string& root = "/");

// The diagnosis for an open() of `device` that failed with `error` (an errno value; on
// Windows the GetLastError code of CreateFileA), as DiagnosePort gives it; lets a caller
// (or a test) explain a failure it saw itself.
PortDiagnosis DiagnoseOpenError(const std::string& device, int error, const std::string& root = "/");

// The processes other than this one whose open files (<root>/proc/*/fd/*) lead to
// `device` (compared as devices, not by name: by device number and, for a pseudo-terminal,
// its devpts instance, since a chroot's own devpts has a /dev/pts/0 too), by ascending PID. For a
// pseudo-terminal, a process that also holds its master side is the far end of the line
// (a simulated receiver, a network serial server) and does not count. None on Windows.
std::vector<PortHolder> FindPortHolders(const std::string& device, const std::string& root = "/");

}  // namespace VelmarToolSet
