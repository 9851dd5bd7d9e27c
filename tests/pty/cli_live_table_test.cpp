// software-loader-cli on a real terminal: the live table is redrawn in place whatever
// the terminal's size, so a port's row never piles up in the scrollback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/cli_terminal_runner.h"
#include "support/package_builder.h"
#include "support/temp_folder.h"
#include "support/terminal_screen.h"

namespace {

struct TerminalCase {
    const char* what;
    unsigned short columns;
    unsigned short lines;
    int ports;
};

TEST(CliLiveTable, RowsAreRedrawnInPlaceOnEveryTerminal) {
    sl_test::TempFolder folder;
    // 100 blocks: each port's status changes 200 times, and the table is drawn each time.
    const std::string package = folder.Write("app.pck", sl_test::MakePackage(2, std::string(204800, 'A')));
    const TerminalCase cases[] = {
        {"EightPortsOn80Columns", 80, 24, 8},
        {"TwoPortsOn40Columns", 40, 24, 2},
        {"MorePortsThanLines", 80, 12, 30},
    };
    for (const TerminalCase& c : cases) {
        const sl_test::CliResult run = sl_test::RunCliOnTerminal(
            {"upgrade", "--no-records", "--simulate", std::to_string(c.ports), package}, c.columns, c.lines);
        ASSERT_EQ(run.exitCode, 0) << c.what << "\n" << run.err;
        ASSERT_NE(run.out.find("\x1b[2K"), std::string::npos) << c.what << ": no live table";
        sl_test::TerminalScreen screen(c.columns, c.lines);
        screen.Write(run.out);
        // COM1's row: once in the table, once in the summary at the end; every redraw
        // that left a copy behind would add one.
        size_t copies = 0;
        std::string shown;
        for (const std::string& line : screen.History()) {
            if (line.find("COM1 (") != std::string::npos) ++copies;
            if (shown.size() < 4000) shown += line + "\n";
        }
        EXPECT_LE(copies, 2u) << c.what << "\n" << shown;
        EXPECT_GE(copies, 1u) << c.what << "\n" << shown;
    }
}

}  // namespace
