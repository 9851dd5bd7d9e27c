#include "serial/pccom.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "serial/baud_rates.h"
#include "serial/port_doctor.h"

namespace VelmarToolSet {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kReadAttemptTime = std::chrono::milliseconds(100);
constexpr int kReadAttempts = 3;
constexpr int kLinkDeadAfter = 20;  // dead when more consecutive short reads than this
// A write waits this long at most for room before it asks the stop check again.
constexpr int kWritePieceWait = 100;  // ms
// Close: output that has not moved for this long (plus the wire time of a USB adapter's
// chunk) stands still.
constexpr auto kOutputStandsStill = std::chrono::milliseconds(200);
constexpr int kAdapterChunk = 64;
constexpr auto kOutputPoll = std::chrono::milliseconds(10);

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

// Milliseconds left until `deadline`, rounded up so that poll never returns early.
int MillisecondsUntil(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    return static_cast<int>((left + 999) / 1000);
}

// Why a write got only `sent` of `length` bytes out within its time.
std::string StalledWriteText(unsigned sent, unsigned length, Clock::duration took, const std::string& flowControl) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(took).count();
    std::string text = "the line took only " + std::to_string(sent) + " of " + std::to_string(length) +
                       " bytes in " + std::to_string(seconds) + " s: ";
    return text + (flowControl.empty() ? "the receiver is not reading" : flowControl);
}

}  // namespace

PCCOM::PCCOM(int baudRate, std::string portName) : baudRate_(baudRate), portName_(std::move(portName)) {}

PCCOM::~PCCOM() { Close(); }

bool PCCOM::IsSupportedBaudRate(int baudRate) {
    const auto& rates = SupportedBaudRates();
    return std::find(rates.begin(), rates.end(), baudRate) != rates.end();
}

void PCCOM::FailOpen(const std::string& what, int error) {
    lastError_ = portName_ + ": " + what;
    if (error != 0) lastError_ += std::string(": ") + std::strerror(error);
    if (error == EACCES) lastError_ += " \xE2\x80\x94 add your user to the dialout group";
    if (error == EBUSY) {
        lastError_ += " \xE2\x80\x94 in use by another program";
        busy_ = true;
    }
    Close();
}

// Errors that say the device itself is gone, not that one transfer went wrong.
static bool IsDeviceGone(int error) { return error == EIO || error == ENXIO || error == ENODEV || error == EBADF; }

void PCCOM::MarkLost(const std::string& what, int error) {
    if (!lostReason_.empty()) return;
    lostReason_ = portName_ + ": " + what;
    if (error != 0) lostReason_ += std::string(": ") + std::strerror(error);
}

bool PCCOM::Open() {
    Close();
    lastError_.clear();
    lostReason_.clear();
    busy_ = false;
    speed_t speed;
    if (!SpeedFor(baudRate_, speed)) {
        lastError_ = portName_ + ": unsupported baud rate " + std::to_string(baudRate_);
        return false;
    }
    fd_ = ::open(portName_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        FailOpen("cannot open", errno);
        return false;
    }
    if (!::isatty(fd_)) {
        FailOpen("not a serial port", errno);
        return false;
    }
    // The lock first: only the holder of the lock may switch the device's exclusive mode
    // (which belongs to the device, not to this descriptor) on and off again.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        busy_ = error == EWOULDBLOCK;
        if (busy_)
            FailOpen("in use by another program", 0);
        else
            FailOpen("cannot lock", error);
        return false;
    }
    // Exclusive mode keeps out only those who come later: a program that had the device
    // open already (a terminal program, ModemManager) would share the line with us and
    // corrupt the upgrade.
    const std::vector<PortHolder> holders = FindPortHolders(portName_);
    if (!holders.empty()) {
        busy_ = true;
        FailOpen(InUseBy(holders.front()), 0);
        return false;
    }
    if (::ioctl(fd_, TIOCEXCL) != 0) {
        FailOpen("cannot get exclusive use", errno);
        return false;
    }
    exclusive_ = true;
    if (!Configure()) return false;
    ::tcflush(fd_, TCIOFLUSH);  // nothing sent before the port was opened is seen
    return true;
}

