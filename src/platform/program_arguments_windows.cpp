#include "platform/program_arguments.h"
#include "platform/windows_text.h"

namespace platform {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    std::vector<std::string> arguments = platform::Utf8ArgumentsOf(GetCommandLineW());
    if (arguments.empty()) return std::vector<std::string>(argv, argv + argc);
    return arguments;
}

}  // namespace platform
