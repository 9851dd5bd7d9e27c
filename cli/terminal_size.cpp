#include "cli/terminal_size.h"

#include <sys/ioctl.h>

#include <cstdlib>
#include <string>

namespace cli {
namespace {

// A positive number from the environment variable, or `fallback`.
size_t FromEnvironment(const char* name, size_t fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr) return fallback;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    // "120" passes; "120x", "" and "0" fall back, and a number too big for strtoul comes back as
    // its maximum, which the upper limit refuses.
    if (end == text || *end != '\0' || value == 0 || value > 100000) return fallback;
    return value;
}

}  // namespace

TerminalSize QueryTerminalSize(int fd) {
    TerminalSize size;
    winsize window{};
    if (ioctl(fd, TIOCGWINSZ, &window) == 0 && window.ws_col > 0 && window.ws_row > 0) {
        size.columns = window.ws_col;
        size.lines = window.ws_row;
        return size;
    }
    size.columns = FromEnvironment("COLUMNS", size.columns);
    size.lines = FromEnvironment("LINES", size.lines);
    return size;
}

}  // namespace cli
