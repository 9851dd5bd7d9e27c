#pragma once
// Windows COM port names in the forms an operator types them: "COM12", "com12" and
// "\\.\COM12" name the same port. Plain string work, so it is tested on every system.
#include <string>

namespace VelmarToolSet {

// The number of a port named COMn (any case, with or without the "\\.\" prefix); 0 when
// the name is no COM port name ("COM", "COM0", "COM1x", "CNCA0", "/dev/ttyS0").
int ComPortNumber(const std::string& name);

// The name under which Windows opens the port: COM1 to COM9 as they are ("COM3"), every
// higher number behind "\\.\" ("\\.\COM12"), always in capitals. A name that is no COM
// port name is kept as it is when it names a device path already ("\\.\CNCA0"), else
// put behind "\\.\" too (a virtual port driver's "CNCA0").
std::string ComPortOpenName(const std::string& name);

// The name an operator knows the port by: "COM12" for "\\.\com12"; other names as the
// open name has them.
std::string ComPortShortName(const std::string& name);

}  // namespace VelmarToolSet
