/*
 * Writes unit records and port yields to a stream as an aligned table, CSV or JSON. CSV and JSON
 * share one path: each record becomes a Row of texts marked as literal or not, and the writer for
 * the format escapes those that are not. Tables take a separate path, where cells are flattened to
 * one line and padded to a common width. Names and values meet by position only, so both have to
 * keep the same order.
 */
#include "records/record_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <type_traits>
#include <variant>

#include "platform/utf8_text.h"
#include "records/record_fields.h"

namespace records {

namespace {

std::string Number(double value) {
    char text[48];
    // JSON has no NaN or infinity, so such a value is written as 0.0.
    std::snprintf(text, sizeof text, "%.1f", std::isfinite(value) ? value : 0.0);
    return text;
}


// Paired by position with what YieldFieldsOf returns: a change to the order or number of entries
// in one must be made in the other.
const std::vector<const char*> kYieldFields = {"port",          "units",     "failures",  "last_units",
                                               "last_failures", "yield_last", "yield_all", "failures_in_a_row"};

struct Field {
    std::string text;
    bool literal;  // a JSON number or true/false, written as it is
};
using Row = std::vector<Field>;

Row FieldsOf(const UnitRecord& r) {
    Row row;
    // Walks the same table as FieldNames, which keeps each value under its own name. ValueOf gives
    // kinds and results as text, so they come out quoted in JSON, and the port name as the record
    // computes it.
    for (const RecordField& field : kRecordFields)
        row.push_back(std::visit(
            [](const auto& value) -> Field {
                using Value = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<Value, std::string>)
                    return {value, false};
                else if constexpr (std::is_same_v<Value, double>)
                    return {Number(value), true};
                else
                    return {std::to_string(value), true};
            },
            ValueOf(field, r)));
    return row;
}

std::vector<const char*> FieldNames() {
    std::vector<const char*> names;
    for (const RecordField& field : kRecordFields) names.push_back(field.name);
    return names;
}

Row YieldFieldsOf(const PortYield& y) {
    return {{y.port, false},
            {std::to_string(y.units), true},
            {std::to_string(y.failures), true},
            {std::to_string(y.recentUnits), true},
            {std::to_string(y.recentFailures), true},
            {Number(y.RecentYield()), true},
            {Number(y.Yield()), true},
            {y.failingInARow ? "true" : "false", true}};
}

// A table cell: one line of UTF-8, control characters as spaces.
std::string Cell(const std::string& text) {
    std::string cell = platform::ValidUtf8(text);
    // A line break in a status text would otherwise split the table row. Replacing single bytes
    // leaves longer UTF-8 characters whole, since their bytes are all 0x80 or above.
    for (char& c : cell)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return cell;
}

// Counts characters, not bytes: a two-byte letter would otherwise make its cell seem one column
// wider and shift what follows.
size_t Width(const std::string& text) { return platform::Utf8CharacterCount(text); }

// A CSV field in quotes, its quotes doubled.
std::string Quoted(const std::string& valid) {
    std::string quoted = "\"";
    for (char c : valid) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

// Columns padded to their widest cell; the last column is not padded.
void WriteAligned(std::ostream& out, const std::vector<std::vector<std::string>>& rows) {
    std::vector<size_t> widths;
    for (const auto& row : rows) {
        // Grows to the longest row so far and never shrinks; new columns start at width 0.
        widths.resize(std::max(widths.size(), row.size()));
        for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], Width(row[i]));
    }
    for (const auto& row : rows) {
        std::string line;
        for (size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            // Two spaces separate columns: in a column 7 wide, a cell of 4 gets 7 - 4 + 2 = 5
            // spaces. The subtraction cannot go below zero, because the first pass measured this
            // same cell.
            if (i + 1 < row.size()) line += std::string(widths[i] - Width(row[i]) + 2, ' ');
        }
        out << line << "\n";
    }
}

void WriteTable(std::ostream& out, const std::vector<UnitRecord>& records) {
    if (records.empty()) {
        out << "No records\n";
        return;
    }
    std::vector<std::vector<std::string>> rows;
    rows.push_back({"END (UTC)", "STATION", "PORT", "LINE", "KIND", "RESULT", "IMAGE", "SIZE", "CRC", "SENT", "B/S", "RETRIES",
                    "STATUS"});
    // Headings and cells match by position. The speed is rounded to a whole number, 11519.6 to
    // 11520, and a non-finite one becomes 0 first, as llround has no defined result for it.
    for (const UnitRecord& r : records)
        rows.push_back({r.endTime, Cell(r.station), Cell(r.PortName()), std::to_string(r.lineIndex), KindName(r.kind),
                        ResultName(r.result), Cell(r.imageName), std::to_string(r.imageSize), Cell(r.imageCrc),
                        std::to_string(r.bytesSent),
                        std::to_string(std::llround(std::isfinite(r.averageSpeed) ? r.averageSpeed : 0)),
                        std::to_string(r.blockRetries), Cell(r.statusText)});
    WriteAligned(out, rows);
}

