// Ctrl-C, Ctrl-Break and closing the console window through SetConsoleCtrlHandler. The
// system calls the handler on a thread it makes for the event; the handler only queues
// the event for this object's own watching thread, as the signal handler does on Linux.
// Closing the console (and logging off or shutting down) ends the process as soon as the
// handler returns, so for those the handler waits until the orderly stop is over, that is
// until the StopSignals object is gone; the system allows about 5 s for that.
#include <windows.h>

#include <csignal>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include "platform/stop_signals.h"
#include "platform/stop_signals_windows.h"

namespace VelmarToolSet {

namespace {

// Shared with the handler's threads, which may outlive a StopSignals object.
std::mutex watchMutex;
std::condition_variable watchChanged;
bool watching = false;         // a StopSignals exists
bool quitting = false;         // its watching thread is to end
unsigned long watchEnds = 0;   // how many StopSignals objects have gone
std::deque<int> pending;       // events for the watching thread, as signal numbers

// The signal a console event stands for, as the C runtime maps them.
int SignalOf(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT: return SIGINT;
    case CTRL_BREAK_EVENT: return SIGBREAK;
    default: return SIGTERM;  // the console closed, the user logs off, the system shuts down
    }
}

}  // namespace

BOOL WINAPI StopSignalsConsoleHandler(DWORD event) {
    std::unique_lock<std::mutex> lock(watchMutex);
    if (!watching) return FALSE;  // the next handler, or the system's, decides
    pending.push_back(SignalOf(event));
    watchChanged.notify_all();
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
    const unsigned long ends = watchEnds;
    watchChanged.wait(lock, [ends] { return watchEnds != ends; });
    return TRUE;
}

class StopSignals::Watch {
public:
    explicit Watch(StopSignals& owner) : owner_(owner) {
        {
            std::lock_guard<std::mutex> lock(watchMutex);
            if (watching) throw std::logic_error("one StopSignals at a time");
            watching = true;
            quitting = false;
            pending.clear();
        }
        thread_ = std::thread([this] { Run(); });
        SetConsoleCtrlHandler(StopSignalsConsoleHandler, TRUE);
    }

    ~Watch() {
        SetConsoleCtrlHandler(StopSignalsConsoleHandler, FALSE);
        {
            std::lock_guard<std::mutex> lock(watchMutex);
            quitting = true;  // the events queued so far are still handled
        }
        watchChanged.notify_all();
        thread_.join();
        {
            std::lock_guard<std::mutex> lock(watchMutex);
            watching = false;
            ++watchEnds;
        }
        watchChanged.notify_all();  // a closing console may end the process now
    }

    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

private:
    void Run() {
        std::unique_lock<std::mutex> lock(watchMutex);
        for (;;) {
            watchChanged.wait(lock, [] { return quitting || !pending.empty(); });
            if (pending.empty()) return;
            const int signalNumber = pending.front();
            pending.pop_front();
            lock.unlock();
            owner_.Received(signalNumber);
            lock.lock();
        }
    }

    StopSignals& owner_;
    std::thread thread_;
};

StopSignals::StopSignals(std::function<void()> onStop)
    : onStop_(std::move(onStop)), watch_(std::make_unique<Watch>(*this)) {}

StopSignals::~StopSignals() { watch_.reset(); }

void StopSignals::EndAtOnce(int signalNumber) {
    std::fputs("Stop signal while stopping: ending at once; units still running are not recorded\n", stderr);
    std::fflush(stderr);
    std::_Exit(128 + signalNumber);  // the exit code a shell gives a process that a signal ended
}

}  // namespace VelmarToolSet
