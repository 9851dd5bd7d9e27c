/*
 * Sets the lag that WireFree tolerates to 200 microseconds.
 */
#include "sim/paced_writer.h"

namespace VelmarToolSet {

std::chrono::microseconds SchedulerOversleep() { return std::chrono::microseconds(200); }

}  // namespace VelmarToolSet
