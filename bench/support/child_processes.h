#pragma once
// The benchmarks' child processes (socat, file-transfer peers, the simulated receivers'
// process): each runs in a process group of its own, so that ending it ends whatever it
// started too, and each is remembered until it is reaped, so that a benchmark that ends
// or is interrupted leaves none behind (see StartBenchmark).
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace bench {

struct ChildFiles {
    std::string in;       // opened read-write as stdin; empty: /dev/null
    std::string out;      // opened read-write (created) as stdout; empty: inherited
    int errFd = -1;       // stderr; -1: /dev/null
    std::string workDir;  // empty: this process's
};

// Starts `args` (searched on PATH) in a new process group; -1 when it cannot start.
pid_t StartChild(const std::vector<std::string>& args, const ChildFiles& files = {});

// Remembers a child started by fork; the child should call setpgid(0, 0) first thing.
void AdoptChild(pid_t pid);

struct ChildResult {
    bool finished = false;  // ended by itself within the limit
    int status = 0;         // waitpid status when finished
    bool Succeeded() const;  // finished with exit status 0
};

// Waits up to `limit` for the child to end; past it, ends the child's process group.
// Either way the child is reaped and forgotten, and whatever it left in its group ended.
ChildResult WaitChild(pid_t pid, std::chrono::milliseconds limit);

// Ends the child's process group at once and reaps the child.
void EndChild(pid_t pid);

// Kills the process group of every child not yet reaped.
void KillAllChildren();

}  // namespace bench
