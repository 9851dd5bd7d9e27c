#pragma once
// Round steps for axes and bins: 1, 2 or 5 times a power of ten.
#include <cstddef>

namespace records {

// The smallest round step that covers `range` in at most `maxSteps` steps; 1 for a range
// that is not positive (or not a number).
double NiceStep(double range, size_t maxSteps);

}  // namespace records
