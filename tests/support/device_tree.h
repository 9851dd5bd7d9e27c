#pragma once
// A made-up device tree below a root folder, as port discovery and the port doctor read
// it: sys/class/tty/NAME (with device, device/driver and the USB device's idVendor and
// idProduct up the device path, as sysfs lays them out), dev/NAME, dev/serial/by-path,
// dev/serial/by-id and proc/PID/{fd,comm}. Links may point at pseudo-terminals standing
// in for adapters.
#include <string>

namespace sl_test {

struct FakeTtySpec {
    std::string name;          // "ttyUSB0"
    std::string driver;        // "ftdi_sio"; "" = no driver link (not a serial port)
    std::string usbVendor;     // "0403"; "" = not a USB device
    std::string usbProduct;    // "6001"
    std::string uartType;      // content of the `type` file; "" = no such file
};

class DeviceTree {
public:
    explicit DeviceTree(std::string root) : root_(std::move(root)) {}
    const std::string& Root() const { return root_; }

    // The sysfs entry of a tty. Returns <root>/dev/NAME (not created). `latencyTimer`: the
    // content of the USB serial device's latency_timer (reached through
    // sys/bus/usb-serial/devices/NAME, as sysfs lays it out); "" = no such file.
    std::string AddTty(const FakeTtySpec& tty, const std::string& latencyTimer = "") const;
    // The latency_timer file of tty NAME (whether or not AddTty made one).
    std::string LatencyTimerFile(const std::string& name) const;
    // Removes the sysfs entry and <root>/dev/NAME (the adapter was pulled).
    void RemoveTty(const std::string& name) const;
    // <root>/dev/NAME as a link to `target` (a pty); replaces an old one.
    std::string LinkDevice(const std::string& name, const std::string& target) const;
    // <root>/dev/serial/by-path/LINK (or by-id) pointing at `target` ("../../ttyUSB0" as
    // udev writes it, or an absolute path); replaces an old one. Returns the link's path.
    std::string AddByPath(const std::string& link, const std::string& target) const;
    std::string AddById(const std::string& link, const std::string& target) const;
    // <root>/proc/PID/fd/FD -> target and <root>/proc/PID/comm.
    void AddProcess(int pid, const std::string& comm, int fd, const std::string& target) const;

private:
    std::string root_;
};

}  // namespace sl_test
