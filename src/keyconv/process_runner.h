#pragma once
// Runs an external command from an argument vector (never through a shell) and waits
// for its end, at most for a time limit.
#include <atomic>
#include <chrono>
#include <string>
#include <vector>

namespace VelmarToolSet {

struct ProcessResult {
    bool started = false;  // false: it could not be started (see error)
    int exitCode = -1;     // its exit status; -1 when it did not exit normally
    // Empty when it exited with status 0; else the command line, ": " and why, for a
    // person: "buildBlock2 key.txt key.bin: exited with status 3", "...: not found",
    // "...: killed by signal 9", "...: did not finish within 60 s"; on Windows a crash
    // reads "...: ended with exception 0xC0000005".
    std::string error;
    bool Succeeded() const { return started && exitCode == 0; }
};

// The arguments joined by blanks, as a person would type the command.
std::string CommandLineText(const std::vector<std::string>& arguments);

// "60 s" for whole seconds, else "250 ms".
std::string DurationText(std::chrono::milliseconds span);

// Why a running command was ended by the runner: "stopped" when `stop` was asked for,
// else "did not finish within 60 s" (the limit's DurationText).
std::string CutShortText(bool stopAsked, std::chrono::milliseconds timeLimit);

// The one command line that Windows hands a program in place of an argument vector,
// quoted so that CommandLineToArgvW (and the C runtime's own splitting) gives back
// `arguments` unchanged: arguments with blanks, tabs or quotes, and empty ones, go in
// quotes, a quote inside one gets a backslash and backslashes that run up to a quote
// are doubled. The program name, which is split by simpler rules, is only put in quotes.
std::string WindowsCommandLine(const std::vector<std::string>& arguments);

// Starts arguments[0], looked up by the system's usual search for a command (PATH), with
// `arguments` as its argument vector and `workingFolder` as its current folder (this
// process's own folder is not changed), with no shell in between, no window, its input
// empty and its output and errors going where this process's go, and waits until it has
// ended. When it is still running after `timeLimit`, or once `stop` (may be null)
// becomes true, it is killed together with every process it started (POSIX: its process
// group, with SIGKILL; Windows: its job object) and has ended before this returns, so no
// child is left behind. May run on any thread; waiting looks at the child every few
// milliseconds.
ProcessResult RunProcess(const std::vector<std::string>& arguments, const std::string& workingFolder,
                         std::chrono::milliseconds timeLimit, const std::atomic<bool>* stop = nullptr);

}  // namespace VelmarToolSet
