#pragma once
// The report page's style sheet, written inline so the page needs no other file.

namespace records {

const char* ReportStyle();

}  // namespace records
