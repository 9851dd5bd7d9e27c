// PCCOM on a POSIX terminal device (see serial/pccom.h).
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

#include "platform/open_files_limit_posix.h"
#include "serial/low_latency_posix.h"
#include "serial/pccom.h"
#include "serial/port_doctor.h"
#include "serial/port_contract.h"
#include "serial/raw_line_mode_posix.h"
#include "serial/wire_time.h"

namespace VelmarToolSet {

struct SystemPort {
    int fd = -1;
    bool exclusive = false;  // this port switched the device's exclusive mode on
    bool lowLatency = false;  // this port switched the driver's low-latency mode on
};

namespace {

using Clock = std::chrono::steady_clock;

// Close: output that has not moved for this long (plus the wire time of a USB adapter's
// chunk) stands still.
constexpr auto kOutputStandsStill = std::chrono::milliseconds(200);
constexpr int kAdapterChunk = 64;
constexpr auto kOutputPoll = std::chrono::milliseconds(10);

// Milliseconds left until `deadline`, rounded up so that poll never returns early.
int MillisecondsUntil(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    return static_cast<int>((left + 999) / 1000);
}

// Errors that say the device itself is gone, not that one transfer went wrong.
bool IsDeviceGone(int error) { return error == EIO || error == ENXIO || error == ENODEV || error == EBADF; }

// The open-files limit is named: raising it is what helps.
std::string WithSystemText(const std::string& what, int error) {
    if (error == 0) return what;
    const std::string tooMany = platform::TooManyOpenFilesText(error);
    return what + ": " + (tooMany.empty() ? std::string(std::strerror(error)) : tooMany);
}

}  // namespace

void SystemPortDeleter::operator()(SystemPort* port) const { delete port; }

SystemPortPtr NewSystemPort() { return SystemPortPtr(new SystemPort); }

bool PCCOM::IsOpen() const { return system_->fd >= 0; }

bool PCCOM::OpenSystemPort() {
    int& fd = system_->fd;
    fd = ::open(portName_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        std::string what = WithSystemText("cannot open", error);
        if (error == EACCES) what += " \xE2\x80\x94 add your user to the dialout group";
        if (error == EBUSY) what += " \xE2\x80\x94 in use by another program";
        FailOpen(what, error == EBUSY);
        return false;
    }
    if (!::isatty(fd)) {
        FailOpen(WithSystemText("not a serial port", errno));
        return false;
    }
    // The lock first: only the holder of the lock may switch the device's exclusive mode
    // (which belongs to the device, not to this descriptor) on and off again.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK)
            FailOpen("in use by another program", true);
        else
            FailOpen(WithSystemText("cannot lock", error));
        return false;
    }
    // Exclusive mode keeps out only those who come later: a program that had the device
    // open already (a terminal program, ModemManager) would share the line with us and
    // corrupt the upgrade.
    const std::vector<PortHolder> holders = FindPortHolders(portName_);
    if (!holders.empty()) {
        FailOpen(InUseBy(holders.front()), true);
        return false;
    }
    if (::ioctl(fd, TIOCEXCL) != 0) {
        FailOpen(WithSystemText("cannot get exclusive use", errno));
        return false;
    }
    system_->exclusive = true;
    if (!SetRawLineMode(fd, baudRate_)) {
        FailOpen(WithSystemText("cannot set the line settings", errno));
        return false;
    }
    system_->lowLatency = SwitchDriverLowLatencyOn(fd);
    ::tcflush(fd, TCIOFLUSH);  // nothing sent before the port was opened is seen
    return true;
}

unsigned PCCOM::ReadAttempt(unsigned char* buffer, unsigned length) {
    const int fd = system_->fd;
    const auto deadline = Clock::now() + kReadAttemptTime;
    unsigned got = 0;
    bool mayReturnEarly = true;  // bytes already waiting come back at once
    while (got < length) {
        ssize_t n = ::read(fd, buffer + got, length - got);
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
            pollfd pfd{fd, POLLIN, 0};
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
            MarkLost(WithSystemText("read failed", errno));
        std::this_thread::sleep_until(deadline);
        break;
    }
    return got;
}

