#pragma once
// --timeout SECONDS of the commands that drive lines: the moment their run ends at the
// latest. Header-only.
#include <algorithm>
#include <chrono>

namespace cli {

class RunDeadline {
public:
    using Clock = std::chrono::steady_clock;

    // From now; `seconds` of 0 or less (or NaN) means no deadline. Very long times are
    // held to about 100 years, which a steady clock can still count.
    explicit RunDeadline(double seconds) {
        constexpr double kLongest = 100.0 * 365 * 24 * 3600;
        if (!(seconds > 0)) return;
        set_ = true;
        at_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(std::min(seconds, kLongest)));
    }

    bool Passed() const { return set_ && Clock::now() >= at_; }

    // `most`, or less when the deadline comes sooner: how long a wait for events may take.
    std::chrono::milliseconds Wait(std::chrono::milliseconds most) const {
        if (!set_) return most;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(at_ - Clock::now());
        return std::clamp(left + std::chrono::milliseconds(1), std::chrono::milliseconds(0), most);
    }

private:
    bool set_ = false;
    Clock::time_point at_{};
};

}  // namespace cli
