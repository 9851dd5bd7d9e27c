#pragma once
// A unit record's fields, listed once: the records file, the records server, CSV and JSON
// and the journal all walk this table for their column lists, placeholders, values and the
// reading back of a row, so that none of them numbers fields by hand.
//
// Adding a field takes one line in kRecordFields (at the end: CSV columns keep their places
// for the factory's own tools) plus one migration step: an ALTER TABLE at the end of the
// records file's steps (record_store.cpp), whose number is the field's `since`, and the same
// column in the server's schema (server_link_posix.cpp). Tests check both schemas against
// the table, and that every field comes back from the file, the server and the journal.
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "records/unit_record.h"

namespace records {

// Where a field is stored or sent other than as it is.
enum class FieldRole {
    Plain,
    RowId,        // the file's own row number: made by the file, never sent nor journalled
    UnitId,       // 32 hex digits; the store makes one for a unit without
    PortName,     // written as UnitRecord::PortName(); the journal keeps it as given
    Time,         // UTC ISO 8601: canonical in the file, a timestamptz on the server
    ConsoleText,  // a receiver's bytes: the file keeps the last kConsoleTextLimit of them, as UTF-8
};

// Where the field lives in a UnitRecord.
using FieldMember =
    std::variant<std::int64_t UnitRecord::*, std::string UnitRecord::*, int UnitRecord::*,
                 std::uint64_t UnitRecord::*, double UnitRecord::*, UnitKind UnitRecord::*, UnitResult UnitRecord::*>;

struct RecordField {
    // The name everywhere: the column in the file and on the server, the CSV column, the
    // JSON key and the journal's key.
    const char* name;
    FieldMember member;
    FieldRole role;
    const char* fileType;    // SQLite
    const char* serverType;  // PostgreSQL
    int since;               // the records file's schema step that brought the column
    // What a file of a schema before `since`, read as it is, gives for the column (what the
    // migration would, but for the unit id); nullptr for the columns of the first schema.
    const char* before;
};

// A file of the first schema named a port by its by-path name, else its device.
inline constexpr const char* kPortNameOfSchema1 = "CASE port_by_path WHEN '' THEN port_device ELSE port_by_path END";

// In the order of the CSV columns and JSON keys.
inline constexpr RecordField kRecordFields[] = {
    {"id", &UnitRecord::id, FieldRole::RowId, "INTEGER", nullptr, 1, nullptr},
    {"start_time", &UnitRecord::startTime, FieldRole::Time, "TEXT", "timestamptz", 1, nullptr},
    {"end_time", &UnitRecord::endTime, FieldRole::Time, "TEXT", "timestamptz", 1, nullptr},
    {"port_device", &UnitRecord::portDevice, FieldRole::Plain, "TEXT", "text", 1, nullptr},
    {"port_by_path", &UnitRecord::portByPath, FieldRole::Plain, "TEXT", "text", 1, nullptr},
    {"line_index", &UnitRecord::lineIndex, FieldRole::Plain, "INTEGER", "integer", 1, nullptr},
    {"kind", &UnitRecord::kind, FieldRole::Plain, "TEXT", "text", 1, nullptr},
    {"image_name", &UnitRecord::imageName, FieldRole::Plain, "TEXT", "text", 1, nullptr},
    {"image_size", &UnitRecord::imageSize, FieldRole::Plain, "INTEGER", "bigint", 1, nullptr},
    {"image_crc", &UnitRecord::imageCrc, FieldRole::Plain, "TEXT", "text", 1, nullptr},
    {"bytes_sent", &UnitRecord::bytesSent, FieldRole::Plain, "INTEGER", "bigint", 1, nullptr},
    {"average_speed", &UnitRecord::averageSpeed, FieldRole::Plain, "REAL", "double precision", 1, nullptr},
    {"block_retries", &UnitRecord::blockRetries, FieldRole::Plain, "INTEGER", "integer", 1, nullptr},
    {"result", &UnitRecord::result, FieldRole::Plain, "TEXT", "text", 1, nullptr},
    {"status_text", &UnitRecord::statusText, FieldRole::Plain, "TEXT", "text", 1, nullptr},
    {"console_text", &UnitRecord::consoleText, FieldRole::ConsoleText, "TEXT", "text", 1, nullptr},
    {"program_version", &UnitRecord::programVersion, FieldRole::Plain, "TEXT", "text", 1, nullptr},
    {"port_by_id", &UnitRecord::portById, FieldRole::Plain, "TEXT", "text", 2, "''"},
    {"port_name", &UnitRecord::portName, FieldRole::PortName, "TEXT", "text", 2, kPortNameOfSchema1},
    {"unit_id", &UnitRecord::unitId, FieldRole::UnitId, "TEXT", "text", 3, "''"},
    {"station", &UnitRecord::station, FieldRole::Plain, "TEXT", "text", 3, "''"},
    {"program_revision", &UnitRecord::programRevision, FieldRole::Plain, "TEXT", "text", 3, "''"},
    {"job_fingerprint", &UnitRecord::jobFingerprint, FieldRole::Plain, "TEXT", "text", 3, "''"},
};
inline constexpr size_t kRecordFieldCount = sizeof kRecordFields / sizeof kRecordFields[0];

// The fields every copy of a unit carries: all but the file's own row number.
inline constexpr bool IsSent(const RecordField& field) { return field.role != FieldRole::RowId; }

// The columns of the sent fields, for an INSERT: "start_time, end_time, ...".
std::string SentColumns();

// The field that lives in `member`.
const RecordField& FieldOf(FieldMember member);

// A field's value in one of four forms: a text (kinds and results by their names), a whole
// number, a size, or the speed.
using FieldValue = std::variant<std::string, std::int64_t, std::uint64_t, double>;
enum class FieldForm { Text, Whole, Size, Number };  // in FieldValue's order

FieldForm FormOf(const RecordField& field);

// The value as the record gives it out: the port name as PortName().
FieldValue ValueOf(const RecordField& field, const UnitRecord& record);
// The value as it is in the record, the port name as given.
FieldValue GivenValueOf(const RecordField& field, const UnitRecord& record);

// Sets the field from a value of its form; a value of another form sets nothing. False
// when the field does not take the value: another form, or a kind or result name it does
// not know (which sets an upgrade or a failure).
bool SetValue(const RecordField& field, UnitRecord& record, const FieldValue& value);

}  // namespace records
