#pragma once
// Runs the built software-loader-cli with its standard output on a pseudo-terminal of a
// given size, as an operator's terminal window would show it. Header-only, like
// cli_runner.h, because the program's path is known to test executables only.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/cli_runner.h"

namespace sl_test {

// `out` holds every byte the program wrote to its terminal (the terminal turns "\n" into
// "\r\n"); `err` its error stream, which goes to a pipe.
inline CliResult RunCliOnTerminal(const std::vector<std::string>& args, unsigned short columns,
                                  unsigned short lines) {
    std::vector<std::string> all{SL_CLI_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : all) argv.push_back(&arg[0]);
    argv.push_back(nullptr);

    CliResult result;
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) return result;
    const winsize size{lines, columns, 0, 0};
    int slave = -1;
    int errPipe[2] = {-1, -1};
    if (grantpt(master) != 0 || unlockpt(master) != 0 || ioctl(master, TIOCSWINSZ, &size) != 0 ||
        (slave = open(ptsname(master), O_RDWR | O_NOCTTY)) < 0 || pipe(errPipe) != 0) {
        if (slave >= 0) close(slave);
        close(master);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, slave, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, master);
    posix_spawn_file_actions_addclose(&actions, errPipe[0]);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(slave);
    close(errPipe[1]);

    // The master reads EIO once the program (the last holder of the terminal) has ended.
    pollfd fds[2] = {{master, POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = spawned == 0 ? 2 : 0;
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                fds[i].fd = -1;
                --open;
            }
        }
    }
    close(master);
    close(errPipe[0]);
    int status = 0;
    if (spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    return result;
}

}  // namespace sl_test
