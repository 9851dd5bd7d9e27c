#pragma once
// How long bytes take on a serial line: 10 bits a byte (start bit, 8 data bits, stop bit),
// and how long to wait for them from the other end.
#include <algorithm>
#include <chrono>
#include <cstddef>

namespace VelmarToolSet {

constexpr long long kBitsPerByte = 10;

// The wire time of `bytes` at `baudRate`; 0 for a rate of 0 or less (an unpaced line).
constexpr std::chrono::microseconds WireTime(size_t bytes, int baudRate) {
    return baudRate > 0 ? std::chrono::microseconds(static_cast<long long>(bytes) * kBitsPerByte * 1000000 / baudRate)
                        : std::chrono::microseconds(0);
}

// How many whole bytes the line carries in `time` at `baudRate`; 0 for a rate of 0 or less.
constexpr size_t WireBytes(std::chrono::microseconds time, int baudRate) {
    return baudRate > 0 && time.count() > 0
               ? static_cast<size_t>(baudRate / kBitsPerByte * time.count() / 1000000)
               : 0;
}

// The two ends' clocks differ by 1-2 % on an RS-232 link, and a UART still frames bytes
// right up to about 5 %: a wait for the other end's bytes allows that much of their wire
// time on top, so a slow sender's long block is not cut off by a fraction of a second.
constexpr long long kClockMarginPercent = 5;

// A wait for bytes that take `wire` on the wire: the wire time, the clock margin in
// proportion to it, and `fixed` (the other end's turn-around). Every wire-time deadline
// is made with this.
constexpr std::chrono::microseconds WithClockMargin(std::chrono::microseconds wire, std::chrono::microseconds fixed) {
    return wire + wire * kClockMarginPercent / 100 + fixed;
}

// The same for `bytes` at `baudRate`.
constexpr std::chrono::microseconds WireTimeAllowed(size_t bytes, int baudRate, std::chrono::microseconds fixed) {
    return WithClockMargin(WireTime(bytes, baudRate), fixed);
}

// When what this side wrote will have left the line. A port's Write returns once the
// system holds the bytes, long before a slow line has carried them, and an answer cannot
// start before the request behind them has gone out: at 300 baud 82 bytes of console text
// hold a request back for 2.7 s.
class OutgoingWire {
public:
    using Clock = std::chrono::steady_clock;

    explicit OutgoingWire(int baudRate) : baudRate_(baudRate) {}

    // `bytes` were handed to the port at `at` (taken before the Write: a Write that waited
    // for room did so while earlier bytes were leaving).
    void Wrote(size_t bytes, Clock::time_point at) { freeAt_ = std::max(freeAt_, at) + WireTime(bytes, baudRate_); }

    // How much of what was written is still on its way at `now`.
    std::chrono::microseconds StillToGo(Clock::time_point now) const {
        return now < freeAt_ ? std::chrono::duration_cast<std::chrono::microseconds>(freeAt_ - now)
                             : std::chrono::microseconds(0);
    }

    // The deadline for an answer of `answerBytes` to what was written last: the written
    // bytes' remaining wire time and the answer's, with the clock margin, plus `fixed`.
    Clock::time_point AnswerDeadline(size_t answerBytes, Clock::time_point now, std::chrono::microseconds fixed) const {
        return now + WithClockMargin(StillToGo(now) + WireTime(answerBytes, baudRate_), fixed);
    }

private:
    int baudRate_;
    Clock::time_point freeAt_{};
};

}  // namespace VelmarToolSet
