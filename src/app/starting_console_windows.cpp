#include "app/starting_console.h"

#include <windows.h>

#include <cstdio>
#include <iostream>

namespace {

// Whether the stream already leads somewhere: a console, a file or a pipe.
bool LeadsSomewhere(DWORD stream) {
    const HANDLE handle = GetStdHandle(stream);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

}  // namespace

void ReachStartingConsole() {
    const bool output = LeadsSomewhere(STD_OUTPUT_HANDLE);
    const bool error = LeadsSomewhere(STD_ERROR_HANDLE);
    if (output && error) return;
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;  // started from Explorer: nowhere to print
    if (!output && std::freopen("CONOUT$", "w", stdout) != nullptr) std::cout.clear();
    if (!error && std::freopen("CONOUT$", "w", stderr) != nullptr) std::cerr.clear();
}
