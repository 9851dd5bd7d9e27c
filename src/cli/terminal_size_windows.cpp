#include <windows.h>

#include "cli/terminal_size.h"

namespace cli {

// The console window's visible part, not its buffer, which is usually far taller.
bool AskTerminalSize(TerminalSize& size) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return false;
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    const int lines = info.srWindow.Bottom - info.srWindow.Top + 1;
    if (columns <= 0 || lines <= 0) return false;
    size.columns = static_cast<size_t>(columns);
    size.lines = static_cast<size_t>(lines);
    return true;
}

}  // namespace cli
