#pragma once
// The most common failure texts as an HTML table: rank, text, units, share of all failures.
#include <ostream>
#include <vector>

#include "records/report/report_data.h"

namespace records {

void WriteFailureTable(std::ostream& out, const std::vector<FailureCount>& failures, int allFailures);

}  // namespace records
