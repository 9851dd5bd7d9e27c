#pragma once
// Runs the built software-loader-cli (SL_CLI_PATH, defined for every test executable) as
// a separate program. Header-only, because the path is known to test executables only.
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#ifndef SL_CLI_PATH
#error SL_CLI_PATH must name the built software-loader-cli
#endif

extern char** environ;

namespace sl_test {

struct CliResult {
    int exitCode = -1;  // -1 when it could not be started or did not exit normally
    std::string out;    // standard output
    std::string err;    // standard error
};

// Runs the tool with these arguments (argument vector, no shell), its standard output
// and error going to `outWrite` and `errWrite`, and collects what the parent's ends
// `outRead` and `errRead` get until both end; then waits for it. Closes all four.
inline CliResult RunCliWith(const std::vector<std::string>& args, int outWrite, int outRead, int errWrite,
                            int errRead) {
    std::vector<std::string> all{SL_CLI_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : all) argv.push_back(&arg[0]);
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outWrite, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errWrite, STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, outRead);
    posix_spawn_file_actions_addclose(&actions, errRead);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(outWrite);
    close(errWrite);

    // Both are drained together, so a chatty stream cannot block the other. The end of a
    // stream is end of file, or EIO on a pseudo-terminal's master.
    CliResult result;
    pollfd fds[2] = {{outRead, POLLIN, 0}, {errRead, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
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
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto& fd : fds) {
        if (fd.fd >= 0) close(fd.fd);
    }
    int status = 0;
    if (spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    return result;
}

// Runs the tool with these arguments (argument vector, no shell) and waits for it.
inline CliResult RunCli(const std::vector<std::string>& args) {
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0) return {};
    if (pipe(errPipe) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return {};
    }
    return RunCliWith(args, outPipe[1], outPipe[0], errPipe[1], errPipe[0]);
}

}  // namespace sl_test
