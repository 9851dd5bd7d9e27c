// Low latency on Linux: the driver's flag through TIOCGSERIAL/TIOCSSERIAL and the
// adapter's latency_timer in sysfs.
#include "serial/low_latency.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "serial/latency_timer.h"
#include "serial/low_latency_posix.h"
#include "serial/port_discovery.h"

namespace VelmarToolSet {

namespace fs = std::filesystem;

namespace {

constexpr int kLowLatencyFlag = static_cast<int>(ASYNC_LOW_LATENCY);

// FTDI's own default: what an adapter whose timer cannot be read most likely holds.
constexpr int kUsualLatencyTimerMs = 16;
// Links followed from a port name to its device: by-path -> ttyUSB0 -> ...
constexpr int kMostLinks = 8;

// The usb-serial name of the adapter that `portName` leads to: the first name along its
// chain of links that sysfs lists as a USB serial device; "" when none is.
std::string UsbSerialName(const std::string& portName, const std::string& root) {
    fs::path path(portName);
    for (int hop = 0; hop <= kMostLinks && !path.empty(); ++hop) {
        const std::string name = path.filename().string();
        std::error_code error;
        if (!name.empty() && fs::exists(UnderRoot(root, "/sys/bus/usb-serial/devices/" + name), error)) return name;
        if (!fs::is_symlink(path, error)) break;
        const fs::path target = fs::read_symlink(path, error);
        if (error) break;
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return {};
}

// Writes `text` into the attribute `file`; 0, or the errno of the failure.
int WriteAttribute(const std::string& file, const std::string& text) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return errno;
    const ssize_t written = ::write(fd, text.data(), text.size());
    const int error = written == static_cast<ssize_t>(text.size()) ? 0 : written < 0 ? errno : EIO;
    ::close(fd);
    return error;
}

std::string SystemText(int error) {
    std::string text = std::strerror(error);
    if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

}  // namespace

bool SwitchDriverLowLatencyOn(int fd) {
    serial_struct settings {};
    if (::ioctl(fd, TIOCGSERIAL, &settings) != 0) return false;
    if ((settings.flags & kLowLatencyFlag) != 0) return false;
    settings.flags |= kLowLatencyFlag;
    return ::ioctl(fd, TIOCSSERIAL, &settings) == 0;
}

void SwitchDriverLowLatencyOff(int fd) {
    serial_struct settings {};
    if (::ioctl(fd, TIOCGSERIAL, &settings) != 0) return;
    settings.flags &= ~kLowLatencyFlag;
    (void)::ioctl(fd, TIOCSSERIAL, &settings);
}

LatencyTimerChange LowerLatencyTimer(const std::string& portName, const std::string& root, int baudRate,
                                     std::string& warning) {
    warning.clear();
    const std::string name = UsbSerialName(portName, root);
    if (name.empty()) return {};
    const std::string file = LatencyTimerFile(root, name);
    std::error_code missing;
    if (!fs::exists(file, missing)) return {};  // a driver without a timer
    const std::optional<int> before = ReadLatencyTimer(file);
    if (before && *before <= kWantedLatencyTimerMs) return {};
    const int error = WriteAttribute(file, std::to_string(kWantedLatencyTimerMs) + "\n");
    if (error == 0) return before ? LatencyTimerChange{file, std::to_string(*before) + "\n"} : LatencyTimerChange{};
    const int timer = before.value_or(kUsualLatencyTimerMs);
    const std::string shown = before ? std::to_string(timer) + " ms" : "(" + std::to_string(timer) + " ms on FTDI adapters)";
    warning = "latency timer " + shown + " on " + name + " could not be set to " +
              std::to_string(kWantedLatencyTimerMs) + " ms (" + SystemText(error) + "): " +
              LatencyCostText(timer, baudRate) + " \xE2\x80\x94 " + LatencyTimerFixCommand(file);
    return {};
}

void RestoreLatencyTimer(const LatencyTimerChange& change) {
    if (!change.file.empty()) (void)WriteAttribute(change.file, change.before);
}

}  // namespace VelmarToolSet
