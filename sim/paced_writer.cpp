#include "sim/paced_writer.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace VelmarToolSet {

namespace {

using Micros = std::chrono::microseconds;

constexpr auto kWriteGiveUp = std::chrono::seconds(5);
constexpr auto kOversleepAllowance = Micros(200);

int MillisecondsUntil(WireClock::time_point deadline) {
    auto left = std::chrono::duration_cast<Micros>(deadline - WireClock::now()).count();
    return left <= 0 ? 0 : static_cast<int>((left + 999) / 1000);
}

}  // namespace

WireClock::time_point WireFree(WireClock::time_point clock) {
    return std::max(clock, WireClock::now() - kOversleepAllowance);
}

bool SleepUntilOrWoken(WireClock::time_point until, int wakeFd, const std::function<bool()>& going) {
    while (going()) {
        auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(until - WireClock::now()).count();
        if (left <= 0) return true;
        timespec timeout{static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
        pollfd pfd{wakeFd, POLLIN, 0};
        ::ppoll(&pfd, 1, &timeout, nullptr);
    }
    return false;
}

PacedWriter::PacedWriter(CableEnd cable, int baudRate, OnStall onStall)
    : cable_(std::move(cable)), baudRate_(baudRate), onStall_(onStall) {}

bool PacedWriter::Send(const std::string& bytes, size_t slice) {
    slice = std::max<size_t>(1, slice);
    size_t sent = 0;
    while (sent < bytes.size()) {
        if (!cable_.alive()) return false;
        const size_t count = std::min(slice, bytes.size() - sent);
        if (Paced()) {
            clock_ = WireFree(clock_);
            if (!SleepUntilOrWoken(clock_, cable_.wakeFd, cable_.alive)) return false;
            clock_ += WireTime(count, baudRate_);
        }
        bool ended = false;
        const bool ok = WriteSlice(bytes.data() + sent, count, ended);
        if (ended) return ok;
        sent += count;
    }
    return true;
}

// Writes one step's bytes. Sets `ended` when the send ends here; the result is then
// what Send answers.
bool PacedWriter::WriteSlice(const char* bytes, size_t count, bool& ended) {
    size_t done = 0;
    auto giveUp = WireClock::now() + kWriteGiveUp;
    while (done < count) {
        const ssize_t n = ::write(cable_.masterFd(), bytes + done, count - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            giveUp = WireClock::now() + kWriteGiveUp;
            if (cable_.written && !cable_.written(static_cast<size_t>(n))) {
                ended = true;
                return false;
            }
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) {
            ended = true;  // nobody on the line: lost, unless the cable is still in
            return cable_.alive();
        }
        const int wait = MillisecondsUntil(giveUp);
        if (wait == 0) {
            ended = onStall_ == OnStall::EndSend;
            return false;
        }
        pollfd fds[2] = {{cable_.masterFd(), POLLOUT, 0}, {cable_.wakeFd, POLLIN, 0}};
        ::poll(fds, 2, wait);
        if (!cable_.alive()) {
            ended = true;
            return false;
        }
    }
    return true;
}

}  // namespace VelmarToolSet
