#pragma once
// Finds the serial ports of this PC in sysfs and names each one the way udev does under
// /dev/serial. Everything here reads below a root folder ("/" on a real system), so
// tests point it at a made-up tree of sys/class/tty, dev/serial/by-path and
// dev/serial/by-id in a temp folder.
#include <string>
#include <vector>

#include "serial/port_identity.h"

namespace VelmarToolSet {

// Devices under `sysClassTty` that have a driver behind them: every ttyUSB* and ttyACM*,
// and each ttyS* whose UART type (the `type` file) is known (not 0). Returned as
// "/dev/NAME", ordered by the number at the end of the name, equal numbers by name.
// A missing or unreadable folder gives no ports.
std::vector<std::string> DiscoverSerialPorts(const std::string& sysClassTty = "/sys/class/tty");

// The same ports, in the same order, read below `root`, each with its identity:
//  - device: <root>/dev/NAME ("/dev/ttyUSB0" for the root "/");
//  - byPath, byId: the link in <root>/dev/serial/by-path or by-id that points at the
//    device (same target name, or the same file once resolved), else empty;
//  - driver: the name of the folder that <root>/sys/class/tty/NAME/device/driver links to;
//  - usbId: "vvvv:pppp" from the idVendor and idProduct files of the first folder up the
//    resolved device path that has both, else empty (no USB device: a UART).
// Links that point at no listed port (dangling ones included) are left out.
std::vector<PortIdentity> DiscoverPorts(const std::string& root = "/");

// `path` below `root`: "/" + "/dev/x" is "/dev/x", "/tmp/t" + "/dev/x" is "/tmp/t/dev/x".
std::string UnderRoot(const std::string& root, const std::string& path);

// What the user typed for a port (--port): a path is taken as it is; a bare name is the
// link of that name in <root>/dev/serial/by-path, else in by-id, else <root>/dev/NAME.
std::string ResolvePortName(const std::string& name, const std::string& root = "/");

// The identity of the port that `path` (a device or a by-path/by-id link) names: the
// discovered port it leads to, with `path` kept as its by-path or by-id name when it is
// one; else `path` as the device, and also as the link when it is a link outside
// /dev/serial (the line opens it, and records name the port by it).
// `ports` is a discovery result to match against.
PortIdentity IdentifyPort(const std::string& path, const std::vector<PortIdentity>& ports,
                          const std::string& root = "/");

// The device a port name leads to now: a link resolved to its final target, anything
// else as it is. "" for a dangling link.
std::string CurrentDevice(const std::string& path);

}  // namespace VelmarToolSet
