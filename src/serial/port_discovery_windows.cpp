// Port discovery on Windows: the registry's list of serial ports, and SetupAPI for who each
// port is (friendly name, driver, USB id, serial number, the socket it is plugged into).
#include "serial/port_discovery.h"

#include <windows.h>
// After windows.h:
#include <cfgmgr32.h>
#include <setupapi.h>

#include <algorithm>
#include <cctype>

#include "serial/setupapi_identity.h"
#include "platform/windows_text.h"

namespace VelmarToolSet {

namespace {

// The Ports device class and the COM port device interface (devguid.h, ntddser.h), spelled
// out so that no GUID library is needed.
const GUID kPortsClass = {0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
const GUID kComPortInterface = {0x86e0d1e0, 0x8089, 0x11d0, {0x9c, 0xe4, 0x08, 0x00, 0x3e, 0x30, 0x1f, 0x73}};

// Values and properties larger than this are not names of anything: skipped.
constexpr DWORD kLongestText = 64 * 1024;
constexpr DWORD kMostValues = 4096;
constexpr int kDeepestTree = 16;

// The strings in a REG_SZ or REG_MULTI_SZ buffer of `bytes` bytes.
std::vector<std::string> SplitStrings(const std::vector<wchar_t>& buffer, DWORD bytes) {
    std::vector<std::string> strings;
    const size_t count = std::min<size_t>(bytes / sizeof(wchar_t), buffer.size());
    std::wstring current;
    for (size_t i = 0; i < count; ++i) {
        if (buffer[i] != L'\0') {
            current += buffer[i];
            continue;
        }
        if (current.empty()) break;  // the empty string that ends a multi-string
        strings.push_back(platform::Utf8FromWide(current));
        current.clear();
    }
    if (!current.empty()) strings.push_back(platform::Utf8FromWide(current));  // stored without its terminator
    return strings;
}

std::string First(const std::vector<std::string>& strings) { return strings.empty() ? "" : strings.front(); }

// The COM port names under HARDWARE\DEVICEMAP\SERIALCOMM, in the registry's order. A value
// that is not text, or too long, is skipped; the ones after it still count.
std::vector<std::string> ReadSerialCommNames() {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    // Room for the longest value the key holds, and for a COM name at least should it not say.
    DWORD longestName = 0;
    DWORD longestData = 0;
    ::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &longestName, &longestData,
                       nullptr, nullptr);
    longestName = std::min(std::max<DWORD>(longestName, 255), kLongestText) + 1;
    longestData = std::min(std::max<DWORD>(longestData, 512), kLongestText);
    std::vector<std::string> names;
    std::vector<wchar_t> name(longestName);
    std::vector<wchar_t> data(longestData / sizeof(wchar_t) + 1);
    for (DWORD index = 0; index < kMostValues; ++index) {
        DWORD nameLength = longestName;
        DWORD dataBytes = longestData;
        DWORD type = 0;
        const LONG result = ::RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &type,
                                            reinterpret_cast<BYTE*>(data.data()), &dataBytes);
        if (result == ERROR_NO_MORE_ITEMS) break;
        if (result != ERROR_SUCCESS || type != REG_SZ) continue;
        const std::string port = First(SplitStrings(data, dataBytes));
        if (!port.empty()) names.push_back(port);
    }
    ::RegCloseKey(key);
    return names;
}

// A text value of an open registry key ("PortName"), "" when there is none.
std::string ReadStringValue(HKEY key, const wchar_t* valueName) {
    DWORD type = 0;
    DWORD bytes = 0;
    if (::RegQueryValueExW(key, valueName, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS || type != REG_SZ ||
        bytes > kLongestText)
        return "";
    std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1);
    if (::RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &bytes) !=
        ERROR_SUCCESS)
        return "";
    return First(SplitStrings(buffer, bytes));
}

// A device's registry property (SPDRP_...) as its strings; none when it has none.
std::vector<std::string> DeviceProperty(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
    DWORD bytes = 0;
    ::SetupDiGetDeviceRegistryPropertyW(set, &device, property, nullptr, nullptr, 0, &bytes);
    if (bytes == 0 || bytes > kLongestText) return {};
    std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1);
    if (!::SetupDiGetDeviceRegistryPropertyW(set, &device, property, nullptr, reinterpret_cast<BYTE*>(buffer.data()),
                                             bytes, &bytes))
        return {};
    return SplitStrings(buffer, bytes);
}

