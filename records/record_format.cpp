#include "records/record_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "records/utf8_text.h"

namespace records {

namespace {

// JSON has no way to write infinity or NaN, so such a value becomes 0.0. The text goes out
// unquoted.
std::string Number(double value) {
    char text[48];
    std::snprintf(text, sizeof text, "%.1f", std::isfinite(value) ? value : 0.0);
    return text;
}

std::string Percent(double value) {
    char text[16];
    std::snprintf(text, sizeof text, "%.1f%%", value);
    return text;
}

// Field names of CSV columns and JSON keys, in order.
const char* const kFields[] = {"id",          "start_time",  "end_time",      "port_device",   "port_by_path",
                               "line_index",  "kind",        "image_name",    "image_size",    "image_crc",
                               "bytes_sent",  "average_speed", "block_retries", "result",      "status_text",
                               "console_text", "program_version"};
constexpr size_t kFieldCount = sizeof kFields / sizeof kFields[0];

struct Field {
    std::string text;
    bool number;
};

std::vector<Field> FieldsOf(const UnitRecord& r) {
    return {{std::to_string(r.id), true},
            {r.startTime, false},
            {r.endTime, false},
            {r.portDevice, false},
            {r.portByPath, false},
            {std::to_string(r.lineIndex), true},
            {KindName(r.kind), false},
            {r.imageName, false},
            {std::to_string(r.imageSize), true},
            {r.imageCrc, false},
            {std::to_string(r.bytesSent), true},
            {Number(r.averageSpeed), true},
            {std::to_string(r.blockRetries), true},
            {ResultName(r.result), false},
            {r.statusText, false},
            {r.consoleText, false},
            {r.programVersion, false}};
}

// A table cell: one line of UTF-8, control characters as spaces.
std::string Cell(const std::string& text) {
    // Repairing comes first, so that the widths are counted on valid text. The bytes of a
    // multi-byte character are 0x80 or more and pass the loop below untouched.
    std::string cell = ValidUtf8(text);
    for (char& c : cell)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return cell;
}

// Characters, not bytes: "é" takes two bytes but one column, and padding by bytes would shift the
// cells after it.
size_t Width(const std::string& text) { return Utf8CharacterCount(text); }

// Columns padded to their widest cell; the last column is not padded.
void WriteAligned(std::ostream& out, const std::vector<std::vector<std::string>>& rows) {
    std::vector<size_t> widths;
    for (const auto& row : rows) {
        // The larger size is taken so that a short row does not drop widths already found; new
        // columns start at 0.
        widths.resize(std::max(widths.size(), row.size()));
        for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], Width(row[i]));
    }
    for (const auto& row : rows) {
        std::string line;
        for (size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            // A cell of 4 in a column 7 wide gets 5 spaces: 3 to fill it and 2 as the gap. The
            // first pass measured these same cells, so the unsigned subtraction cannot wrap.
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
    rows.push_back({"END (UTC)", "PORT", "LINE", "KIND", "RESULT", "IMAGE", "SIZE", "CRC", "SENT", "B/S", "RETRIES",
                    "STATUS"});
    for (const UnitRecord& r : records)
        rows.push_back({r.endTime, Cell(r.PortName()), std::to_string(r.lineIndex), KindName(r.kind),
                        ResultName(r.result), Cell(r.imageName), std::to_string(r.imageSize), Cell(r.imageCrc),
                        std::to_string(r.bytesSent),
                        std::to_string(std::llround(std::isfinite(r.averageSpeed) ? r.averageSpeed : 0)),
                        std::to_string(r.blockRetries), Cell(r.statusText)});
    WriteAligned(out, rows);
}

void WriteCsv(std::ostream& out, const std::vector<UnitRecord>& records) {
    for (size_t i = 0; i < kFieldCount; ++i) out << (i ? "," : "") << kFields[i];
    out << "\r\n";
    for (const UnitRecord& r : records) {
        const auto fields = FieldsOf(r);
        for (size_t i = 0; i < fields.size(); ++i) out << (i ? "," : "") << CsvField(fields[i].text);
        out << "\r\n";
    }
}

void WriteJson(std::ostream& out, const std::vector<UnitRecord>& records) {
    out << "[";
    for (size_t n = 0; n < records.size(); ++n) {
        const auto fields = FieldsOf(records[n]);
        out << (n ? ",\n" : "\n") << "{";
        for (size_t i = 0; i < fields.size(); ++i)
            out << (i ? ", " : "") << '"' << kFields[i] << "\": "
                << (fields[i].number ? fields[i].text : JsonString(fields[i].text));
        out << "}";
    }
    out << "\n]\n";
}

}  // namespace

void WriteRecords(std::ostream& out, const std::vector<UnitRecord>& records, RecordFormat format) {
    switch (format) {
    case RecordFormat::Table: WriteTable(out, records); break;
    case RecordFormat::Csv: WriteCsv(out, records); break;
    case RecordFormat::Json: WriteJson(out, records); break;
    }
}

std::string CsvField(const std::string& text) {
    const std::string valid = ValidUtf8(text);
    // A quote alone is reason enough to quote: 5" disk becomes "5"" disk", while plain text stays
    // as it is.
    if (valid.find_first_of(",\"\r\n") == std::string::npos) return valid;
    std::string quoted = "\"";
    for (char c : valid) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    // The loop has no step of its own: each branch must move i past what it wrote, or the loop
    // would not end. A continue inside the switch goes on with this loop.
    for (size_t i = 0; i < text.size();) {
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
        // A length of 0 marks a byte that starts no valid sequence. That one byte is replaced and
        // reading resumes at the next, so a good character right after it survives.
        const size_t length = Utf8SequenceLength(text, i);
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

void WriteYield(std::ostream& out, const std::vector<PortYield>& ports, int lastUnits) {
    if (ports.empty()) {
        out << "No records\n";
        return;
    }
    const std::string recent = "YIELD LAST " + std::to_string(lastUnits);
    std::vector<std::vector<std::string>> rows;
    rows.push_back({"PORT", "UNITS", "FAILURES", recent, "YIELD ALL"});
    for (const PortYield& port : ports)
        rows.push_back({Cell(port.port), std::to_string(port.units), std::to_string(port.failures),
                        Percent(port.RecentYield()) + " (" + std::to_string(port.recentUnits - port.recentFailures) +
                            "/" + std::to_string(port.recentUnits) + ")",
                        Percent(port.Yield())});
    WriteAligned(out, rows);
    for (const PortYield& port : ports)
        if (port.failingInARow) out << FailuresInARowWarning(port.port) << "\n";
}

}  // namespace records
