#pragma once
// Who a serial port is beyond its device name: the stable names udev gives it under
// /dev/serial (by-path: the physical socket; by-id: the adapter's make and serial
// number), its driver and its USB vendor:product. On Windows the same roles are played by
// the socket's location path and a name made of the adapter's USB id and serial number.
#include <optional>
#include <string>

namespace VelmarToolSet {

struct PortIdentity {
    std::string device;  // "/dev/ttyUSB0"
    std::string byPath;  // "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0", or empty
    std::string byId;    // "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", or empty
    std::string link;    // a link elsewhere that the port was named by ("/srv/bench/slot3"), or empty
    std::string driver;  // "ftdi_sio", or empty
    std::string usbId;   // "0403:6001", or empty
    std::string friendlyName;  // Windows: "USB Serial Port (COM3)", or empty
    std::optional<int> latencyTimerMs;  // a USB adapter's latency timer where the system reports one
    std::string latencyTimerFile;       // where it was read ("/sys/bus/usb-serial/devices/ttyUSB0/latency_timer")

    // The name that survives a replug into the same socket: by-path, else by-id, else the
    // link it was named by, else the device.
    const std::string& StableName() const {
        return !byPath.empty() ? byPath : !byId.empty() ? byId : !link.empty() ? link : device;
    }
};

// Several lines for a tooltip: the device, then each stable name, driver, USB id,
// friendly name and latency timer present.
std::string DescribePort(const PortIdentity& identity);

}  // namespace VelmarToolSet
