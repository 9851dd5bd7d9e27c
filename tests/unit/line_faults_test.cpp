// The seeded faults of one wire direction: one fault per window, repeatable, and the same
// whether the stream comes in one piece or in chunks.
#include <gtest/gtest.h>

#include <string>

#include "sim/line_faults.h"

using VelmarToolSet::LineFaults;

namespace {

// The bytes run 1, 8, 15 and so on, wrapping at 256. Since 7 is odd, a value returns only after
// 256 bytes, so neighbours always differ and a lost byte shows.
std::string Stream(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + 1);
    return bytes;
}

// One LineFaults serves all pieces, so its place in the window has to carry over between Apply
// calls. `chunk` must not be 0, or the loop would not advance.
std::string Faulted(unsigned flipEvery, unsigned dropEvery, uint32_t seed, const std::string& bytes, size_t chunk) {
    LineFaults faults(flipEvery, dropEvery, seed);
    std::string out;
    for (size_t at = 0; at < bytes.size(); at += chunk) {
        std::string piece = bytes.substr(at, chunk);
        faults.Apply(piece);
        out += piece;
    }
    return out;
}

// A rate of 0 turns that kind of fault off.
struct FaultCase {
    unsigned flipEvery;
    unsigned dropEvery;
    size_t size;
};

class LineFaultsTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(LineFaultsTest, OneFaultPerWindowAtRepeatablePlaces) {
    const FaultCase c = GetParam();
    const std::string clean = Stream(c.size);
    LineFaults faults(c.flipEvery, c.dropEvery, 7);
    std::string bytes = clean;
    faults.Apply(bytes);

    // One per whole window; the last, partial window may hold one as well.
    auto expectCount = [&](long long count, unsigned every, const char* what) {
        const long long whole = every ? static_cast<long long>(c.size / every) : 0;
        // Rounds up to count the partial window: 10000 bytes at one per 4096 give 2 whole windows
        // and at most 3 faults.
        const long long most = every ? static_cast<long long>((c.size + every - 1) / every) : 0;
        EXPECT_GE(count, whole) << what;
        EXPECT_LE(count, most) << what;
    };
    expectCount(faults.Flipped(), c.flipEvery, "flipped");
    expectCount(faults.Dropped(), c.dropEvery, "dropped");
    // Only drops shorten the stream; a flip keeps its length.
    EXPECT_EQ(bytes.size(), c.size - static_cast<size_t>(faults.Dropped()));
    // After a drop the later bytes move forward and no longer line up with `clean`, so places are
    // compared only without drops.
    if (c.dropEvery == 0) {
        // Every window holds exactly one byte that differs, in exactly one bit.
        for (size_t window = 0; c.flipEvery && window + c.flipEvery <= c.size; window += c.flipEvery) {
            int changed = 0;
            for (size_t i = window; i < window + c.flipEvery; ++i) {
                const unsigned diff = static_cast<uint8_t>(bytes[i] ^ clean[i]);
                if (diff == 0) continue;
                ++changed;
                // Clearing the lowest set bit leaves 0 only if it was the sole one: 8 & 7 is 0,
                // but 6 & 5 is 4.
                EXPECT_EQ(diff & (diff - 1), 0u) << "one bit at " << i;
            }
            EXPECT_EQ(changed, 1) << "window at " << window;
        }
    }
    EXPECT_EQ(Faulted(c.flipEvery, c.dropEvery, 7, clean, 1), bytes) << "byte by byte";
    // 333 divides none of the window sizes, so pieces end in the middle of windows.
    EXPECT_EQ(Faulted(c.flipEvery, c.dropEvery, 7, clean, 333), bytes) << "in chunks";
    // Another seed must differ only where there is room for it. Without faults both streams are
    // equal, and the 64-byte case is skipped because 1 + 0 + 100 exceeds 64.
    if (c.size >= c.flipEvery + c.dropEvery + 100 && (c.flipEvery || c.dropEvery)) {
        EXPECT_NE(Faulted(c.flipEvery, c.dropEvery, 8, clean, 333), bytes) << "other seed";
    }
}

// Covers no faults, a flip in every byte, drops alone, both kinds together, and a size that ends
// in a partial window.
INSTANTIATE_TEST_SUITE_P(Rates, LineFaultsTest,
                         ::testing::Values(FaultCase{0, 0, 5000}, FaultCase{100, 0, 5000}, FaultCase{1, 0, 64},
                                           FaultCase{0, 250, 5000}, FaultCase{300, 700, 20000},
                                           FaultCase{4096, 0, 10000}));

}  // namespace
