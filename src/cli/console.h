#pragma once
// Standard output and the terminal it may go to: the platform's part of what the
// command-line tool prints.
#include <cstddef>
#include <string>

namespace cli {

// Readies the terminal for the program's UTF-8 text. Windows: the console's output code
// page becomes UTF-8, and comes back at exit. Nothing to do on Linux.
void PrepareConsole();

// Whether standard output goes to a terminal (Windows: a console), not to a file or pipe.
bool StandardOutputIsTerminal();

// Whether the live table can be drawn on standard output: a terminal that follows its
// control sequences. Windows: a console whose virtual terminal processing could be turned
// on (older consoles have none; then the run prints plain lines).
bool StandardOutputTakesControlSequences();

// Writes some of `bytes` to standard output: how many went out, or 0 with `error` set to
// the system's reason.
size_t WriteStandardOutput(const char* bytes, size_t count, std::string& error);

}  // namespace cli
