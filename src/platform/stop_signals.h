#pragma once
// The operator's stop request from outside the program: Ctrl-C, `kill`, a service manager
// (SIGINT and SIGTERM). Both programs treat it as their own orderly stop: the lines are
// closed, units still running are recorded as stopped, settings are saved.
//
// From construction to destruction:
//   - the first signal calls `onStop` once, on a thread of this object's own (never inside
//     a signal handler), so it may take locks and post events to the front end;
//   - a signal that comes once the front end has begun its orderly stop (BeginStopping)
//     ends the process at once, as the signal's default action does: the operator asked
//     twice and the orderly stop has had its go. Units still running are then not
//     recorded; the records file stays sound (each record is one transaction);
//   - signals before that only repeat the request and are merged into it.
// The handlers that were there before come back on destruction. One object at a time.
#include <atomic>
#include <functional>
#include <memory>

namespace VelmarToolSet {

class StopSignals {
public:
    explicit StopSignals(std::function<void()> onStop = {});
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // A stop signal has come.
    bool Requested() const { return requested_.load(); }

    // The orderly stop is under way (whatever asked for it): from now on a further signal
    // ends the process at once.
    void BeginStopping() { stopping_.store(true); }

private:
    // What a signal means; on the watching thread.
    void Received(int signalNumber);
    // Ends the process as the signal's default action does (the platform's part).
    [[noreturn]] static void EndAtOnce(int signalNumber);

    // The platform's catching of signals: hands each one to Received.
    class Watch;

    std::function<void()> onStop_;
    std::atomic<bool> requested_{false};
    std::atomic<bool> stopping_{false};
    std::unique_ptr<Watch> watch_;
};

}  // namespace VelmarToolSet
