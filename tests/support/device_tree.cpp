/*
 * Builds a small copy of the Linux device folders below one root, out of real directories, short
 * text files and symlinks. The object's only state is the root path; each call works straight on
 * the disk. Methods that place a link go through Link, which makes missing parent folders, so they
 * need no set-up call first.
 */
#include "support/device_tree.h"

#include <filesystem>
#include <fstream>

namespace sl_test {

namespace fs = std::filesystem;

namespace {

// The target need not exist, because a symlink stores only the path. The old link goes first,
// since create_symlink throws when the name is taken.
void Link(const fs::path& link, const fs::path& target) {
    fs::create_directories(link.parent_path());
    std::error_code ignored;
    fs::remove(link, ignored);
    fs::create_symlink(target, link);
}

}  // namespace

std::string DeviceTree::AddTty(const FakeTtySpec& tty, const std::string& latencyTimer) const {
    const fs::path root(root_);
    // The device's real folder: under a USB interface below a USB device, or under a platform device.
    const fs::path usbDevice = root / "sys/devices/pci0000:00/0000:00:14.0/usb1" / ("1-" + tty.name);
    // With a USB vendor, ttyUSB0 lands in usb1/1-ttyUSB0/1-ttyUSB0:1.0/ttyUSB0, so idVendor is
    // found two levels above the device folder.
    const fs::path parent = tty.usbVendor.empty() ? root / "sys/devices/platform/serial8250"
                                                  : usbDevice / ("1-" + tty.name + ":1.0");
    const fs::path device = parent / tty.name;
    // Must come before the files are written: an ofstream makes no folders and would fail without
    // a word.
    fs::create_directories(device);
    if (!tty.usbVendor.empty()) {
        std::ofstream(usbDevice / "idVendor") << tty.usbVendor << "\n";
        std::ofstream(usbDevice / "idProduct") << tty.usbProduct << "\n";
    }
    const fs::path entry = root / "sys/class/tty" / tty.name;
    fs::create_directories(entry);
    Link(entry / "device", device);
    if (!tty.driver.empty()) {
        const fs::path driver = root / "sys/bus/usb-serial/drivers" / tty.driver;
        fs::create_directories(driver);
        Link(device / "driver", driver);
    }
    if (!tty.uartType.empty()) std::ofstream(entry / "type") << tty.uartType << "\n";
    if (!latencyTimer.empty()) {
        // The file itself lies in the real device folder; this link makes it reachable under the
        // path LatencyTimerFile returns.
        Link(root / "sys/bus/usb-serial/devices" / tty.name, device);
        std::ofstream(device / "latency_timer") << latencyTimer << "\n";
    }
    return (root / "dev" / tty.name).string();
}

std::string DeviceTree::LatencyTimerFile(const std::string& name) const {
    return (fs::path(root_) / "sys/bus/usb-serial/devices" / name / "latency_timer").string();
}

// Removing a tty that is already gone is no error. remove_all does not follow the device link, so
// the folder under sys/devices stays.
void DeviceTree::RemoveTty(const std::string& name) const {
    std::error_code ignored;
    fs::remove_all(fs::path(root_) / "sys/class/tty" / name, ignored);
    fs::remove(fs::path(root_) / "dev" / name, ignored);
}

std::string DeviceTree::LinkDevice(const std::string& name, const std::string& target) const {
    const fs::path link = fs::path(root_) / "dev" / name;
    Link(link, target);
    return link.string();
}

std::string DeviceTree::AddByPath(const std::string& link, const std::string& target) const {
    const fs::path path = fs::path(root_) / "dev/serial/by-path" / link;
    Link(path, target);
    return path.string();
}

std::string DeviceTree::AddById(const std::string& link, const std::string& target) const {
    const fs::path path = fs::path(root_) / "dev/serial/by-id" / link;
    Link(path, target);
    return path.string();
}

void DeviceTree::AddProcess(int pid, const std::string& comm, int fd, const std::string& target) const {
    const fs::path process = fs::path(root_) / "proc" / std::to_string(pid);
    Link(process / "fd" / std::to_string(fd), target);
    std::ofstream(process / "comm") << comm << "\n";
}

}  // namespace sl_test
