#pragma once
// The read-back worker: the PC plays the loading side and copies a receiver's program
// data or factory default data into a job's buffer.
#include <chrono>
#include <functional>
#include <memory>

#include "protocol/event_codes.h"
#include "protocol/read_back_job.h"

namespace VelmarToolSet {

class Comm;
class UpgradeLine;

// The thread function that UpgradeLine::StartRead starts on an idle line. It takes the
// line's parked port and marks the line idle (SetIdle(true)) as its last use of the line.
// It uses the line by reference (the line joins its worker when destroyed) and keeps no
// shared pointer to it, so the line is never destroyed on its own worker thread.
void ReadBackWorkerEntry(int lineIndex, std::shared_ptr<ReadBackJob> job);

// The clock that the read-back's time-outs are measured on; empty: the steady clock. A
// caller that plays the receiver itself (a fuzzer) passes its own, so that a time-out
// passes as soon as its receiver has nothing more to say, and every run repeats exactly.
using ReadBackClock = std::function<std::chrono::steady_clock::time_point()>;

// One read-back on `port` at `baudRate`, on the calling thread: what the worker does between
// taking the line's port and giving the line back. Opens and closes the port; leaves the
// line's worker state alone.
void RunReadBack(UpgradeLine& line, Comm& port, ReadBackJob& job, NotificationCallback callback, int baudRate,
                 ReadBackClock clock = {});

}  // namespace VelmarToolSet
