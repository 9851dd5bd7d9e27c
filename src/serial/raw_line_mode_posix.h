#pragma once
// Line settings of a POSIX terminal descriptor (not built on Windows): the serial port
// (PCCOM), the simulator's pseudo-terminals and the port doctor use them.
#include <string>

namespace VelmarToolSet {

// Puts a terminal descriptor into the raw line mode PCCOM uses (serial/pccom.h), at
// `baudRate` (one of the ten; 0 keeps the speed). False on failure, with errno set.
bool SetRawLineMode(int fd, int baudRate = 0);

// What an operator must know about the terminal's flow control: "" when hardware flow
// control (CRTSCTS) is off, else that it is on, whether CTS is low (when the device tells),
// and that a 3-wire cable never raises CTS.
std::string FlowControlWarning(int fd);

}  // namespace VelmarToolSet
