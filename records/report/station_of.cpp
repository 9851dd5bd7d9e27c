#include "records/report/station_of.h"

namespace records {

// The records file holds one station's units and does not name it yet.
std::string StationOf(const UnitRecord&) { return {}; }

}  // namespace records
