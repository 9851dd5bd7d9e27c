#pragma once
// The name an operator reads for a line, whatever its port is really called: line 0 is
// "COM1", line 2 "COM3". The window's row labels, the command-line tool's table, messages
// and JSON events, and the read-back file names all use it, so they never disagree.
#include <string>

namespace VelmarToolSet {

// "COM<n>" with n = line + 1.
std::string LineLabel(int line);

// "COM3 (/dev/ttyUSB2)": the line's label and its port's device.
std::string LineLabelWithDevice(int line, const std::string& device);

}  // namespace VelmarToolSet
