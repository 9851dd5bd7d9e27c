#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/console.h"

namespace cli {

void PrepareConsole() {}

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) != 0; }

bool StandardOutputTakesControlSequences() { return StandardOutputIsTerminal(); }

size_t WriteStandardOutput(const char* bytes, size_t count, std::string& error) {
    for (;;) {
        const ssize_t written = write(STDOUT_FILENO, bytes, count);
        if (written < 0 && errno == EINTR) continue;
        if (written > 0) return static_cast<size_t>(written);
        error = std::strerror(written < 0 ? errno : EIO);
        return 0;
    }
}

}  // namespace cli
