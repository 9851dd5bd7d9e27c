#include "sim/cable_end.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <system_error>

#include "sim/pty_pair.h"

namespace VelmarToolSet {

namespace {

// A pseudo-terminal's master side as the receiver's end; a wake pipe beside it, so a
// wait on the master also ends on a wake-up.
class PtyCableEnd : public CableEnd {
public:
    explicit PtyCableEnd(std::string linkPath) : linkPath_(std::move(linkPath)), pty_(std::make_unique<PtyPair>()) {
        if (::pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0)
            throw std::system_error(errno, std::generic_category(), "pipe2");
        if (!linkPath_.empty()) PointLink(pty_->SlavePath());
    }

    ~PtyCableEnd() override {
        if (!linkPath_.empty()) ::unlink(linkPath_.c_str());
        ::close(wake_[0]);
        ::close(wake_[1]);
    }

    PtyCableEnd(const PtyCableEnd&) = delete;
    PtyCableEnd& operator=(const PtyCableEnd&) = delete;

    std::string PcSide() const override { return linkPath_.empty() ? pty_->SlavePath() : linkPath_; }
    bool Plugged() const override { return pty_->MasterFd() >= 0; }

    std::ptrdiff_t Read(char* buffer, size_t length) override {
        for (;;) {
            const ssize_t n = ::read(pty_->MasterFd(), buffer, length);
            if (n >= 0) return n;
            if (errno != EINTR) return errno == EAGAIN ? 0 : -1;  // EIO: no PC side holds the line
        }
    }

    std::ptrdiff_t Write(const char* bytes, size_t length) override {
        for (;;) {
            const ssize_t n = ::write(pty_->MasterFd(), bytes, length);
            if (n >= 0) return n;
            if (errno != EINTR) return errno == EAGAIN ? 0 : -1;
        }
    }

    // Nanosecond timeouts: millisecond-rounded waits would stretch a paced wire by
    // several percent.
    void Wait(Await what, Clock::time_point until) override {
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(until - Clock::now()).count();
        if (left <= 0) return;
        const timespec timeout{static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
        const int master = what == Await::Nothing ? -1 : pty_->MasterFd();  // poll skips -1
        pollfd fds[2] = {{master, static_cast<short>(what == Await::Room ? POLLOUT : POLLIN), 0},
                         {wake_[0], POLLIN, 0}};
        ::ppoll(fds, 2, &timeout, nullptr);
    }

    void Wake() override {
        const char wake = 1;
        (void)!::write(wake_[1], &wake, 1);
    }

    void ClearWake() override {
        char drain[64];
        while (::read(wake_[0], drain, sizeof drain) > 0) {
        }
    }

    // Closes the pseudo-terminal (the PC side sees EIO / a hang-up) and removes the link.
    void Pull() override {
        pty_->Close();
        if (!linkPath_.empty()) ::unlink(linkPath_.c_str());
    }

    void PlugIn() override {
        if (Plugged()) return;
        auto fresh = std::make_unique<PtyPair>();
        if (!linkPath_.empty()) PointLink(fresh->SlavePath());
        pty_ = std::move(fresh);
    }

private:
    void PointLink(const std::string& target) const {
        // A new link renamed over the old one: whoever opens the path meets one pty or none.
        const std::string fresh = linkPath_ + ".new";
        ::unlink(fresh.c_str());
        if (::symlink(target.c_str(), fresh.c_str()) != 0 || ::rename(fresh.c_str(), linkPath_.c_str()) != 0)
            throw std::system_error(errno, std::generic_category(), "linking " + linkPath_);
    }

    const std::string linkPath_;
    std::unique_ptr<PtyPair> pty_;  // never empty; closed while the cable is out
    int wake_[2] = {-1, -1};
};

}  // namespace

std::unique_ptr<CableEnd> MakeSystemCableEnd(const std::string& linkPath) {
    return std::make_unique<PtyCableEnd>(linkPath);
}

}  // namespace VelmarToolSet