std::string InstanceId(DEVINST node) {
    std::vector<wchar_t> buffer(MAX_DEVICE_ID_LEN + 1);
    if (::CM_Get_Device_IDW(node, buffer.data(), MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS) return "";
    return platform::Utf8FromWide(buffer.data());
}

// The location paths of the device with this instance id, looked up in `list`.
std::vector<std::string> LocationPathsOf(HDEVINFO list, const std::string& instanceId) {
    SP_DEVINFO_DATA node{};
    node.cbSize = sizeof(node);
    if (!::SetupDiOpenDeviceInfoW(list, platform::WideFromUtf8(instanceId).c_str(), nullptr, 0, &node)) return {};
    return DeviceProperty(list, node, SPDRP_LOCATION_PATHS);
}

// The device and its parents up the device tree, each with its location paths.
std::vector<SetupApiPort::Node> DeviceNodes(HDEVINFO set, SP_DEVINFO_DATA& device) {
    std::vector<SetupApiPort::Node> nodes;
    nodes.push_back({InstanceId(device.DevInst), DeviceProperty(set, device, SPDRP_LOCATION_PATHS)});
    HDEVINFO parents = ::SetupDiCreateDeviceInfoList(nullptr, nullptr);
    DEVINST node = device.DevInst;
    for (int depth = 0; depth < kDeepestTree; ++depth) {
        DEVINST parent = 0;
        if (::CM_Get_Parent(&parent, node, 0) != CR_SUCCESS) break;
        node = parent;
        const std::string id = InstanceId(node);
        if (id.empty()) break;
        nodes.push_back({id, parents != INVALID_HANDLE_VALUE ? LocationPathsOf(parents, id) : std::vector<std::string>{}});
    }
    if (parents != INVALID_HANDLE_VALUE) ::SetupDiDestroyDeviceInfoList(parents);
    return nodes;
}

// Every present device of `set` that has a port name and was not read yet.
void ReadDeviceSet(HDEVINFO set, std::vector<SetupApiPort>& ports) {
    if (set == INVALID_HANDLE_VALUE) return;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof(device);
    for (DWORD index = 0; ::SetupDiEnumDeviceInfo(set, index, &device); ++index) {
        HKEY key = ::SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
        if (key == INVALID_HANDLE_VALUE) continue;
        SetupApiPort port;
        port.portName = ReadStringValue(key, L"PortName");
        ::RegCloseKey(key);
        if (port.portName.empty()) continue;  // a parallel port of the Ports class, say
        port.nodes = DeviceNodes(set, device);
        const bool known = std::any_of(ports.begin(), ports.end(), [&](const SetupApiPort& p) {
            return p.nodes.front().instanceId == port.nodes.front().instanceId;
        });
        if (known) continue;
        port.friendlyName = First(DeviceProperty(set, device, SPDRP_FRIENDLYNAME));
        port.service = First(DeviceProperty(set, device, SPDRP_SERVICE));
        port.hardwareIds = DeviceProperty(set, device, SPDRP_HARDWAREID);
        ports.push_back(std::move(port));
    }
    ::SetupDiDestroyDeviceInfoList(set);
}

// What SetupAPI knows about the present serial ports: the Ports class, and the devices of
// other classes (modems) that offer the COM port interface.
std::vector<SetupApiPort> ReadSetupApiPorts() {
    std::vector<SetupApiPort> ports;
    ReadDeviceSet(::SetupDiGetClassDevsW(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT), ports);
    ReadDeviceSet(::SetupDiGetClassDevsW(&kComPortInterface, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE),
                  ports);
    return ports;
}

bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

// A socket's location path ("PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)") or an adapter's
// by-id name ("usb-0403-6001-A50285BI"), as a port's stable names are written.
bool IsLocationPath(const std::string& name) { return name.find('#') != std::string::npos; }
bool IsAdapterId(const std::string& name) { return name.size() > 4 && SameName(name.substr(0, 4), "usb-"); }

}  // namespace

std::vector<PortIdentity> DiscoverPorts(const std::string& /*root: the registry has no root*/) {
    return MergePortIdentities(ReadSerialCommNames(), ReadSetupApiPorts());
}

std::string ResolvePortName(const std::string& name, const std::string& /*root*/) {
    if (name.empty() || IsLocationPath(name) || IsAdapterId(name)) return name;
    // Anything else is a device: behind "\\.\" it can never open a file of that name.
    return ComPortOpenName(name);
}

PortIdentity IdentifyPort(const std::string& path, const std::vector<PortIdentity>& ports, const std::string& /*root*/) {
    for (const auto& port : ports) {
        if (path.empty()) break;
        if (SameName(path, port.device) || SameName(path, port.byPath) || SameName(path, port.byId)) return port;
    }
    // Not here now: a stable name waits for its adapter.
    PortIdentity identity;
    identity.device = path;
    if (IsLocationPath(path)) {
        identity.byPath = path;  // as discovery writes it: in upper case
        for (char& c : identity.byPath) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (IsAdapterId(path)) identity.byId = path;
    return identity;
}

std::string CurrentDevice(const std::string& path) {
    if (IsWindowsDeviceName(path)) return ComPortOpenName(path);
    if (!IsLocationPath(path) && !IsAdapterId(path)) return path;
    for (const auto& port : DiscoverPorts())
        if (SameName(path, port.byPath) || SameName(path, port.byId)) return port.device;
    return "";
}

std::string PortOpenName(const PortIdentity& identity) {
    const std::string stable = identity.StableName();
    const std::string now = CurrentDevice(stable);
    // An empty socket: its name behind "\\.\" names no device, so the open fails as "no such port".
    return now.empty() ? ComPortOpenName(stable) : now;
}

}  // namespace VelmarToolSet
