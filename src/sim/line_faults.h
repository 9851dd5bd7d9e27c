#pragma once
// Faults of one direction of a simulated wire, at seeded places so that a failing run
// repeats: one bit flipped in every `flipEvery` bytes and one byte lost in every
// `dropEvery` bytes, each at a random place inside its window of that many bytes (a
// fixed period would hit every block longer than the period at the same spot).
#include <atomic>
#include <cstdint>
#include <random>
#include <string>

namespace VelmarToolSet {

class LineFaults {
public:
    // 0 for either rate: that fault never happens.
    LineFaults(unsigned flipEvery, unsigned dropEvery, uint32_t seed);

    // Applies the faults that fall on these bytes, the next ones of the stream, in place:
    // flipped bits change a byte, dropped bytes are removed.
    void Apply(std::string& bytes);

    long long Flipped() const { return flipped_.load(); }
    long long Dropped() const { return dropped_.load(); }

private:
    // One fault per window of `every` bytes, at `at` (a stream position).
    struct Schedule {
        unsigned every = 0;
        uint64_t windowStart = 0;
        uint64_t at = 0;
    };
    void Plan(Schedule& schedule);
    // True when the schedule's fault falls on stream position `position`; plans the next.
    bool Due(Schedule& schedule, uint64_t position);

    std::mt19937 random_;
    Schedule flip_;
    Schedule drop_;
    uint64_t position_ = 0;
    std::atomic<long long> flipped_{0};
    std::atomic<long long> dropped_{0};
};

}  // namespace VelmarToolSet
