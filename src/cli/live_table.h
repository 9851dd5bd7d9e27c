#pragma once
// The live table that software-loader-cli redraws in place on a terminal: one row per
// port, fitted to the terminal's size, so that no row wraps and the redraw never runs
// into the scrollback.
#include <cstdint>
#include <string>
#include <vector>

#include "cli/terminal_size.h"

namespace cli {

struct TableRow {
    std::string port;       // "COM1"
    std::string device;     // "/dev/pts/3"
    std::string status;
    unsigned progress = 0;  // 0..120
    std::string speed;      // "11.2 KB/s  0:42"; empty: none
    int count = 0;
    uint64_t changed = 0;   // when its status or count changed last: larger is later
};

// The table's lines for a terminal of `size`. No line reaches the terminal's last column
// (a line that filled it may wrap on some terminals) and there are at most
// size.lines - 1 of them, so the whole table stays on the screen and the cursor can go
// back to its first line. Where a row does not fit, the progress bar gets shorter, then
// the bar, the speed, the device names and the count go, and the status is cut with
// "...". With more ports than lines, a line that counts the ports by status comes first,
// then the rows that changed last, in port order.
std::vector<std::string> LayOutTable(const std::vector<TableRow>& rows, TerminalSize size);

// What replaces the `linesBefore` lines drawn last (the cursor stands on the line below
// them) with `lines`: back to their first line, each line cleared and written, and what
// is left of a longer old table cleared.
std::string RedrawText(size_t linesBefore, const std::vector<std::string>& lines);

}  // namespace cli
