#pragma once
// The speed distribution: a column per speed bin, its height the units whose average
// speed fell in it.
#include <ostream>

#include "records/report/report_data.h"

namespace records {

void WriteSpeedHistogram(std::ostream& out, const SpeedHistogram& histogram);

}  // namespace records
