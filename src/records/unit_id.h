#pragma once
// The id a unit gets when it starts: 128 bits from the system's random source as 32
// lower-case hex digits, so that units of every station on a line never share one.
#include <string>

namespace records {

std::string NewUnitId();

}  // namespace records