bool SetRawLineMode(int fd, int baudRate) {
    speed_t speed = B115200;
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
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;  // CRTSCTS: as the driver has it
    // With O_NONBLOCK and VMIN 1 an empty read says EAGAIN; 0 then only means hang-up.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (baudRate != 0 && (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0)) return false;
    return ::tcsetattr(fd, TCSANOW, &tio) == 0;
}

bool PCCOM::Configure() {
    if (!SetRawLineMode(fd_, baudRate_)) {
        FailOpen("cannot set the line settings", errno);
        return false;
    }
    return true;
}

unsigned PCCOM::ReadAttempt(unsigned char* buffer, unsigned length) {
    const auto deadline = Clock::now() + kReadAttemptTime;
    unsigned got = 0;
    bool mayReturnEarly = true;  // bytes already waiting come back at once
    while (got < length) {
        ssize_t n = ::read(fd_, buffer + got, length - got);
        if (n > 0) {
            got += static_cast<unsigned>(n);
            if (mayReturnEarly) return got;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        mayReturnEarly = false;
        const bool wouldBlock = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        if (wouldBlock) {
            int wait = MillisecondsUntil(deadline);
            if (wait == 0) break;
            pollfd pfd{fd_, POLLIN, 0};
            int ready = ::poll(&pfd, 1, wait);
            if (ready < 0 && errno != EINTR) break;
            if (ready > 0 && (pfd.revents & POLLIN) == 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
                // Hung up (or gone) with nothing left to read: a failed attempt.
                MarkLost((pfd.revents & POLLHUP) != 0 ? "the line hung up" : "the device reports an error");
                std::this_thread::sleep_until(deadline);
                break;
            }
            continue;
        }
        // read() failed (EIO, a vanished device) or reported end of file (a hung-up
        // line): the attempt fails but still takes its time, so a caller's loop does not
        // spin.
        if (n == 0)
            MarkLost("the line hung up");
        else if (IsDeviceGone(errno))
            MarkLost("read failed", errno);
        std::this_thread::sleep_until(deadline);
        break;
    }
    return got;
}

unsigned PCCOM::Read(void* buffer, unsigned length) {
    unsigned got = 0;
    if (fd_ >= 0) {
        auto* bytes = static_cast<unsigned char*>(buffer);
        for (int attempt = 0; attempt < kReadAttempts && got < length; ++attempt)
            got += ReadAttempt(bytes + got, length - got);
    }
    if (got == length)
        shortReadCount_ = 0;
    else
        ++shortReadCount_;
    return got;
}

unsigned PCCOM::ReadWaiting(void* buffer, unsigned length) {
    if (fd_ < 0) return 0;
    auto* bytes = static_cast<unsigned char*>(buffer);
    unsigned got = 0;
    while (got < length) {
        ssize_t n = ::read(fd_, bytes + got, length - got);
        if (n > 0) {
            got += static_cast<unsigned>(n);
        } else if (!(n < 0 && errno == EINTR)) {
            if (n == 0)
                MarkLost("the line hung up");
            else if (IsDeviceGone(errno))
                MarkLost("read failed", errno);
            break;  // nothing more waiting, or a failure that the next Read sits out
        }
    }
    if (got > 0) shortReadCount_ = 0;
    return got;
}

int PCCOM::Write(const void* bytes, unsigned length) {
    writeFailure_.clear();
    if (fd_ < 0) {
        if (length > 0) writeFailure_ = "the port is closed";
        return 0;
    }
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::milliseconds(10LL * length + 5000);
    auto* p = static_cast<const unsigned char*>(bytes);
    unsigned sent = 0;
    while (sent < length) {
        ssize_t n = ::write(fd_, p + sent, length - sent);
        if (n > 0) {
            sent += static_cast<unsigned>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            const int error = errno;
            if (IsDeviceGone(error)) MarkLost("write failed", error);
            writeFailure_ = std::string("write failed: ") + std::strerror(error);
            break;
        }
        // No room: the receiver has not taken what went before.
        if (StopRequested()) {
            writeFailure_ = "stopped";
            break;
        }
        const int left = MillisecondsUntil(deadline);
        if (left == 0) {
            writeFailure_ = StalledWriteText(sent, length, Clock::now() - start, FlowControlWarning(fd_));
            break;
        }
        pollfd pfd{fd_, POLLOUT, 0};
        int ready = ::poll(&pfd, 1, std::min(left, kWritePieceWait));
        if (ready < 0 && errno != EINTR) {
            writeFailure_ = std::string("write failed: ") + std::strerror(errno);
            break;
        }
        if (ready > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && (pfd.revents & POLLOUT) == 0) {
            MarkLost((pfd.revents & POLLHUP) != 0 ? "the line hung up" : "the device reports an error");
            writeFailure_ = lostReason_;
            break;
        }
    }
    return static_cast<int>(sent);
}

std::string FlowControlWarning(int fd) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0 || (tio.c_cflag & CRTSCTS) == 0) return "";
    int lines = 0;
    if (::ioctl(fd, TIOCMGET, &lines) == 0 && (lines & TIOCM_CTS) == 0)
        return "hardware flow control (CRTSCTS) is on and CTS is low: nothing goes out until the receiver "
               "raises CTS, which a 3-wire cable never does";
    return "hardware flow control (CRTSCTS) is on: nothing goes out while CTS is low, and a 3-wire cable "
           "never raises it";
}

