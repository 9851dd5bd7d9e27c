/*
 * Puts bytes on a cable end at the pace of a serial line. Send cuts them into slices, sleeps until
 * clock_ says the wire is free, books the slice's time and hands it to WriteSlice, which repeats
 * partial writes until the slice is out, the line fails or no byte moves for 5 s. clock_ lives on
 * between calls, so a later Send continues the same timeline.
 */
#include "sim/paced_writer.h"

#include <algorithm>

namespace VelmarToolSet {

namespace {

constexpr auto kWriteGiveUp = std::chrono::seconds(5);

}  // namespace

WireClock::time_point WireFree(WireClock::time_point clock) {
    // With 200 microseconds allowed, a clock 100 behind now stays as it is and the lag is caught
    // up; after an idle second it jumps to now less 200.
    return std::max(clock, WireClock::now() - SchedulerOversleep());
}

bool SleepUntilOrWoken(WireClock::time_point until, CableEnd& end, const std::function<bool()>& going) {
    while (going()) {
        if (WireClock::now() >= until) return true;
        end.Wait(CableEnd::Await::Nothing, until);
    }
    return false;
}

PacedWriter::PacedWriter(CableEnd& end, WriterHooks hooks, int baudRate, OnStall onStall, double slowClockPercent)
    : end_(end), hooks_(std::move(hooks)), baudRate_(baudRate), onStall_(onStall),
      slowClockPercent_(slowClockPercent) {}

WireClock::duration PacedWriter::SendTime(size_t count) const {
    const std::chrono::duration<double, std::micro> wire = WireTime(count, baudRate_);
    // A slowClockPercent of 2 turns 1000 microseconds of wire time into 1020.
    return std::chrono::duration_cast<WireClock::duration>(wire * (1 + slowClockPercent_ / 100));
}

bool PacedWriter::Send(const std::string& bytes, size_t slice) {
    slice = std::max<size_t>(1, slice);
    size_t sent = 0;
    while (sent < bytes.size()) {
        if (!hooks_.alive()) return false;
        const size_t count = std::min(slice, bytes.size() - sent);
        if (Paced()) {
            clock_ = WireFree(clock_);
            if (!SleepUntilOrWoken(clock_, end_, hooks_.alive)) return false;
            clock_ += SendTime(count);
        }
        bool ended = false;
        const bool ok = WriteSlice(bytes.data() + sent, count, ended);
        // A dropped slice returns false with `ended` unset, so `ok` is ignored here and the next
        // slice follows.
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
        const std::ptrdiff_t n = end_.Write(bytes + done, count - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            // Progress restarts the 5 s, so a slow PC is not taken for a stalled one.
            giveUp = WireClock::now() + kWriteGiveUp;
            if (hooks_.written && !hooks_.written(static_cast<size_t>(n))) {
                ended = true;
                return false;
            }
            continue;
        }
        if (n < 0) {
            ended = true;  // nobody on the line: lost, unless the cable is still in
            return hooks_.alive();
        }
        if (WireClock::now() >= giveUp) {
            ended = onStall_ == OnStall::EndSend;
            return false;
        }
        end_.Wait(CableEnd::Await::Room, giveUp);
        if (!hooks_.alive()) {
            ended = true;
            return false;
        }
    }
    return true;
}

}  // namespace VelmarToolSet
