#pragma once
// Linux only: the serial ports that sysfs lists, without their identities.
#include <string>
#include <vector>

namespace VelmarToolSet {

// Devices under `sysClassTty` that have a driver behind them: every ttyUSB* and ttyACM*,
// and each ttyS* whose UART type (the `type` file) is known (not 0). Returned as
// "/dev/NAME", ordered by the number at the end of the name, equal numbers by name.
// A missing or unreadable folder gives no ports.
std::vector<std::string> DiscoverSerialPorts(const std::string& sysClassTty = "/sys/class/tty");

}  // namespace VelmarToolSet
