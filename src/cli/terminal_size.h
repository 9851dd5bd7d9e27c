#pragma once
// The size of the terminal the live table is drawn on.
#include <cstddef>

namespace cli {

struct TerminalSize {
    size_t columns = 80;
    size_t lines = 24;
};

// The size of the terminal that standard output goes to, asked anew on each call, so
// that a resized window gets a table that fits; else COLUMNS and LINES from the
// environment; else 80 x 24.
TerminalSize QueryTerminalSize();

// The platform's part: the size of standard output's terminal window; false when it is none.
bool AskTerminalSize(TerminalSize& size);

}  // namespace cli
