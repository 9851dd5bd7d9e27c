/*
 * Finds how many columns and lines the output may use: the terminal itself is asked first, then
 * each dimension falls back to the environment on its own.
 */
#include "cli/terminal_size.h"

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
    // strtoul wraps "-5" to a huge value, so the upper bound refuses that as well.
    if (end == text || *end != '\0' || value == 0 || value > 100000) return fallback;
    return value;
}

}  // namespace

TerminalSize QueryTerminalSize() {
    TerminalSize size;
    if (AskTerminalSize(size)) return size;
    size.columns = FromEnvironment("COLUMNS", size.columns);
    size.lines = FromEnvironment("LINES", size.lines);
    return size;
}

}  // namespace cli
