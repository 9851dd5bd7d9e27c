#include <cstdlib>

#include "cli/console.h"
#include "platform/windows_text.h"

namespace cli {

namespace {

// What the console had before this program changed it; restored at exit, as the console
// window outlives the program.
UINT originalCodePage = 0;
DWORD originalOutputMode = 0;
bool outputModeChanged = false;

void RestoreConsole() {
    if (originalCodePage != 0) SetConsoleOutputCP(originalCodePage);
    if (outputModeChanged) SetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), originalOutputMode);
}

void RestoreConsoleAtExit() {
    static const bool registered = std::atexit(RestoreConsole) == 0;
    (void)registered;
}

}  // namespace

void PrepareConsole() {
    const UINT codePage = GetConsoleOutputCP();
    if (codePage == 0 || codePage == CP_UTF8) return;  // no console, or already UTF-8
    if (!SetConsoleOutputCP(CP_UTF8)) return;
    originalCodePage = codePage;
    RestoreConsoleAtExit();
}

bool StandardOutputIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

bool StandardOutputTakesControlSequences() {
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(output, &mode)) return false;
    if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return true;
    if (!SetConsoleMode(output, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) return false;
    if (!outputModeChanged) {
        originalOutputMode = mode;
        outputModeChanged = true;
        RestoreConsoleAtExit();
    }
    return true;
}

size_t WriteStandardOutput(const char* bytes, size_t count, std::string& error) {
    DWORD written = 0;
    const DWORD chunk = count > (1u << 30) ? (1u << 30) : static_cast<DWORD>(count);
    if (!WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes, chunk, &written, nullptr)) {
        error = platform::SystemErrorText(GetLastError());
        return 0;
    }
    if (written == 0) error = platform::SystemErrorText(ERROR_WRITE_FAULT);
    return written;
}

}  // namespace cli
