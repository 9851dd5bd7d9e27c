// Records as CSV, JSON and tables: escaping that the factory's own parsers can rely on.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/record_format.h"
#include "records/yield_tracker.h"

namespace {

using records::RecordFormat;
using records::UnitRecord;

// One text with the CSV field and the JSON literal it must become. The texts are std::string, not
// const char*, because the ControlBytes row holds a zero byte that would end a C string; that row
// gives its length, 5, by hand.
struct EscapeCase {
    const char* what;
    std::string text;
    std::string csv;
    std::string json;
};

TEST(RecordText, CsvAndJsonEscaping) {
    // Each byte of broken UTF-8 costs one U+FFFD, so the five bytes C0 AF ED A0 80 give five of
    // them. Literals such as "a\xFF" "b" are split because a hex escape swallows the hex digits
    // after it, and b is one. A formula's apostrophe goes inside quotes that are added even when
    // nothing else in the text needs them.
    const EscapeCase cases[] = {
        {"Plain", "main.pck", "main.pck", "\"main.pck\""},
        {"Empty", "", "", "\"\""},
        {"Comma", "a,b", "\"a,b\"", "\"a,b\""},
        {"Quotes", "say \"hi\"", "\"say \"\"hi\"\"\"", "\"say \\\"hi\\\"\""},
        {"LineEnds", "one\r\ntwo\n", "\"one\r\ntwo\n\"", "\"one\\r\\ntwo\\n\""},
        {"BackslashAndTab", "C:\\x\ty", "C:\\x\ty", "\"C:\\\\x\\ty\""},
        {"ControlBytes", std::string("a\0b\x1b\x7f", 5), std::string("a\0b\x1b\x7f", 5),
         "\"a\\u0000b\\u001b\\u007f\""},
        {"Utf8Kept", "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x93\xA1", "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x93\xA1",
         "\"caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x93\xA1\""},
        {"BrokenUtf8Replaced", "a\xFF" "b\xC3", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD", "\"a\\ufffdb\\ufffd\""},
        {"OverlongAndSurrogateReplaced", "\xC0\xAF\xED\xA0\x80",
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
         "\"\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd\""},
        {"BrokenUtf8InQuotedField", "a,\xFF", "\"a,\xEF\xBF\xBD\"", "\"a,\\ufffd\""},
        // A cell a spreadsheet would run as a formula is made text by a leading apostrophe.
        {"FormulaEquals", "=1+1", "\"'=1+1\"", "\"=1+1\""},
        {"FormulaPlus", "+33 1 23", "\"'+33 1 23\"", "\"+33 1 23\""},
        {"FormulaMinus", "-2+3", "\"'-2+3\"", "\"-2+3\""},
        {"FormulaAt", "@SUM(A1:A9)", "\"'@SUM(A1:A9)\"", "\"@SUM(A1:A9)\""},
        {"FormulaAfterTab", "\t=cmd|'/c calc'!A1", "\"'\t=cmd|'/c calc'!A1\"", "\"\\t=cmd|'/c calc'!A1\""},
        {"FormulaAfterCr", "\r=1", "\"'\r=1\"", "\"\\r=1\""},
        {"FormulaWithQuotes", "=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\"", "\"=HYPERLINK(\\\"x\\\")\""},
        {"FormulaCharacterLaterIsPlain", "a=1-2", "a=1-2", "\"a=1-2\""},
        {"SpaceBeforeFormulaIsPlain", " =1", " =1", "\" =1\""},
    };
    // EXPECT lets the remaining cases run after a mismatch, and the case's name tells which row it
    // was.
    for (const EscapeCase& c : cases) {
        EXPECT_EQ(records::CsvField(c.text), c.csv) << c.what;
        EXPECT_EQ(records::JsonString(c.text), c.json) << c.what;
    }
}

// A unit whose texts need escaping: a comma in the image name, a line end and quotes in the
// console text. The kind, block retries, port by id and port name are left unset, so the expected
// outputs below also pin what is written for those.
UnitRecord Sample() {
    UnitRecord r;
    r.id = 7;
    r.portDevice = "/dev/ttyUSB0";
    r.portByPath = "usb-port-a";
    r.lineIndex = 2;
    r.startTime = "2026-12-15T08:00:00Z";
    r.endTime = "2026-12-15T08:02:00Z";
    r.imageName = "a,b.pck";
    r.imageSize = 1024;
    r.imageCrc = "DEADBEEF";
    r.bytesSent = 1024;
    r.averageSpeed = 10.3;
    r.result = records::UnitResult::TimedOut;
    r.statusText = "timed out";
    r.consoleText = "line 1\nline \"2\"";
    r.programVersion = "1.0.0";
    r.unitId = "0123456789abcdef0123456789abcdef";
    r.station = "bench-2";
    r.programRevision = "1a2b3c4";
    r.jobFingerprint = "ff";
    return r;
}

std::string Written(const std::vector<UnitRecord>& units, RecordFormat format) {
    std::ostringstream out;
    records::WriteRecords(out, units, format);
    return out.str();
}

TEST(RecordText, CsvHasAHeaderRowAndOneRowPerUnit) {
    // Rows end in CRLF while the line end inside the console text stays a bare LF within its
    // quotes. The port_name column shows the by-path name, as the sample sets no port name of its
    // own; port_by_id stays empty.
    EXPECT_EQ(Written({Sample()}, RecordFormat::Csv),
              "id,start_time,end_time,port_device,port_by_path,line_index,kind,image_name,image_size,image_crc,"
              "bytes_sent,average_speed,block_retries,result,status_text,console_text,program_version,port_by_id,"
              "port_name,unit_id,station,program_revision,job_fingerprint\r\n"
              "7,2026-12-15T08:00:00Z,2026-12-15T08:02:00Z,/dev/ttyUSB0,usb-port-a,2,upgrade,\"a,b.pck\",1024,"
              "DEADBEEF,1024,10.3,0,timed out,timed out,\"line 1\nline \"\"2\"\"\",1.0.0,,usb-port-a,"
              "0123456789abcdef0123456789abcdef,bench-2,1a2b3c4,ff\r\n");
}

// Text fields that look like formulas are made text; the numbers beside them stay numbers.
TEST(RecordText, CsvKeepsFormulasOutOfSpreadsheets) {
    UnitRecord unit = Sample();
    unit.statusText = "=2+5";
    unit.consoleText = "@echo";
    unit.imageName = "-x.pck";
    unit.station = "+bench";
    // Starts with a minus like a formula, but as a number it must come out as -1.5 with neither
    // apostrophe nor quotes.
    unit.averageSpeed = -1.5;
    const std::string csv = Written({unit}, RecordFormat::Csv);
    const std::string row = csv.substr(csv.find("\r\n") + 2);
    EXPECT_EQ(row,
              "7,2026-12-15T08:00:00Z,2026-12-15T08:02:00Z,/dev/ttyUSB0,usb-port-a,2,upgrade,\"'-x.pck\",1024,"
              "DEADBEEF,1024,-1.5,0,timed out,\"'=2+5\",\"'@echo\",1.0.0,,usb-port-a,"
              "0123456789abcdef0123456789abcdef,\"'+bench\",1a2b3c4,ff\r\n");
}

TEST(RecordText, JsonIsAnArrayWithOneObjectPerLine) {
    UnitRecord second = Sample();
    second.id = 8;
    const std::string json = Written({Sample(), second}, RecordFormat::Json);
    // The object without its opening brace and id, the one part in which the two units differ, so
    // the same text serves for both.
    const std::string object =
        "\"start_time\": \"2026-12-15T08:00:00Z\", \"end_time\": \"2026-12-15T08:02:00Z\", "
        "\"port_device\": \"/dev/ttyUSB0\", \"port_by_path\": \"usb-port-a\", \"line_index\": 2, "
        "\"kind\": \"upgrade\", \"image_name\": \"a,b.pck\", \"image_size\": 1024, \"image_crc\": \"DEADBEEF\", "
        "\"bytes_sent\": 1024, \"average_speed\": 10.3, \"block_retries\": 0, \"result\": \"timed out\", "
        "\"status_text\": \"timed out\", \"console_text\": \"line 1\\nline \\\"2\\\"\", "
        "\"program_version\": \"1.0.0\", \"port_by_id\": \"\", \"port_name\": \"usb-port-a\", "
        "\"unit_id\": \"0123456789abcdef0123456789abcdef\", \"station\": \"bench-2\", "
        "\"program_revision\": \"1a2b3c4\", \"job_fingerprint\": \"ff\"}";
    // The comma follows the first object and not the last, since JSON allows no trailing comma.
    EXPECT_EQ(json, "[\n{\"id\": 7, " + object + ",\n{\"id\": 8, " + object + "\n]\n");
    // No units still make an array that a parser can read, not an empty output.
    EXPECT_EQ(Written({}, RecordFormat::Json), "[\n]\n");
}

TEST(RecordText, TableColumnsLineUp) {
    UnitRecord other = Sample();
    // Without a by-path name the PORT cell must still show something: the loop below fails if the
    // cell starts with a space.
    other.portByPath = "";
    other.portDevice = "/dev/ttyS10";
    // A line end in a status would split the row in two; it has to become a space, which keeps the
    // table at a heading and two rows.
    other.statusText = "two\nlines";
    other.result = records::UnitResult::Ok;
    std::istringstream table(Written({Sample(), other}, RecordFormat::Table));
    std::vector<std::string> lines;
    for (std::string line; std::getline(table, line);) lines.push_back(line);
    // Stops the test here, because the checks below index these lines.
    ASSERT_EQ(lines.size(), 3u);
    // Every column starts at the same place on every line.
    for (const char* heading : {"STATION", "PORT", "RESULT", "IMAGE", "STATUS"}) {
        const size_t column = lines[0].find(heading);
        ASSERT_NE(column, std::string::npos) << heading;
        for (size_t i = 1; i < lines.size(); ++i) {
            EXPECT_NE(lines[i][column], ' ') << heading << " in line " << i;
            // The gap before the column: a longer cell to the left that pushed its neighbour along
            // would put a letter here. This reads column - 1, so a heading in this list must not
            // be the table's first column.
            EXPECT_EQ(lines[i][column - 1], ' ') << heading << " in line " << i;
        }
    }
    EXPECT_NE(lines[2].find("two lines"), std::string::npos);
    EXPECT_EQ(Written({}, RecordFormat::Table), "No records\n");
}

TEST(RecordText, YieldTableThenWarnings) {
    // The numbers are units, failures, then units and failures among the latest ones. For the
    // first port that gives (4 - 1) / 4 = 75.0% over all and (2 - 0) / 2 = 100.0% for the latest;
    // the closing flag asks for the warning line under the table.
    records::PortYield good{"usb-port-a", 4, 1, 2, 0, false};
    records::PortYield bad{"/dev/ttyS0", 3, 3, 3, 3, true};
    std::ostringstream out;
    // The 2 goes into the column heading alone; the counts in brackets come from the PortYield,
    // which is why the second port shows 0/3 under LAST 2.
    records::WriteYield(out, {good, bad}, 2);
    EXPECT_EQ(out.str(),
              "PORT        UNITS  FAILURES  YIELD LAST 2  YIELD ALL\n"
              "usb-port-a  4      1         100.0% (2/2)  75.0%\n"
              "/dev/ttyS0  3      3         0.0% (0/3)    0.0%\n"
              "/dev/ttyS0: 3 failures in a row \xE2\x80\x94 check the cable\n");
}

// A port whose units were all stopped has no yield: "-", not a 0.0% that reads as all failed.
TEST(RecordText, YieldOfOnlyStoppedUnitsIsNone) {
    records::PortYield stoppedOnly{"/dev/ttyUSB1", 0, 0, 0, 0, false};
    std::ostringstream out;
    records::WriteYield(out, {stoppedOnly}, 50);
    EXPECT_EQ(out.str(),
              "PORT          UNITS  FAILURES  YIELD LAST 50  YIELD ALL\n"
              "/dev/ttyUSB1  0      0         - (0/0)        -\n");
    // The one-line description must keep to the same rule as the table.
    EXPECT_EQ(records::DescribeYield(stoppedOnly).find("0.0"), std::string::npos);
}

}  // namespace
