#pragma once
// Key conversion ("Conv Key"): two external tools turn key.txt into block2.txt in the
// key file's folder, which is then wrapped into an upgradable package. The front end
// asks for the key file, calls RunKeyTools (a window through KeyToolsJob), asks for the
// output name, then calls WriteKeyPackage.
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>

#include "keyconv/process_runner.h"

namespace VelmarToolSet {

// The folder of the chosen key file: the path up to, not including, its last separator
// ("." when it has none, "/" or "C:\" for a file in a root folder; see FolderOfFile).
std::string KeyWorkingFolder(const std::string& keyFilePath);

// How long each tool may run before it is killed.
constexpr std::chrono::milliseconds kKeyToolTimeLimit{60000};

// Why the tools did not leave their outputs; what() names the tool, its arguments and
// the reason ("buildBlock2 key.txt key.bin: exited with status 3").
class KeyToolFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Removes key.bin and block2.txt left in the working folder by an earlier run, then runs
// "buildBlock2 key.txt key.bin" and "block2 key.bin -f" there, each to its end before
// the next step. The tools always name key.txt, whatever file was chosen. Throws
// KeyToolFailure when an old output cannot be removed, or a tool cannot be started, is
// killed, exits with a status other than 0, runs longer than `timeLimit` (it is killed)
// or leaves no output file; the conversion must then stop, since no fresh block2.txt
// exists. Setting `stop` kills the running tool (the throw says "stopped"). Blocks for as
// long as the tools run: a window calls it off its GUI thread (see KeyToolsJob).
void RunKeyTools(const std::string& workingFolder, std::chrono::milliseconds timeLimit = kKeyToolTimeLimit,
                 const std::atomic<bool>* stop = nullptr);

// The output name for the path the operator chose: when the file name (after the last
// separator) holds a ".", the path is cut at its last "."; then ".rs232" is appended.
std::string KeyOutputPath(const std::string& chosenPath);

// Wraps workingFolder/block2.txt (its payload when it is a package, else its whole
// content) into a package with the fixed key header fields and writes it to
// KeyOutputPath(chosenPath), which it returns. Throws std::ios_base::failure, naming the
// file and the system's reason, when block2.txt cannot be read or the output cannot be
// written; an old output file then stays as it was.
std::string WriteKeyPackage(const std::string& workingFolder, const std::string& chosenPath);

}  // namespace VelmarToolSet
