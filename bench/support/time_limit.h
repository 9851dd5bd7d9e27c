#pragma once
// Every phase of a benchmark and every peer it runs gets a time limit scaled to its work,
// so that one that hangs is reported and the benchmark goes on to the next.
#include <algorithm>
#include <chrono>
#include <string>

namespace bench {

using Clock = std::chrono::steady_clock;

// Ten times the phase's ideal time, at least 30 s: generous on a busy machine, yet a
// hang is noticed while the figures are still wanted.
std::chrono::seconds TimeLimit(std::chrono::duration<double> ideal);

// The ideal time of `bytes` at full speed, taken as 1 MiB/s: pseudo-terminals, pipes and
// the in-memory line are all far faster, so the limit only catches a hang.
std::chrono::duration<double> FullSpeedIdeal(double bytes);

// Prints "<indent><what> did not finish in N s" as a figure's line.
void PrintDidNotFinish(const std::string& what, std::chrono::seconds limit);

// The moment a limit runs out, from now.
class Deadline {
public:
    explicit Deadline(std::chrono::seconds limit) : limit_(limit), at_(Clock::now() + limit) {}
    bool Passed() const { return Clock::now() > at_; }
    Clock::time_point At() const { return at_; }
    std::chrono::seconds Limit() const { return limit_; }
    std::chrono::milliseconds Left() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(at_ - std::min(at_, Clock::now()));
    }

private:
    std::chrono::seconds limit_;
    Clock::time_point at_;
};

}  // namespace bench
