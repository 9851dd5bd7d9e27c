#pragma once
// The timing every Comm keeps (serial/comm.h): the serial ports of both systems and the
// simulator's in-memory port alike.
#include <chrono>

namespace VelmarToolSet {

// A read makes up to three attempts; each waits up to 100 ms for what has not come yet.
inline constexpr int kReadAttempts = 3;
inline constexpr std::chrono::milliseconds kReadAttemptTime{100};
// The link is dead after more consecutive short reads than this.
inline constexpr int kLinkDeadAfter = 20;
// A write waits for room at most this long at a time, asking the stop check in between.
inline constexpr std::chrono::milliseconds kWritePieceWait{100};

}  // namespace VelmarToolSet
