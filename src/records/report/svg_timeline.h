#pragma once
// Units over time: a column per hour (or longer span), good, failed and stopped units
// stacked.
#include <cstdint>
#include <ostream>
#include <string>

#include "records/report/report_data.h"

namespace records {

// "hour", "6 hours", "day", "7 days": what one column of the timeline covers.
std::string SpanName(std::int64_t seconds);

void WriteTimeline(std::ostream& out, const Timeline& timeline);

}  // namespace records
