// SIGINT and SIGTERM through a self-pipe: the handler only writes the signal's number
// into a pipe (all it may safely do), and a thread of its own reads it from there.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <utility>

#include "platform/stop_signals.h"

namespace VelmarToolSet {

namespace {

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads it");

// The pipe's writing end while a StopSignals exists, else -1.
std::atomic<int> signalPipe{-1};

// Written by the destructor: the watching thread ends.
constexpr unsigned char kQuit = 0;

void OnSignal(int signalNumber) {
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    const int fd = signalPipe.load();
    // The pipe does not block: when it is full, earlier signals already wait in it.
    if (fd >= 0 && write(fd, &byte, 1) < 0) {
    }
    errno = savedErrno;
}

}  // namespace

class StopSignals::Watch {
public:
    explicit Watch(StopSignals& owner) : owner_(owner) {
        if (pipe2(fds_, O_CLOEXEC) != 0) throw std::runtime_error("cannot make the stop signal pipe");
        fcntl(fds_[1], F_SETFL, O_NONBLOCK);
        int expected = -1;
        if (!signalPipe.compare_exchange_strong(expected, fds_[1])) {
            CloseFds();
            throw std::logic_error("one StopSignals at a time");
        }
        thread_ = std::thread([this] { Run(); });
        struct sigaction action {};
        action.sa_handler = OnSignal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &oldInt_);
        sigaction(SIGTERM, &action, &oldTerm_);
    }

    ~Watch() {
        sigaction(SIGINT, &oldInt_, nullptr);
        sigaction(SIGTERM, &oldTerm_, nullptr);
        // Blocking for this one byte: it must get through even behind a flood of signals.
        fcntl(fds_[1], F_SETFL, 0);
        [[maybe_unused]] const ssize_t written = write(fds_[1], &kQuit, 1);
        thread_.join();
        signalPipe.store(-1);
        CloseFds();
    }

    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

private:
    void Run() {
        for (;;) {
            unsigned char byte = kQuit;
            const ssize_t n = read(fds_[0], &byte, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || byte == kQuit) return;
            owner_.Received(byte);
        }
    }

    void CloseFds() {
        close(fds_[0]);
        close(fds_[1]);
    }

    StopSignals& owner_;
    int fds_[2] = {-1, -1};
    std::thread thread_;
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
};

StopSignals::StopSignals(std::function<void()> onStop)
    : onStop_(std::move(onStop)), watch_(std::make_unique<Watch>(*this)) {}

StopSignals::~StopSignals() { watch_.reset(); }

void StopSignals::EndAtOnce(int signalNumber) {
    std::fputs("Stop signal while stopping: ending at once; units still running are not recorded\n", stderr);
    std::fflush(stderr);
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
    std::_Exit(128 + signalNumber);  // in case the default action did not end it
}

}  // namespace VelmarToolSet
