#pragma once
// The simulators' way of putting bytes on the pty master: paced at the wire's rate, woken
// by a stop or a cable request, and giving up on a PC that takes nothing for 5 s.
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "serial/wire_time.h"

namespace VelmarToolSet {

using WireClock = std::chrono::steady_clock;

// Where the wire clock goes on from: `clock`, or "now" after an idle spell. A small lag
// behind now is the scheduler's oversleep, not an idle line: it must not add up step by
// step, or a paced line would drift slower than its rate.
WireClock::time_point WireFree(WireClock::time_point clock);

// Waits until `until`, polling `wakeFd` so that a wake-up asks `going` again at once;
// false as soon as `going` says no. Nanosecond timeouts: millisecond-rounded waits would
// stretch a paced wire by several percent.
bool SleepUntilOrWoken(WireClock::time_point until, int wakeFd, const std::function<bool()>& going);

// What a writer needs from the simulator that owns the cable.
struct CableEnd {
    std::function<int()> masterFd;  // -1 once the cable is pulled
    std::function<bool()> alive;    // false once stopped or the cable is pulled
    int wakeFd = -1;                // readable on a stop or a cable request
    // Told of every write's byte count; false ends the send at once (the owner pulled
    // the cable). Empty: nothing to tell.
    std::function<bool(size_t)> written;
};

class PacedWriter {
public:
    // When the PC takes no byte for 5 s.
    enum class OnStall {
        DropSlice,  // lose the step's bytes, as a wire would, and go on with the next
        EndSend,    // give the rest of the bytes up: Send returns false
    };

    // A baud rate of 0 or less writes without pacing.
    PacedWriter(CableEnd cable, int baudRate, OnStall onStall);

    // Writes `bytes` in steps of `slice` bytes, each step at its time on the wire clock.
    // False when stopped, when the cable is pulled (also by `written`), or on a stall
    // that ends the send. A write error on a live cable ends the send with true.
    bool Send(const std::string& bytes, size_t slice);

    bool Paced() const { return baudRate_ > 0; }

private:
    bool WriteSlice(const char* bytes, size_t count, bool& ended);

    CableEnd cable_;
    int baudRate_;
    OnStall onStall_;
    WireClock::time_point clock_ = WireClock::now();
};

}  // namespace VelmarToolSet
