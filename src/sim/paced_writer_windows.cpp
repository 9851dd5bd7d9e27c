#include "sim/paced_writer.h"

namespace VelmarToolSet {

// Waits end on the system's timer tick: a paced step of a millisecond or two comes back
// up to 15.6 ms late, and that lag must be caught up, not taken for an idle line.
std::chrono::microseconds SchedulerOversleep() { return std::chrono::microseconds(16000); }

}  // namespace VelmarToolSet
