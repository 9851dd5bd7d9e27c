/*
 * Refuses an output path where a report would overwrite the records file, one of the files SQLite
 * keeps beside it, or another SQLite database, told by its first bytes.
 */
#include "records/report/report_output.h"

#include "records/file_access.h"
#include "records/utf8_text.h"

namespace records {

namespace {

// The first 16 bytes of every SQLite database file.
const std::string kSqliteMagic("SQLite format 3\0", 16);

}  // namespace

// Returns "" when the output may be written. An empty recordsFile skips only the comparison of
// names; the content is still looked at.
std::string ReportOutputProblem(const std::string& output, const std::string& recordsFile) {
    const std::string refused = "--output " + VisibleText(output) + ": ";
    if (!recordsFile.empty())
        for (const char* companion : {"", "-wal", "-journal", "-shm"})
            if (SameFile(output, recordsFile + companion))
                return refused + "is the records file the report is made from; name another file";
    if (FileStart(output, kSqliteMagic.size()) == kSqliteMagic)
        return refused + "is a SQLite database (records?), which the report would replace; name another file";
    return "";
}

}  // namespace records
