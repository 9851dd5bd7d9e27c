#pragma once
// The simulators' way of putting bytes on their end of the cable: paced at the wire's
// rate, woken by a stop or a cable request, and giving up on a PC that takes nothing for 5 s.
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "serial/wire_time.h"
#include "sim/cable_end.h"

namespace VelmarToolSet {

using WireClock = std::chrono::steady_clock;

// Where the wire clock goes on from: `clock`, or "now" after an idle spell. A small lag
// behind now is the scheduler's oversleep, not an idle line: it must not add up step by
// step, or a paced line would drift slower than its rate.
WireClock::time_point WireFree(WireClock::time_point clock);

// How late a short wait may come back on this system (one file per system): a few
// hundred microseconds on Linux, a timer tick (15.6 ms) on Windows.
std::chrono::microseconds SchedulerOversleep();

// Waits until `until`, waking at once on a wake-up of `end` to ask `going` again; false
// as soon as `going` says no.
bool SleepUntilOrWoken(WireClock::time_point until, CableEnd& end, const std::function<bool()>& going);

// What a writer asks the simulator that owns the cable.
struct WriterHooks {
    std::function<bool()> alive;  // false once stopped or the cable is pulled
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

    // Keeps `end`, which must outlive the writer. A baud rate of 0 or less writes
    // without pacing. `slowClockPercent` plays a sender whose clock runs that much slow
    // (RS-232 ends differ by 1-2 %): each byte takes that much longer than its wire time.
    PacedWriter(CableEnd& end, WriterHooks hooks, int baudRate, OnStall onStall, double slowClockPercent = 0);

    // Writes `bytes` in steps of `slice` bytes, each step at its time on the wire clock.
    // False when stopped, when the cable is pulled (also by `written`), or on a stall
    // that ends the send. A write error on a live cable ends the send with true.
    bool Send(const std::string& bytes, size_t slice);

    bool Paced() const { return baudRate_ > 0; }

private:
    bool WriteSlice(const char* bytes, size_t count, bool& ended);
    // The time `count` bytes take at this sender's clock.
    WireClock::duration SendTime(size_t count) const;

    CableEnd& end_;
    WriterHooks hooks_;
    int baudRate_;
    OnStall onStall_;
    double slowClockPercent_;
    WireClock::time_point clock_ = WireClock::now();
};

}  // namespace VelmarToolSet
