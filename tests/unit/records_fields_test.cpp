// The table of a record's fields: every field in it comes back from the records file, the
// journal and CSV/JSON in its own place, so that a field added to the table alone reaches them all.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/record_fields.h"
#include "records/record_format.h"
#include "records/record_journal.h"
#include "records/record_store.h"
#include "support/distinct_record.h"
#include "support/temp_folder.h"

namespace {

using records::UnitRecord;

TEST(RecordFields, EveryFieldComesBackFromTheFileAndTheJournal) {
    const UnitRecord unit = sl_test::DistinctRecord();
    sl_test::TempFolder folder;
    records::RecordStore store(folder.PathOf("records.sqlite"), records::RecordStore::Access::ReadWrite);
    store.Add(unit);
    const std::vector<UnitRecord> stored = store.Query({});
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(sl_test::DifferentFields(stored[0], unit), "") << "through the file";

    const std::optional<UnitRecord> journalled = records::UnitOfJournalLine(records::JournalLine(unit));
    ASSERT_TRUE(journalled.has_value());
    EXPECT_EQ(sl_test::DifferentFields(*journalled, unit), "") << "through the journal";
}

TEST(RecordFields, CsvAndJsonNameEveryFieldInTheTablesOrder) {
    std::string header;
    for (const records::RecordField& field : records::kRecordFields)
        header += (header.empty() ? "" : ",") + std::string(field.name);
    std::ostringstream csv;
    records::WriteRecords(csv, {sl_test::DistinctRecord()}, records::RecordFormat::Csv);
    EXPECT_EQ(csv.str().substr(0, csv.str().find("\r\n")), header);

    std::ostringstream json;
    records::WriteRecords(json, {sl_test::DistinctRecord()}, records::RecordFormat::Json);
    size_t at = 0;
    for (const records::RecordField& field : records::kRecordFields) {
        at = json.str().find('"' + std::string(field.name) + "\": ", at);
        EXPECT_NE(at, std::string::npos) << field.name;
    }
}

}  // namespace
