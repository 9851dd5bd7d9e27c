#pragma once
// Where the records report may be written. Writing the page over a records file would
// lose every unit in it, so the records file the report is made from (by any path or
// link to it, its SQLite companions and the journal of units waiting beside it) and any
// other SQLite file are refused.
#include <string>

namespace records {

// Why the page must not go to `output`, "" when nothing stands against it. `recordsFile`
// is the file the report reads ("" when it reads a server).
std::string ReportOutputProblem(const std::string& output, const std::string& recordsFile);

}  // namespace records
