// Port discovery on Linux: sysfs and udev's /dev/serial links.
#include "serial/port_discovery.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

#include "serial/latency_timer.h"
#include "serial/port_discovery_posix.h"

namespace VelmarToolSet {

namespace fs = std::filesystem;

namespace {

// Lists serial ports from sysfs and joins each with its udev links, driver name, USB id and
// latency timer. DiscoverPorts reads both link folders before its loop, so the ports are matched
// against one listing. IdentifyPort looks a path up in a list the caller already has and builds a
// bare identity when nothing matches. The file system queries take an error_code, so a port that
// disappears midway leaves empty fields instead of throwing.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// A legacy 8250 port that no UART answers on reports type 0 (PORT_UNKNOWN).
bool HasKnownUart(const fs::path& entry) {
    std::ifstream file(entry / "type");
    int type = 0;
    // A missing or non-numeric file fails the extraction and counts as no UART.
    return file >> type && type != 0;
}

bool IsSerialPort(const fs::path& entry, const std::string& name) {
    std::error_code error;
    // exists() follows the link, so a dangling driver link is rejected like an absent one.
    if (!fs::exists(entry / "device" / "driver", error)) return false;
    if (StartsWith(name, "ttyUSB") || StartsWith(name, "ttyACM")) return true;
    return StartsWith(name, "ttyS") && HasKnownUart(entry);
}

// The tty names of the serial ports under `sysClassTty`, in port order.
std::vector<std::string> SerialPortNames(const std::string& sysClassTty) {
    std::vector<std::string> names;
    std::error_code error;
    // A read error ends the loop but keeps the names gathered so far.
    for (fs::directory_iterator it(sysClassTty, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (IsSerialPort(it->path(), name)) names.push_back(name);
    }
    // Directory iteration has no defined order.
    SortByPortNumber(names);
    return names;
}

// The first line of a small sysfs attribute file, "" when there is none.
std::string ReadAttribute(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    // An overlong line is dropped whole, not cut: a shortened id would be a wrong one.
    return line.size() <= 64 ? line : std::string();
}

// canonical() needs the path to exist, so "" means missing, dangling or unreadable.
std::string Canonical(const fs::path& path) {
    std::error_code error;
    const fs::path resolved = fs::canonical(path, error);
    return error ? std::string() : resolved.string();
}

std::string DriverName(const fs::path& entry) {
    std::error_code error;
    // Reads the link without following it: a target ending in "drivers/ftdi_sio" gives "ftdi_sio".
    const fs::path target = fs::read_symlink(entry / "device" / "driver", error);
    return error ? std::string() : target.filename().string();
}

// Up the resolved device path, the first folder with idVendor and idProduct: the USB device.
std::string UsbId(const fs::path& entry, const std::string& sysRoot) {
    // The climb needs the resolved path: the parents of the unresolved one are the class folders,
    // not the USB device. From ".../1-2/1-2:1.0/ttyUSB0" it passes the interface folder, which has
    // no ids, and finds 0403 and 6001 in "1-2", giving "0403:6001".
    const std::string device = Canonical(entry / "device");
    if (device.empty()) return {};
    const std::string top = Canonical(sysRoot);
    for (fs::path folder = device; folder.string().size() > top.size() && folder.has_parent_path();
         folder = folder.parent_path()) {
        const std::string vendor = ReadAttribute(folder / "idVendor");
        const std::string product = ReadAttribute(folder / "idProduct");
        if (!vendor.empty() && !product.empty()) return vendor + ":" + product;
        // The parent of "/" is "/" itself; without this the loop would never end when `top` is
        // empty.
        if (folder == folder.parent_path()) break;
    }
    return {};
}

struct StableLink {
    std::string path;
    std::string targetName;  // the file name the link points at
    std::string resolved;    // its final target, "" when dangling
};

std::vector<StableLink> ReadLinks(const std::string& folder) {
    std::vector<StableLink> links;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        // Kept apart from `error`, so that one entry that is not a link is skipped without ending
        // the loop.
        std::error_code linkError;
        const fs::path target = fs::read_symlink(it->path(), linkError);
        if (linkError) continue;
        links.push_back({it->path().string(), target.filename().string(), Canonical(it->path())});
    }
    // LinkTo takes the first match, so the order decides which of several links to one port is
    // used, the same one on each run.
    std::sort(links.begin(), links.end(), [](const StableLink& a, const StableLink& b) { return a.path < b.path; });
    return links;
}

// The name comparison still finds a dangling link; the resolved one finds a link that reaches the
// device through another name. Dangling links hold "" too, so an empty `resolved` must not be
// compared.
std::string LinkTo(const std::vector<StableLink>& links, const std::string& name, const std::string& resolved) {
    for (const auto& link : links)
        if (link.targetName == name || (!resolved.empty() && link.resolved == resolved)) return link.path;
    return {};
}

bool IsIn(const std::string& path, const std::string& folder) {
    // Compares text only, so the path need not exist. `folder` must come without a trailing slash,
    // which would make it unequal.
    return fs::path(path).parent_path().lexically_normal() == fs::path(folder).lexically_normal();
}

}  // namespace

std::vector<std::string> DiscoverSerialPorts(const std::string& sysClassTty) {
    std::vector<std::string> devices;
    for (const auto& name : SerialPortNames(sysClassTty)) devices.push_back("/dev/" + name);
    return devices;
}

std::vector<PortIdentity> DiscoverPorts(const std::string& root) {
    const std::string sysRoot = UnderRoot(root, "/sys");
    const std::string sysClassTty = UnderRoot(root, "/sys/class/tty");
    const auto byPath = ReadLinks(UnderRoot(root, "/dev/serial/by-path"));
    const auto byId = ReadLinks(UnderRoot(root, "/dev/serial/by-id"));
    std::vector<PortIdentity> ports;
    for (const auto& name : SerialPortNames(sysClassTty)) {
        const fs::path entry = fs::path(sysClassTty) / name;
        PortIdentity identity;
        identity.device = UnderRoot(root, "/dev/" + name);
        // "" when the device node is missing; LinkTo then goes by name alone.
        const std::string resolved = Canonical(identity.device);
        identity.byPath = LinkTo(byPath, name, resolved);
        identity.byId = LinkTo(byId, name, resolved);
        identity.driver = DriverName(entry);
        identity.usbId = UsbId(entry, sysRoot);
        identity.latencyTimerMs = ReadLatencyTimer(LatencyTimerFile(root, name));
        // Set only when a timer was read, so a filled file name implies a value.
        if (identity.latencyTimerMs) identity.latencyTimerFile = LatencyTimerFile(root, name);
        ports.push_back(std::move(identity));
    }
    return ports;
}

std::string ResolvePortName(const std::string& name, const std::string& root) {
    if (name.empty() || name.find('/') != std::string::npos) return name;
    // A by-path name wins over an equal by-id name. is_symlink() does not follow the link, so a
    // dangling one is still chosen.
    for (const char* folder : {"/dev/serial/by-path/", "/dev/serial/by-id/"}) {
        const std::string link = UnderRoot(root, folder + name);
        std::error_code error;
        if (fs::is_symlink(link, error)) return link;
    }
    return UnderRoot(root, "/dev/" + name);
}

// A path that is not a link comes back unchanged, even if nothing exists there; "" means a link
// that leads nowhere.
std::string CurrentDevice(const std::string& path) {
    std::error_code error;
    if (!fs::is_symlink(path, error)) return path;
    return Canonical(path);
}

std::string PortOpenName(const PortIdentity& identity) { return identity.StableName(); }

PortIdentity IdentifyPort(const std::string& path, const std::vector<PortIdentity>& ports, const std::string& root) {
    const bool isByPath = IsIn(path, UnderRoot(root, "/dev/serial/by-path"));
    const bool isById = IsIn(path, UnderRoot(root, "/dev/serial/by-id"));
    // Lets a link that discovery did not record still match its port.
    const std::string resolved = Canonical(path);
    for (const auto& port : ports) {
        // An empty name is no port; a port without a by-path or by-id name has empty ones.
        const bool same = !path.empty() &&
                          (path == port.device || path == port.byPath || path == port.byId ||
                           (!resolved.empty() && resolved == Canonical(port.device)));
        if (!same) continue;
        PortIdentity identity = port;
        // Discovery keeps one link per folder, but a port may have several: the name the caller
        // used replaces it, in the copy only.
        if (isByPath) identity.byPath = path;
        if (isById) identity.byId = path;
        return identity;
    }
    // No listed port matches: the path itself becomes the device, and a by-path or by-id name is
    // kept even while its adapter is away.
    PortIdentity identity;
    identity.device = path;
    if (isByPath) identity.byPath = path;
    if (isById) identity.byId = path;
    // A link elsewhere stays the name to open and to record units under: it may be
    // stable too, while the device it leads to changes (a pseudo-terminal's number).
    std::error_code error;
    if (!isByPath && !isById && fs::is_symlink(path, error)) identity.link = path;
    return identity;
}

}  // namespace VelmarToolSet
