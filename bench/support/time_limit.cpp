/*
 * Turns a byte count into an ideal time and that into a whole-second limit, and reports overruns.
 */
#include "time_limit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace bench {

std::chrono::seconds TimeLimit(std::chrono::duration<double> ideal) {
    // An ideal of 3.01 s gives 30.1, rounded up to 31; the cast below would cut it to 30.
    const double seconds = std::max(30.0, std::ceil(10.0 * ideal.count()));
    return std::chrono::seconds(static_cast<long long>(seconds));
}

std::chrono::duration<double> FullSpeedIdeal(double bytes) {
    return std::chrono::duration<double>(bytes / (1024.0 * 1024.0));
}

void PrintDidNotFinish(const std::string& what, std::chrono::seconds limit) {
    std::printf("%s did not finish in %lld s\n", what.c_str(), static_cast<long long>(limit.count()));
    std::fflush(stdout);
}

}  // namespace bench