void WriteCsv(std::ostream& out, const std::vector<const char*>& names, const std::vector<Row>& rows) {
    // The heading line is written even without rows, so an empty export still shows its columns.
    for (size_t i = 0; i < names.size(); ++i) out << (i ? "," : "") << names[i];
    out << "\r\n";
    for (const Row& fields : rows) {
        // Literals skip CsvField, so a negative number would not get the apostrophe meant for
        // texts that look like formulas.
        for (size_t i = 0; i < fields.size(); ++i)
            out << (i ? "," : "") << (fields[i].literal ? fields[i].text : CsvField(fields[i].text));
        out << "\r\n";
    }
}

void WriteJson(std::ostream& out, const std::vector<const char*>& names, const std::vector<Row>& rows) {
    out << "[";
    for (size_t n = 0; n < rows.size(); ++n) {
        const Row& fields = rows[n];
        // The comma goes before each object but the first, so none trails the last. With no rows
        // the output is an opening and a closing bracket, a valid empty array.
        out << (n ? ",\n" : "\n") << "{";
        for (size_t i = 0; i < fields.size(); ++i)
            out << (i ? ", " : "") << '"' << names[i] << "\": "
                << (fields[i].literal ? fields[i].text : JsonString(fields[i].text));
        out << "}";
    }
    out << "\n]\n";
}

// CSV or JSON.
void WriteRows(std::ostream& out, RecordFormat format, const std::vector<const char*>& names,
               const std::vector<Row>& rows) {
    if (format == RecordFormat::Csv)
        WriteCsv(out, names, rows);
    else
        WriteJson(out, names, rows);
}

}  // namespace

void WriteRecords(std::ostream& out, const std::vector<UnitRecord>& records, RecordFormat format) {
    if (format == RecordFormat::Table) {
        WriteTable(out, records);
        return;
    }
    std::vector<Row> rows;
    for (const UnitRecord& r : records) rows.push_back(FieldsOf(r));
    WriteRows(out, format, FieldNames(), rows);
}

std::string CsvField(const std::string& text) {
    // Repaired before the checks, so that they look at the text that is really written.
    std::string valid = platform::ValidUtf8(text);
    // A spreadsheet runs a cell that starts like a formula; a leading apostrophe makes it text.
    if (!valid.empty() && std::string("=+-@\t\r").find(valid[0]) != std::string::npos) {
        // The text =1+2 comes out as "'=1+2", quotes included. This case always quotes, which also
        // covers a leading tab or carriage return.
        valid.insert(0, 1, '\'');
        return Quoted(valid);
    }
    // Only a comma, a quote or a line break calls for quotes: a,b becomes "a,b", while ab stays
    // bare.
    if (valid.find_first_of(",\"\r\n") == std::string::npos) return valid;
    return Quoted(valid);
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        // Unsigned, because where char is signed a byte from 0x80 up would be negative and pass
        // for a control character below.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '"': out += "\\\""; ++i; continue;
        case '\\': out += "\\\\"; ++i; continue;
        case '\n': out += "\\n"; ++i; continue;
        case '\r': out += "\\r"; ++i; continue;
        case '\t': out += "\\t"; ++i; continue;
        default: break;
        }
        if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
            ++i;
            continue;
        }
        const size_t length = platform::Utf8SequenceLength(text, i);
        // A byte that starts no valid sequence becomes one replacement character, and reading
        // resumes at the next byte. Bad input thus costs only its own bytes, and the index moves
        // on in every branch.
        if (length == 0) {
            out += "\\ufffd";
            ++i;
        } else {
            out.append(text, i, length);
            i += length;
        }
    }
    return out + "\"";
}

void WriteYield(std::ostream& out, const std::vector<PortYield>& ports, int lastUnits, RecordFormat format) {
    // CSV and JSON return before the check for an empty list, so no ports gives headings or an
    // empty array there, not the sentence a table shows. The lastUnits value appears in the
    // table's heading only.
    if (format != RecordFormat::Table) {
        std::vector<Row> rows;
        for (const PortYield& port : ports) rows.push_back(YieldFieldsOf(port));
        WriteRows(out, format, kYieldFields, rows);
        return;
    }
    if (ports.empty()) {
        out << "No records\n";
        return;
    }
    const std::string recent = "YIELD LAST " + std::to_string(lastUnits);
    std::vector<std::vector<std::string>> rows;
    rows.push_back({"PORT", "UNITS", "FAILURES", recent, "YIELD ALL"});
    // The recent cell shows the share and the counts behind it: 50 units with 1 failure give
    // "98.0% (49/50)", and a port with only stopped units gives "- (0/0)".
    for (const PortYield& port : ports)
        rows.push_back({Cell(port.port), std::to_string(port.units), std::to_string(port.failures),
                        YieldText(port.recentUnits, port.recentFailures) + " (" +
                            std::to_string(port.recentUnits - port.recentFailures) + "/" +
                            std::to_string(port.recentUnits) + ")",
                        YieldText(port.units, port.failures)});
    WriteAligned(out, rows);
    // Warnings follow the whole table so that they do not disturb its columns; the other formats
    // carry the same flag as failures_in_a_row.
    for (const PortYield& port : ports)
        if (port.failingInARow) out << FailuresInARowWarning(port.port) << "\n";
}

}  // namespace records
