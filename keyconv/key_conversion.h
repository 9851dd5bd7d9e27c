#pragma once
// Key conversion ("Conv Key"): two external tools turn key.txt into block2.txt in the
// key file's folder, which is then wrapped into an upgradable package. The front end
// asks for the key file, calls RunKeyTools, asks for the output name, then calls
// WriteKeyPackage.
#include <string>

#include "keyconv/process_runner.h"

namespace VelmarToolSet {

// The folder of the chosen key file: the path up to, not including, its last "/"
// ("." when it has none, "/" for a file in the root folder).
std::string KeyWorkingFolder(const std::string& keyFilePath);

struct KeyToolsReport {
    ProcessResult buildBlock2;
    ProcessResult block2;
};

// Runs "buildBlock2 key.txt key.bin" and then "block2 key.bin -f" in the working folder,
// each to its end before the next step. The tools always name key.txt, whatever file
// was chosen. A tool that cannot be started or fails does not stop the conversion; the
// report says what happened.
KeyToolsReport RunKeyTools(const std::string& workingFolder);

// The output name for the path the operator chose: when the file name (after the last
// "/") holds a ".", the path is cut at its last "."; then ".rs232" is appended.
std::string KeyOutputPath(const std::string& chosenPath);

// Wraps workingFolder/block2.txt (its payload when it is a package, else its whole
// content) into a package with the fixed key header fields and writes it to
// KeyOutputPath(chosenPath), which it returns. Throws std::ios_base::failure, naming the
// file, when block2.txt cannot be read or the output cannot be created.
std::string WriteKeyPackage(const std::string& workingFolder, const std::string& chosenPath);

}  // namespace VelmarToolSet
