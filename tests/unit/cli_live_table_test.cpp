// The command-line tool's live table on terminals of every common size: no row wraps, the
// table never outgrows the screen, and each redraw goes back over exactly the lines it
// drew, so that redrawing leaves no copies of a row in the scrollback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/live_table.h"
#include "support/terminal_screen.h"

namespace {

using cli::LayOutTable;
using cli::RedrawText;
using cli::TableRow;
using cli::TerminalSize;

// Ports in every state a run shows, with the longest texts a row gets.
std::vector<TableRow> Ports(size_t count) {
    const char* const statuses[] = {"Transmitting data ", "PC is ready, please restart the STB", "Upgrade finished",
                                    "Programing flash ", "Upgrade Failure! caf\xC3\xA9 \xFF\x1b[2J bytes", ""};
    std::vector<TableRow> rows;
    for (size_t i = 0; i < count; ++i) {
        TableRow row;
        row.port = "COM" + std::to_string(i + 1);
        row.device = i % 2 == 0 ? "/dev/pts/" + std::to_string(i + 3) : "/dev/ttyUSB" + std::to_string(i);
        row.status = statuses[i % std::size(statuses)];
        row.progress = static_cast<unsigned>(i * 7 % 121);
        row.speed = i % 3 == 0 ? "" : "1023.9 KB/s  1:00:00";
        row.count = static_cast<int>(i * 13);
        row.changed = i * 37 % (count + 1);
        rows.push_back(row);
    }
    return rows;
}

// Terminal columns of a line: one per UTF-8 character.
size_t Columns(const std::string& line) {
    size_t columns = 0;
    for (char c : line)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++columns;
    return columns;
}

bool HasControlBytes(const std::string& line) {
    for (char c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    return false;
}

TEST(LiveTable, FitsTheTerminal) {
    for (size_t width : {40u, 80u, 120u, 200u}) {
        for (size_t ports : {1u, 8u, 300u}) {
            const TerminalSize size{width, 24};
            const std::vector<std::string> lines = LayOutTable(Ports(ports), size);
            const std::string what = std::to_string(ports) + " ports, " + std::to_string(width) + " columns";
            ASSERT_EQ(lines.size(), std::min<size_t>(ports, 23)) << what;
            for (const std::string& line : lines) {
                EXPECT_LT(Columns(line), width) << what << ": " << line;
                EXPECT_FALSE(HasControlBytes(line)) << what << ": " << line;
            }
            if (ports > 23) {
                EXPECT_EQ(lines[0].rfind("300 ports, 22 changed", 0), 0u) << what << ": " << lines[0];
            } else {
                // A transfer's status stays readable at every width.
                EXPECT_NE(lines[0].find("Transmitting data"), std::string::npos) << what << ": " << lines[0];
            }
        }
    }
}

struct ColumnsCase {
    size_t width;
    bool bar;
    bool speed;
    bool device;
};

TEST(LiveTable, DropsColumnsOnlyWhereTheyDoNotFit) {
    const ColumnsCase cases[] = {
        {200, true, true, true},
        {120, true, true, true},
        {80, false, true, true},
        {40, false, false, false},
    };
    std::vector<TableRow> rows = Ports(8);
    for (const ColumnsCase& c : cases) {
        const std::string line = LayOutTable(rows, {c.width, 24})[1];
        const std::string what = std::to_string(c.width) + " columns: " + line;
        EXPECT_EQ(line.find("[") != std::string::npos, c.bar) << what;
        EXPECT_EQ(line.find("KB/s") != std::string::npos, c.speed) << what;
        EXPECT_EQ(line.find("/dev/ttyUSB1") != std::string::npos, c.device) << what;
        EXPECT_EQ(line.rfind("COM2 ", 0), 0u) << what;
    }
}

TEST(LiveTable, MorePortsThanLinesShowsTheRowsChangedLast) {
    std::vector<TableRow> rows = Ports(300);
    for (TableRow& row : rows) row.changed = 1;
    rows[250].changed = 9;
    rows[5].changed = 8;
    rows[17].changed = 7;
    rows[100].changed = 6;
    const std::vector<std::string> lines = LayOutTable(rows, {80, 5});
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].rfind("300 ports, 3 changed last below; count ", 0), 0u) << lines[0];
    // The three changed last, in port order; port 101 changed before them.
    EXPECT_EQ(lines[1].rfind("COM6 ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("COM18 ", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3].rfind("COM251 ", 0), 0u) << lines[3];
}

TEST(LiveTable, SummaryCountsThePortsByStatus) {
    std::vector<TableRow> rows = Ports(300);
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i].status = i < 100 ? "Upgrade finished" : i % 2 == 0 ? "Transmitting data " : "PC is ready, please restart the STB";
    rows[299].status = "";
    const std::string summary = LayOutTable(rows, {200, 24})[0];
    EXPECT_NE(summary.find("; 100 Upgrade finished, 100 Transmitting data, 99 PC is ready, please restart the STB, "
                           "1 no status"),
              std::string::npos)
        << summary;
}

TEST(LiveTable, TinyTerminalsGetOneShortLine) {
    for (size_t width : {1u, 2u, 5u, 10u}) {
        const std::vector<std::string> lines = LayOutTable(Ports(8), {width, 1});
        ASSERT_EQ(lines.size(), 1u) << width;
        EXPECT_LE(Columns(lines[0]), std::max<size_t>(width - 1, 1)) << width;
    }
}

// Tables of changing sizes redrawn one after the other, as a terminal shows them: the
// screen ends with the last table alone, no row of an earlier one left above or below.
TEST(LiveTable, RedrawGoesBackOverExactlyTheLinesItDrew) {
    const std::vector<size_t> portCounts{8, 8, 3, 300, 1, 30, 8};
    for (size_t width : {40u, 80u, 120u, 200u}) {
        sl_test::TerminalScreen screen(width, 24);
        screen.Write("$ software-loader-cli upgrade\r\n");
        size_t drawn = 0;
        std::vector<std::string> last;
        for (size_t ports : portCounts) {
            last = LayOutTable(Ports(ports), {width, 24});
            screen.Write(RedrawText(drawn, last));
            drawn = last.size();
        }
        EXPECT_EQ(screen.Wraps(), 0u) << width;
        std::vector<std::string> expected{"$ software-loader-cli upgrade"};
        expected.insert(expected.end(), last.begin(), last.end());
        for (std::string& line : expected) line.erase(line.find_last_not_of(' ') + 1);
        std::vector<std::string> shown = screen.History();
        while (!shown.empty() && shown.back().empty()) shown.pop_back();
        EXPECT_EQ(shown, expected) << width;
    }
}

}  // namespace
