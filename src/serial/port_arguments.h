#pragma once
// Checks of the ports that a command line names (--port), shared by both programs: a
// mistake here is a usage error, caught before any line starts.
#include <string>
#include <vector>

namespace VelmarToolSet {

// What is wrong with one --port value, "" when nothing is: an empty or blank name (an
// unset shell variable) names no port, and a name starting with '-' is an option that
// took the place of the name.
std::string PortNameProblem(const std::string& name);

// The device a --port value leads to, which tells two names of one port apart: on POSIX
// the device file (resolved below `root` as the line manager resolves names, links
// followed), on Windows the name the port opens by ("com12" and "\\.\COM12" both
// "\\.\COM12"; `root` is not used there).
std::string PortDeviceOf(const std::string& name, const std::string& root = "/");

// What is wrong with the --port values together, "" when nothing is: the first name with
// a PortNameProblem, or two names that lead to the same device (a by-path or by-id link
// and the device it points to, say), which would put two lines on one port. Names are
// resolved below `root` as the line manager resolves them.
std::string PortArgumentsProblem(const std::vector<std::string>& names, const std::string& root = "/");

}  // namespace VelmarToolSet