void PCCOM::LetOutputLeave() {
    // A pseudo-terminal hands its output to the other end at once and never holds any.
    int pending = 0;
    if (::ioctl(fd_, TIOCOUTQ, &pending) != 0 || pending <= 0) return;
    // What is waiting needs its wire time; a USB adapter lets it go in chunks.
    const auto wireTime = [this](int bytes) {
        return std::chrono::milliseconds(1000LL * 10 * bytes / std::max(baudRate_, 1));
    };
    const auto stillFor = kOutputStandsStill + wireTime(kAdapterChunk);
    const auto giveUp = Clock::now() + wireTime(pending) + stillFor;
    auto lastMove = Clock::now();
    int before = pending;
    while (pending > 0 && !StopRequested() && Clock::now() < giveUp && Clock::now() - lastMove < stillFor) {
        std::this_thread::sleep_for(kOutputPoll);
        if (::ioctl(fd_, TIOCOUTQ, &pending) != 0) break;
        if (pending < before) lastMove = Clock::now();
        before = pending;
    }
    if (pending > 0) ::tcflush(fd_, TCOFLUSH);
}

bool PCCOM::IsLinkDead() { return shortReadCount_ > kLinkDeadAfter; }

void PCCOM::ResetLinkDead() { shortReadCount_ = 0; }

void PCCOM::Close() {
    if (fd_ < 0) return;
    LetOutputLeave();
    // Give the exclusive mode up, or the next open would fail while anyone else (a
    // simulator, say) still holds the device.
    if (exclusive_) ::ioctl(fd_, TIOCNXCL);
    exclusive_ = false;
    ::close(fd_);  // also drops the flock
    fd_ = -1;
}

bool PCCOM::SetBaudRate(int baudRate) {
    // Returns true for the stored rate even when the port is closed; it does not open it.
    if (baudRate == baudRate_) return true;
    Close();
    // Stored before Open, which takes the rate from this member.
    baudRate_ = baudRate;
    shortReadCount_ = 0;
    return Open();
}

std::string PCCOM::LastError() const { return lastError_; }

}  // namespace VelmarToolSet
