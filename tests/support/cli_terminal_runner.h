#pragma once
// Runs the built software-loader-cli with its standard output on a pseudo-terminal of a
// given size, as an operator's terminal window would show it. Header-only, like
// cli_runner.h, because the program's path is known to test executables only.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/cli_runner.h"

namespace sl_test {

// `out` holds every byte the program wrote to its terminal (the terminal turns "\n" into
// "\r\n"); `err` its error stream, which goes to a pipe.
inline CliResult RunCliOnTerminal(const std::vector<std::string>& args, unsigned short columns,
                                  unsigned short lines) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) return {};
    const winsize size{lines, columns, 0, 0};
    int slave = -1;
    int errPipe[2] = {-1, -1};
    if (grantpt(master) != 0 || unlockpt(master) != 0 || ioctl(master, TIOCSWINSZ, &size) != 0 ||
        (slave = open(ptsname(master), O_RDWR | O_NOCTTY)) < 0 || pipe(errPipe) != 0) {
        if (slave >= 0) close(slave);
        close(master);
        return {};
    }
    // The master reads EIO once the program, the last holder of the terminal, has ended.
    return RunCliWith(args, slave, master, errPipe[1], errPipe[0]);
}

}  // namespace sl_test
