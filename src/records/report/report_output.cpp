/*
 * Checks the output path first against the records file and its companions, then by its first
 * bytes. The first match gives the refusal text, and the empty string means neither check matched.
 */
#include "records/report/report_output.h"

#include "platform/file_access.h"
#include "records/record_journal.h"
#include "platform/utf8_text.h"

namespace records {

namespace {

// The first 16 bytes of every SQLite database file.
const std::string kSqliteMagic("SQLite format 3\0", 16);

}  // namespace

std::string ReportOutputProblem(const std::string& output, const std::string& recordsFile) {
    const std::string refused = "--output " + platform::VisibleText(output) + ": ";
    // Skipped for a server's report: with an empty path the suffixes alone would be compared as
    // file names.
    if (!recordsFile.empty())
        for (const std::string& kept : {recordsFile, recordsFile + "-wal", recordsFile + "-journal",
                                        recordsFile + "-shm", JournalPathOf(recordsFile), SetAsidePathOf(recordsFile)})
            if (platform::SameFile(output, kept))
                return refused + "is the records file the report is made from; name another file";
    // Judged by content, so a database under another name is refused too, also when the report
    // reads a server.
    if (platform::FileStart(output, kSqliteMagic.size()) == kSqliteMagic)
        return refused + "is a SQLite database (records?), which the report would replace; name another file";
    return "";
}

}  // namespace records
