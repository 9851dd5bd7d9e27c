#pragma once
// Finds the serial ports of this PC, each with the names that stay when an adapter is
// plugged back into the same socket.
//
// Linux (port_discovery_posix.cpp): sysfs, named the way udev does under /dev/serial.
// Everything there reads below a root folder ("/" on a real system), so tests point it at
// a made-up tree of sys/class/tty, dev/serial/by-path and dev/serial/by-id in a temp folder.
//
// Windows (port_discovery_windows.cpp): the ports listed under HKEY_LOCAL_MACHINE
// HARDWARE\DEVICEMAP\SERIALCOMM, with what SetupAPI knows about each (serial/
// setupapi_identity.h): the location path of the USB socket plays the role of by-path, the
// adapter's USB serial number that of by-id. `root` means nothing there.
#include <string>
#include <vector>

#include "serial/port_identity.h"

namespace VelmarToolSet {

// The ports, ordered by the number at the end of the name (COM2 before COM10), equal
// numbers by name. On Linux read below `root`, each with its identity:
//  - device: <root>/dev/NAME ("/dev/ttyUSB0" for the root "/");
//  - byPath, byId: the link in <root>/dev/serial/by-path or by-id that points at the
//    device (same target name, or the same file once resolved), else empty;
//  - driver: the name of the folder that <root>/sys/class/tty/NAME/device/driver links to;
//  - usbId: "vvvv:pppp" from the idVendor and idProduct files of the first folder up the
//    resolved device path that has both, else empty (no USB device: a UART).
//  - latencyTimerMs, latencyTimerFile: the timer in <root>/sys/bus/usb-serial/devices/NAME/
//    latency_timer and that file, where there is one.
// Links that point at no listed port (dangling ones included) are left out.
// On Windows: device "COM3" or "\\.\COM12" (the form that opens), byPath the socket's
// location path, byId "usb-VVVV-PPPP-SERIAL", driver the driver's service name.
std::vector<PortIdentity> DiscoverPorts(const std::string& root = "/");

// Sorts port names by the number at the end of each name, equal numbers by name.
void SortByPortNumber(std::vector<std::string>& names);

// `path` below `root`: "/" + "/dev/x" is "/dev/x", "/tmp/t" + "/dev/x" is "/tmp/t/dev/x".
std::string UnderRoot(const std::string& root, const std::string& path);

// What the user typed for a port (--port): a path is taken as it is; a bare name is the
// link of that name in <root>/dev/serial/by-path, else in by-id, else <root>/dev/NAME.
// On Windows a COM port in any form ("COM12", "com12", "\\.\COM12") is the form that
// opens it ("\\.\COM12"); anything else (a location path, a by-id name) stays as typed.
std::string ResolvePortName(const std::string& name, const std::string& root = "/");

// The identity of the port that `path` (a device or a by-path/by-id link) names: the
// discovered port it leads to, with `path` kept as its by-path or by-id name when it is
// one; else `path` as the device, and also as the link when it is a link outside
// /dev/serial (the line opens it, and records name the port by it).
// `ports` is a discovery result to match against.
PortIdentity IdentifyPort(const std::string& path, const std::vector<PortIdentity>& ports,
                          const std::string& root = "/");

// The device a port name leads to now: a link resolved to its final target, anything
// else as it is. "" for a dangling link. On Windows: a device name as it opens, a socket's
// location path or an adapter's by-id name the COM port that is there now, "" when none is.
std::string CurrentDevice(const std::string& path);

// The name a line opens its port by. On Linux the stable name itself: the link follows the
// adapter. On Windows, where a location path cannot be opened, the COM port that is in
// that socket now; while the socket is empty, the stable name, which opens nothing (never
// the COM number it had, which another adapter may have taken).
std::string PortOpenName(const PortIdentity& identity);

}  // namespace VelmarToolSet
