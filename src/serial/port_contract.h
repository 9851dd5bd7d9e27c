#pragma once
// The bookkeeping of the port contract (serial/comm.h) that every Comm keeps the same way:
// the serial ports of both systems, the simulator's in-memory port and the test and fuzz
// fakes. Each of them brings only its own transport (one read attempt, what is waiting,
// its writes) and keeps a PortContract for the rest.
#include <chrono>
#include <string>

namespace VelmarToolSet {

// A read makes up to three attempts; each waits up to 100 ms for what has not come yet.
inline constexpr int kReadAttempts = 3;
inline constexpr std::chrono::milliseconds kReadAttemptTime{100};
// The link is dead after more consecutive short reads than this.
inline constexpr int kLinkDeadAfter = 20;
// A write waits for room at most this long at a time, asking the stop check in between.
inline constexpr std::chrono::milliseconds kWritePieceWait{100};

// How long a whole write may wait for the system to take its bytes: 10 ms per byte + 5 s.
constexpr std::chrono::milliseconds WriteTimeAllowed(unsigned length) {
    return std::chrono::milliseconds(10LL * length + 5000);
}

// Why a write failed, in the words every port uses.
inline constexpr const char* kPortClosedText = "the port is closed";
inline constexpr const char* kWriteStoppedText = "stopped";
// Why a write got only `sent` of `length` bytes out within its time; `holdsOutput` names
// what holds the output back ("" when nothing the port can tell).
std::string StalledWriteText(unsigned sent, unsigned length, std::chrono::milliseconds took,
                             const std::string& holdsOutput);

// The short-read count behind IsLinkDead and the reason the port was lost. Not locked: a
// port used from several threads keeps it under its own lock.
class PortContract {
public:
    // Read's attempts: `attempt(at, left)` is one read attempt of the port's transport into
    // `at`, returning the bytes it delivered. Up to kReadAttempts of them until `length`
    // bytes came; a complete read resets the short-read count, a short one increases it.
    template <typename Attempt>
    unsigned Read(void* buffer, unsigned length, Attempt&& attempt) {
        auto* bytes = static_cast<unsigned char*>(buffer);
        unsigned got = 0;
        for (int tries = 0; tries < kReadAttempts && got < length; ++tries) got += attempt(bytes + got, length - got);
        if (got == length)
            shortReads_ = 0;
        else
            ++shortReads_;
        return got;
    }

    // ReadWaiting took `got` bytes: any counts as a complete read. Returns `got`.
    unsigned TookWaiting(unsigned got) {
        if (got > 0) shortReads_ = 0;
        return got;
    }

    bool IsLinkDead() const { return shortReads_ > kLinkDeadAfter; }
    // Also for a new rate: the short reads at the old one say nothing about the new one.
    void ResetLinkDead() { shortReads_ = 0; }
    int ShortReadCount() const { return shortReads_; }

    // The first sign that the device went away is the reason kept; a successful Open
    // clears it (Found).
    void MarkLost(const std::string& reason) {
        if (lostReason_.empty()) lostReason_ = reason;
    }
    void Found() { lostReason_.clear(); }
    bool IsLost() const { return !lostReason_.empty(); }
    const std::string& LostReason() const { return lostReason_; }

private:
    int shortReads_ = 0;
    std::string lostReason_;
};

}  // namespace VelmarToolSet
