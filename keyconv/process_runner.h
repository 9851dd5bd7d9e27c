#pragma once
// Runs an external command from an argument vector (never through a shell) and waits
// for its end.
#include <string>
#include <vector>

namespace VelmarToolSet {

struct ProcessResult {
    bool started = false;  // false: it could not be started (see error)
    int exitCode = -1;     // its exit status; -1 when it did not exit normally
    std::string error;     // why it could not be started or how it ended, for a person
    bool Succeeded() const { return started && exitCode == 0; }
};

// Starts arguments[0], looked up on PATH, with `arguments` as its argument vector and
// `workingFolder` as its current folder (this process's own folder is not changed), its
// input from /dev/null, and waits until it has ended.
ProcessResult RunProcess(const std::vector<std::string>& arguments, const std::string& workingFolder);

}  // namespace VelmarToolSet
