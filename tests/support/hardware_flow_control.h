#pragma once
// Switches hardware flow control (CRTSCTS) on for a terminal device, as a terminal
// program may leave a real port. A pseudo-terminal keeps the setting while anyone holds
// it open. Header-only.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <string>

namespace sl_test {

// False when the device cannot be opened or set.
inline bool SwitchHardwareFlowControlOn(const std::string& device) {
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    termios tio{};
    bool done = ::tcgetattr(fd, &tio) == 0;
    tio.c_cflag |= CRTSCTS;
    done = done && ::tcsetattr(fd, TCSANOW, &tio) == 0;
    ::close(fd);
    return done;
}

}  // namespace sl_test
