/*
 * Turns the strings Windows gives for serial ports into PortIdentity records. For a whole list,
 * MergePortIdentities sorts the registry names, drops repeats, finds the SetupAPI record that
 * opens under the same name, has IdentityFromSetupApi fill in the identity, and last clears the
 * stable names that ports share. The id parsers answer text that does not fit with an empty string
 * or -1, and their callers rely on that to move on to the next candidate. Nothing is kept between
 * calls.
 */
#include "serial/setupapi_identity.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "serial/port_discovery.h"

namespace VelmarToolSet {

namespace {

const std::string kDevicePrefix = "\\\\.\\";  // \\.\ names a device, never a file

std::string Upper(std::string text) {
    // toupper is undefined for negative values, which a plain char above 0x7F can be, hence the
    // cast to unsigned char.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool StartsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

bool IsHex(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// Printable ASCII without blanks: what ids and location paths are made of.
bool IsPlainText(const std::string& text, size_t maxLength) {
    return !text.empty() && text.size() <= maxLength &&
           std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

std::vector<std::string> SplitAt(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t begin = 0;
    for (size_t end; (end = text.find(separator, begin)) != std::string::npos; begin = end + 1)
        parts.push_back(text.substr(begin, end - begin));
    // What follows the last separator is a part even when empty, so an empty text gives one empty
    // part.
    parts.push_back(text.substr(begin));
    return parts;
}

// The parts of a USB instance id: "USB", "VID_xxxx&PID_xxxx[&MI_xx]", the instance; else none.
std::vector<std::string> UsbInstanceParts(const std::string& id) {
    std::vector<std::string> parts = SplitAt(id, '\\');
    if (parts.size() != 3 || Upper(parts[0]) != "USB" || UsbIdFromDeviceId(parts[1]).empty()) return {};
    return parts;
}

// The four hex digits after `key` at or after `from`, "" when there are none.
std::string HexAfter(const std::string& upper, const std::string& key, size_t from, size_t* end) {
    const size_t at = upper.find(key, from);
    // The key and four digits must fit: "VID_0403" found at 0 needs 0 + 4 + 4 = 8 characters and
    // passes, "VID_040" has 7 and does not. `end` is written only on success.
    if (at == std::string::npos || at + key.size() + 4 > upper.size()) return "";
    const std::string digits = upper.substr(at + key.size(), 4);
    if (!IsHex(digits)) return "";
    *end = at + key.size() + 4;
    return digits;
}

}  // namespace

bool IsWindowsDeviceName(const std::string& name) {
    return ComPortNumber(name) > 0 || (StartsWith(name, kDevicePrefix) && name.size() > kDevicePrefix.size());
}

std::string UsbIdFromDeviceId(const std::string& id) {
    const std::string upper = Upper(id);
    size_t afterVendor = 0;
    size_t afterProduct = 0;
    const std::string vendor = HexAfter(upper, "VID_", 0, &afterVendor);
    if (vendor.empty()) return "";
    // The search starts behind the vendor digits, so a "PID_" in front of them is not taken.
    const std::string product = HexAfter(upper, "PID_", afterVendor, &afterProduct);
    return product.empty() ? "" : Lower(vendor + ":" + product);
}

std::string SerialFromInstanceId(const std::string& id) {
    const std::vector<std::string> parts = UsbInstanceParts(id);
    if (parts.empty() || Upper(parts[1]).find("&MI_") != std::string::npos) return "";
    const std::string& instance = parts[2];
    if (!IsPlainText(instance, 126) || instance.find('&') != std::string::npos) return "";
    return instance;
}

int InterfaceFromInstanceId(const std::string& id) {
    const std::vector<std::string> parts = UsbInstanceParts(id);
    if (parts.empty()) return -1;
    const std::string device = Upper(parts[1]);
    const size_t at = device.find("&MI_");
    // The key takes four characters and the digits two. In "VID_0403&PID_6010&MI_01" the key is at
    // 17 and the size is 23, so 17 + 6 just fits and the digits at 21 are "01". They are read as
    // hex: "0A" gives 10.
    if (at == std::string::npos || at + 6 > device.size()) return -1;
    const std::string digits = device.substr(at + 4, 2);
    return IsHex(digits) ? std::stoi(digits, nullptr, 16) : -1;
}

std::string SocketFromLocationPaths(const std::vector<std::string>& paths) {
    const std::string* chosen = nullptr;
    for (const auto& path : paths) {
        if (path.empty()) continue;
        if (StartsWith(Upper(path), "PCIROOT(")) {
            chosen = &path;
            break;
        }
        // Only a fallback: the loop goes on, and a later "PCIROOT(" path still replaces it. If the
        // path chosen in the end is not plain text, no other is tried.
        if (!chosen) chosen = &path;
    }
    // Hubs nest at most seven tiers deep: a path longer than this is no location path.
    return chosen && IsPlainText(*chosen, 400) ? Upper(*chosen) : "";
}

PortIdentity IdentityFromSetupApi(const SetupApiPort& port) {
    PortIdentity identity;
    identity.device = ComPortOpenName(port.portName);
    identity.driver = port.service;
    identity.friendlyName = port.friendlyName;
    for (const auto& id : port.hardwareIds)
        if (identity.usbId.empty()) identity.usbId = UsbIdFromDeviceId(id);
    for (const auto& node : port.nodes)
        if (identity.usbId.empty()) identity.usbId = UsbIdFromDeviceId(node.instanceId);
    for (const auto& node : port.nodes) {
        identity.byPath = SocketFromLocationPaths(node.locationPaths);
        if (!identity.byPath.empty()) break;
    }
    // Up from the port: the interface it belongs to (if any), then the USB device whose
    // serial number names the adapter.
    int interface = -1;
    for (const auto& node : port.nodes) {
        // The number has to be carried upwards, because SerialFromInstanceId refuses interface
        // nodes. A node "USB\VID_0403&PID_6010&MI_01\x" sets 1 and gives no serial; its parent
        // "USB\VID_0403&PID_6010\AB12" then completes "usb-0403-6010-AB12-if01".
        if (interface < 0) interface = InterfaceFromInstanceId(node.instanceId);
        const std::string serial = SerialFromInstanceId(node.instanceId);
        if (serial.empty()) continue;
        std::string usbId = UsbIdFromDeviceId(node.instanceId);
        std::replace(usbId.begin(), usbId.end(), ':', '-');
        identity.byId = "usb-" + usbId + "-" + serial;
        // Written in decimal with at least two digits: 1 becomes "-if01", 10 becomes "-if10".
        if (interface >= 0) identity.byId += (interface < 10 ? "-if0" : "-if") + std::to_string(interface);
        break;
    }
    return identity;
}

std::vector<PortIdentity> MergePortIdentities(std::vector<std::string> registryNames,
                                              const std::vector<SetupApiPort>& setupApiPorts) {
    SortByPortNumber(registryNames);
    std::vector<PortIdentity> ports;
    for (const auto& name : registryNames) {
        if (name.empty()) continue;
        // Names are compared in the form ComPortOpenName gives them, here and in the search below,
        // so spellings it maps to one name count as one port.
        const std::string device = ComPortOpenName(name);
        const bool listed = std::any_of(ports.begin(), ports.end(), [&](const PortIdentity& p) { return p.device == device; });
        if (listed) continue;  // one port, one line
        const auto described = std::find_if(setupApiPorts.begin(), setupApiPorts.end(), [&](const SetupApiPort& p) {
            return !p.portName.empty() && ComPortOpenName(p.portName) == device;
        });
        PortIdentity identity;
        if (described != setupApiPorts.end()) identity = IdentityFromSetupApi(*described);
        // Set here as well, because a port without a SetupAPI record has an otherwise empty
        // identity.
        identity.device = device;
        ports.push_back(std::move(identity));
    }
    // A name two ports share would put both on one line after a replug.
    std::map<std::string, int> uses;
    // Counting needs a pass of its own: at the first port with a name it is not yet known whether
    // a second follows. The "p" and "i" prefixes keep socket and by-id names apart in the one map.
    for (const auto& port : ports) {
        if (!port.byPath.empty()) ++uses["p" + port.byPath];
        if (!port.byId.empty()) ++uses["i" + port.byId];
    }
    for (auto& port : ports) {
        // Clearing a name leaves its count alone, so with a count of 2 both ports lose it. Each
        // kind is judged separately: a port may lose its by-id name and keep its socket.
        if (!port.byPath.empty() && uses["p" + port.byPath] > 1) port.byPath.clear();
        if (!port.byId.empty() && uses["i" + port.byId] > 1) port.byId.clear();
    }
    return ports;
}

}  // namespace VelmarToolSet
