/*
 * Numbers the stream's bytes and hits those at planned positions. One generator serves both
 * schedules and the bit choice, so a changed order of draws moves the faults.
 */
#include "sim/line_faults.h"

namespace VelmarToolSet {

LineFaults::LineFaults(unsigned flipEvery, unsigned dropEvery, uint32_t seed) : random_(seed) {
    flip_.every = flipEvery;
    drop_.every = dropEvery;
    Plan(flip_);
    Plan(drop_);
}

void LineFaults::Plan(Schedule& schedule) {
    if (schedule.every == 0) return;
    schedule.at = schedule.windowStart + random_() % schedule.every;
}

bool LineFaults::Due(Schedule& schedule, uint64_t position) {
    if (schedule.every == 0 || position != schedule.at) return false;
    // The next window starts where this one ends, not at the fault: with `every` 100, a fault at
    // 37 is followed by one in 100 to 199.
    schedule.windowStart += schedule.every;
    Plan(schedule);
    return true;
}

void LineFaults::Apply(std::string& bytes) {
    if (flip_.every == 0 && drop_.every == 0) {
        position_ += bytes.size();
        return;
    }
    std::string kept;
    kept.reserve(bytes.size());
    for (char byte : bytes) {
        const uint64_t position = position_++;
        const bool flip = Due(flip_, position);
        // A byte due for both is dropped; its flip is used up and not counted.
        if (Due(drop_, position)) {
            ++dropped_;
            continue;
        }
        if (flip) {
            byte = static_cast<char>(static_cast<uint8_t>(byte) ^ (1u << (random_() % 8)));
            ++flipped_;
        }
        kept.push_back(byte);
    }
    bytes.swap(kept);
}

}  // namespace VelmarToolSet
