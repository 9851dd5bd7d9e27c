#pragma once
// Every other process's open files, from <root>/proc/<pid>/fd: what the port doctor and
// PCCOM look through for programs that hold a serial device.
//
// A look costs a readlink per descriptor of every process on the system. A program that
// opens 256 ports at once would otherwise look 256 times, each time through the far ends
// of all 256 lines (thousands of descriptors): seconds of processor time at start-up.
// So a look is shared: whoever asks gets one that began after it asked (as fresh as a
// look of its own), and those who ask while one is under way wait for the next.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace VelmarToolSet {

struct ProcessOpenFiles {
    int pid = 0;
    std::string procDir;               // <root>/proc/<pid>
    std::vector<std::string> targets;  // the link text of each open descriptor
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
