#pragma once
// A unit record whose every field holds a value of its own, so that a field read back
// into another's place, or not read back at all, shows.
#include <string>

#include "records/record_fields.h"

namespace sl_test {

records::UnitRecord DistinctRecord();

// The fields of `got` that differ from `expected`'s (all but the file's row number), one
// line each: "name: got ..., expected ...". Empty when all are the same.
std::string DifferentFields(const records::UnitRecord& got, const records::UnitRecord& expected);

}  // namespace sl_test