unsigned PCCOM::TakeWaiting(unsigned char* buffer, unsigned length) {
    unsigned got = 0;
    while (got < length) {
        ssize_t n = ::read(system_->fd, buffer + got, length - got);
        if (n > 0) {
            got += static_cast<unsigned>(n);
        } else if (!(n < 0 && errno == EINTR)) {
            if (n == 0)
                MarkLost("the line hung up");
            else if (IsDeviceGone(errno))
                MarkLost(WithSystemText("read failed", errno));
            break;  // nothing more waiting, or a failure that the next Read sits out
        }
    }
    return got;
}

unsigned PCCOM::WriteBytes(const unsigned char* bytes, unsigned length) {
    const int fd = system_->fd;
    const auto start = Clock::now();
    const auto deadline = start + WriteTimeAllowed(length);
    unsigned sent = 0;
    while (sent < length) {
        ssize_t n = ::write(fd, bytes + sent, length - sent);
        if (n > 0) {
            sent += static_cast<unsigned>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            const int error = errno;
            if (IsDeviceGone(error)) MarkLost(WithSystemText("write failed", error));
            writeFailure_ = WithSystemText("write failed", error);
            break;
        }
        // No room: the receiver has not taken what went before.
        if (StopRequested()) {
            writeFailure_ = kWriteStoppedText;
            break;
        }
        const int left = MillisecondsUntil(deadline);
        if (left == 0) {
            const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
            writeFailure_ = StalledWriteText(sent, length, took, FlowControlWarning(fd));
            break;
        }
        pollfd pfd{fd, POLLOUT, 0};
        int ready = ::poll(&pfd, 1, std::min(left, static_cast<int>(kWritePieceWait.count())));
        if (ready < 0 && errno != EINTR) {
            writeFailure_ = WithSystemText("write failed", errno);
            break;
        }
        if (ready > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && (pfd.revents & POLLOUT) == 0) {
            MarkLost((pfd.revents & POLLHUP) != 0 ? "the line hung up" : "the device reports an error");
            writeFailure_ = contract_.LostReason();
            break;
        }
    }
    return sent;
}

void PCCOM::CloseSystemPort() {
    int& fd = system_->fd;
    // Output still waiting: let it leave while it moves (a pseudo-terminal hands its
    // output to the other end at once and never holds any).
    int pending = 0;
    if (::ioctl(fd, TIOCOUTQ, &pending) == 0 && pending > 0) {
        // What is waiting needs its wire time; a USB adapter lets it go in chunks.
        const auto stillFor = kOutputStandsStill + WireTime(kAdapterChunk, baudRate_);
        const auto giveUp = Clock::now() + WithClockMargin(WireTime(static_cast<size_t>(pending), baudRate_), stillFor);
        auto lastMove = Clock::now();
        int before = pending;
        while (pending > 0 && !StopRequested() && Clock::now() < giveUp && Clock::now() - lastMove < stillFor) {
            std::this_thread::sleep_for(kOutputPoll);
            if (::ioctl(fd, TIOCOUTQ, &pending) != 0) break;
            if (pending < before) lastMove = Clock::now();
            before = pending;
        }
        if (pending > 0) ::tcflush(fd, TCOFLUSH);
    }
    if (system_->lowLatency) SwitchDriverLowLatencyOff(fd);
    system_->lowLatency = false;
    // Give the exclusive mode up, or the next open would fail while anyone else (a
    // simulator, say) still holds the device.
    if (system_->exclusive) ::ioctl(fd, TIOCNXCL);
    system_->exclusive = false;
    ::close(fd);  // also drops the flock
    fd = -1;
}

}  // namespace VelmarToolSet
