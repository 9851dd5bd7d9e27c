/*
 * Rounds a rough step up to 1, 2, 5 or 10 times a power of ten, for the value axes and the speed
 * bins.
 */
#include "records/report/nice_step.h"

#include <cmath>
#include <initializer_list>

namespace records {

double NiceStep(double range, size_t maxSteps) {
    // Written as !(range > 0) so that a NaN range ends here too, before the logarithm.
    if (!(range > 0) || !std::isfinite(range) || maxSteps == 0) return 1;
    const double rough = range / static_cast<double>(maxSteps);
    // A range of 37 in 5 steps: rough is 7.4 and power 1, so 1, 2 and 5 fall short and the step is
    // 10.
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (double factor : {1.0, 2.0, 5.0, 10.0})
        if (factor * power >= rough) return factor * power;
    return 10 * power;
}

}  // namespace records
