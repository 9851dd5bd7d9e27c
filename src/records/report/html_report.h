#pragma once
// The records report as one self-contained HTML page: inline CSS and SVG, no scripts,
// nothing fetched, UTF-8, every text from the records escaped.
#include <ostream>
#include <string>
#include <vector>

#include "records/report/report_data.h"
#include "records/unit_record.h"

namespace records {

// "No units": what the page says when no unit matched.
constexpr const char* kNoUnitsText = "No units";

void WriteHtmlReport(std::ostream& out, const ReportData& data);

// The page for `newestFirst` as RecordStore::Query gives it.
std::string HtmlReport(const std::vector<UnitRecord>& newestFirst, const ReportOptions& options);

}  // namespace records
