#pragma once
// Records as text: an aligned table for people, CSV (RFC 4180) and JSON for the
// factory's own systems, and the yield table.
#include <ostream>
#include <string>
#include <vector>

#include "records/port_yield.h"
#include "records/unit_record.h"

namespace records {

enum class RecordFormat { Table, Csv, Json };

// The table leaves out the console text; CSV and JSON carry every field. CSV has a
// header row and CRLF line ends. JSON is one array with one object per line, so that a
// line-oriented tool can also take it apart.
void WriteRecords(std::ostream& out, const std::vector<UnitRecord>& records, RecordFormat format);

// One CSV text field: quoted (quotes doubled) when it holds a comma, a quote, CR or LF; bytes
// that are not UTF-8 become U+FFFD, as in JSON. A field that starts with =, +, -, @, a tab or
// CR, which a spreadsheet would run as a formula, gets a leading apostrophe and quotes.
// Numbers are written as they are.
std::string CsvField(const std::string& text);

// A JSON string literal. Control characters are escaped; bytes that are not UTF-8 (a
// receiver's console may send any) become U+FFFD.
std::string JsonString(const std::string& text);

// The yield table, then one FailuresInARowWarning line per port that keeps failing; CSV
// and JSON carry the same figures, a port that keeps failing as failures_in_a_row.
void WriteYield(std::ostream& out, const std::vector<PortYield>& ports, int lastUnits,
                RecordFormat format = RecordFormat::Table);

}  // namespace records
