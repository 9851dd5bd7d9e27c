#pragma once
// Ctrl-C and SIGTERM during a command that drives lines: from construction to
// destruction they only set a flag that the command's loop looks at; the handlers that
// were there before come back afterwards. One at a time. Header-only.
#include <csignal>

namespace cli {

class StopSignal {
public:
    StopSignal() {
        requested_ = 0;
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &oldInt_);
        sigaction(SIGTERM, &action, &oldTerm_);
    }
    ~StopSignal() {
        sigaction(SIGINT, &oldInt_, nullptr);
        sigaction(SIGTERM, &oldTerm_, nullptr);
    }
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    bool Requested() const { return requested_ != 0; }

private:
    static void OnSignal(int) { requested_ = 1; }

    static inline volatile std::sig_atomic_t requested_ = 0;
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
};

}  // namespace cli
