/*
 * Asks the terminal driver through ioctl; a window reported as 0 wide or high counts as no answer
 * and leaves `size` untouched.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include "cli/terminal_size.h"

namespace cli {

bool AskTerminalSize(TerminalSize& size) {
    winsize window{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &window) != 0 || window.ws_col == 0 || window.ws_row == 0) return false;
    size.columns = window.ws_col;
    size.lines = window.ws_row;
    return true;
}

}  // namespace cli
