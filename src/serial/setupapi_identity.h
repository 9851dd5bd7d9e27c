#pragma once
// Windows port names and what SetupAPI says about a port, turned into the port's identity.
// Plain string work, built on every system, so that it is tested on Linux as well as
// under Windows; port_discovery_windows.cpp only gathers the strings.
#include <string>
#include <vector>

#include "serial/com_port_name.h"
#include "serial/port_identity.h"

namespace VelmarToolSet {

// Whether `name` names a device rather than a file: a COM port name or a "\\.\" name.
bool IsWindowsDeviceName(const std::string& name);

// "vvvv:pppp" (lower case) from the first "VID_xxxx" and the "PID_xxxx" after it in a
// hardware or instance id ("USB\VID_0403&PID_6001&REV_0600", "FTDIBUS\VID_0403+PID_6001+
// A50285BIA\0000"); "" when it has none.
std::string UsbIdFromDeviceId(const std::string& id);

// The serial number of a USB device from its instance id ("USB\VID_0403&PID_6001\A50285BI":
// "A50285BI"). "" for an interface of a composite device ("...&MI_00\..."), for any other
// bus, and for the id Windows makes up when the device has no serial number
// ("USB\VID_1A86&PID_7523\5&2A3B4C5D&0&2": it holds '&' and changes with the socket).
std::string SerialFromInstanceId(const std::string& id);

// The interface number of a composite device's interface ("USB\VID_0403&PID_6010&MI_01\...":
// 1); -1 for anything else.
int InterfaceFromInstanceId(const std::string& id);

// The key of the socket a device is plugged into, from its location paths (the strings of
// SPDRP_LOCATION_PATHS): the "PCIROOT(...)#..." one, which names every hub and port on the
// way, else the first; in upper case. "" when there is none or it is not plain printable
// text of a sensible length.
std::string SocketFromLocationPaths(const std::vector<std::string>& paths);

// One port as SetupAPI describes it.
struct SetupApiPort {
    std::string portName;                  // "COM3": the PortName value of the device's key
    std::string friendlyName;              // SPDRP_FRIENDLYNAME
    std::string service;                   // SPDRP_SERVICE: the driver, "FTDIBUS", "usbser"
    std::vector<std::string> hardwareIds;  // SPDRP_HARDWAREID
    // The device and its parents up the device tree, the device first.
    struct Node {
        std::string instanceId;                  // "USB\VID_0403&PID_6001\A50285BI"
        std::vector<std::string> locationPaths;  // SPDRP_LOCATION_PATHS, often none
    };
    std::vector<Node> nodes;
};

// The identity of one port: device as it opens; byPath the socket of the nearest node that
// has a location path; byId "usb-vvvv-pppp-SERIAL" (with "-ifNN" for an interface of a
// composite device) from the nearest USB device with a serial number of its own; usbId
// from the hardware ids, else the instance ids; driver the service.
PortIdentity IdentityFromSetupApi(const SetupApiPort& port);

// The ports of the registry list (`registryNames`, in any order, any case) sorted by number,
// each with its identity from the SetupAPI port of the same name, if any. A socket or
// by-id name that two ports share tells neither apart: both lose it.
std::vector<PortIdentity> MergePortIdentities(std::vector<std::string> registryNames,
                                              const std::vector<SetupApiPort>& setupApiPorts);

}  // namespace VelmarToolSet
