#pragma once
// Which station a record comes from. The one place that says so, so the report groups
// units by station the same way whichever store the records were read from.
#include <string>

#include "records/unit_record.h"

namespace records {

// The station's name as the record states it; "" for a record of this station (the
// records file of one station names none), which the report shows as the local station.
std::string StationOf(const UnitRecord& record);

}  // namespace records
