#pragma once
// The command line's words as UTF-8, the program's own name first.
#include <string>
#include <vector>

namespace platform {

// Linux: argv as it is. Windows: the wide command line converted, since main's argv comes
// in the ANSI code page, which turns every character it lacks into "?".
std::vector<std::string> ProgramArguments(int argc, char** argv);

}  // namespace platform
