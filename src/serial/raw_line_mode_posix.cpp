/*
 * Puts a terminal into raw mode by reading its termios settings, changing the bits that matter and
 * writing them back, and words a warning from the same settings when hardware flow control is on.
 * SetRawLineMode leaves CRTSCTS as it finds it, so FlowControlWarning gives the same answer before
 * and after it.
 */
#include "serial/raw_line_mode_posix.h"

#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>

namespace VelmarToolSet {

namespace {

// The termios constant of each rate in SupportedBaudRates().
bool SpeedFor(int baudRate, speed_t& speed) {
    switch (baudRate) {
        case 110: speed = B110; return true;
        case 300: speed = B300; return true;
        case 1200: speed = B1200; return true;
        case 2400: speed = B2400; return true;
        case 4800: speed = B4800; return true;
        case 9600: speed = B9600; return true;
        case 19200: speed = B19200; return true;
        case 38400: speed = B38400; return true;
        case 57600: speed = B57600; return true;
        case 115200: speed = B115200; return true;
        default: return false;
    }
}

}  // namespace

bool SetRawLineMode(int fd, int baudRate) {
    speed_t speed = B115200;
    // The rate is checked before the terminal is touched: 14400, say, fails with EINVAL and
    // changes nothing. With 0 the B115200 above is never applied.
    if (baudRate != 0 && !SpeedFor(baudRate, speed)) {
        errno = EINVAL;
        return false;
    }
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) return false;
    tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                                          IXOFF | IXANY | INPCK);
    tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // CSIZE is a mask over the character size, so it has to be cleared before CS8 is set. Without
    // PARENB and CSTOPB the line is 8N1.
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;  // CRTSCTS: as the driver has it
    // With O_NONBLOCK and VMIN 1 an empty read says EAGAIN; 0 then only means hang-up.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (baudRate != 0 && (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0)) return false;
    return ::tcsetattr(fd, TCSANOW, &tio) == 0;
}

std::string FlowControlWarning(int fd) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0 || (tio.c_cflag & CRTSCTS) == 0) return "";
    int lines = 0;
    // A device that cannot report its modem lines fails this call and gets the general warning
    // below.
    if (::ioctl(fd, TIOCMGET, &lines) == 0 && (lines & TIOCM_CTS) == 0)
        return "hardware flow control (CRTSCTS) is on and CTS is low: nothing goes out until the receiver "
               "raises CTS, which a 3-wire cable never does";
    return "hardware flow control (CRTSCTS) is on: nothing goes out while CTS is low, and a 3-wire cable "
           "never raises it";
}

}  // namespace VelmarToolSet
