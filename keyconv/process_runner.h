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
    // "...: killed by signal 9", "...: did not finish within 60 s".
    std::string error;
    bool Succeeded() const { return started && exitCode == 0; }
};

// The arguments joined by blanks, as a person would type the command.
std::string CommandLineText(const std::vector<std::string>& arguments);

// "60 s" for whole seconds, else "250 ms".
std::string DurationText(std::chrono::milliseconds span);

// Starts arguments[0], looked up on PATH, with `arguments` as its argument vector and
// `workingFolder` as its current folder (this process's own folder is not changed), its
// input from /dev/null, in a process group of its own, and waits until it has ended.
// When it is still running after `timeLimit`, or once `stop` (may be null) becomes true,
// its process group is killed with SIGKILL and the command is reaped before this
// returns, so no child is left behind. May run on any thread; waiting polls the child
// every few milliseconds.
ProcessResult RunProcess(const std::vector<std::string>& arguments, const std::string& workingFolder,
                         std::chrono::milliseconds timeLimit, const std::atomic<bool>* stop = nullptr);

}  // namespace VelmarToolSet
