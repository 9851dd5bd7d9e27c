/*
 * Copies the arguments of main unchanged into owned strings.
 */
#include "cli/program_arguments.h"

namespace cli {

std::vector<std::string> ProgramArguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

}  // namespace cli
