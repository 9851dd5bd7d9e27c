#pragma once
// The read-back worker: the PC plays the loading side and copies a receiver's program
// data or factory default data into a job's buffer.
#include <memory>

#include "protocol/read_back_job.h"

namespace VelmarToolSet {

// The thread function that UpgradeLine::StartRead starts on an idle line. It takes the
// line's parked port and marks the line idle (SetIdle(true)) as its last use of the line.
// It uses the line by reference (the line joins its worker when destroyed) and keeps no
// shared pointer to it, so the line is never destroyed on its own worker thread.
void ReadBackWorkerEntry(int lineIndex, std::shared_ptr<ReadBackJob> job);

}  // namespace VelmarToolSet
