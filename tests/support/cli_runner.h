#pragma once
// Runs the built software-loader-cli (SL_CLI_PATH, defined for every test executable) as
// a separate program, to its end or in the background. Header-only, because the path is known
// to test executables only.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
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

// Runs the tool with these arguments (argument vector, no shell) and waits for it.
// `stdoutFile`, when given, takes the standard output instead of `out` (e.g. /dev/full).
inline CliResult RunCli(const std::vector<std::string>& args, const char* stdoutFile = nullptr) {
    std::vector<std::string> all{SL_CLI_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : all) argv.push_back(&arg[0]);
    argv.push_back(nullptr);

    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0) return {};
    if (pipe(errPipe) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    if (stdoutFile) posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdoutFile, O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
    posix_spawn_file_actions_addclose(&actions, errPipe[0]);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(outPipe[1]);
    close(errPipe[1]);

    // Both pipes are drained together, so a chatty stream cannot block the other.
    CliResult result;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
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

// The tool running in the background, its standard output and error collected together
// as they come, so that a test can act on what it shows (send a signal, say).
class BackgroundCli {
public:
    using Clock = std::chrono::steady_clock;

    explicit BackgroundCli(const std::vector<std::string>& args) {
        std::vector<std::string> all{SL_CLI_PATH};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& arg : all) argv.push_back(&arg[0]);
        argv.push_back(nullptr);
        int pipeFds[2];
        if (pipe(pipeFds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(pipeFds[1]);
        out_ = pipeFds[0];
    }
    ~BackgroundCli() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
    }
    BackgroundCli(const BackgroundCli&) = delete;
    BackgroundCli& operator=(const BackgroundCli&) = delete;

    bool Started() const { return pid_ > 0; }
    const std::string& Output() const { return output_; }

    // Collects output until it shows `text`; false when it did not within `timeout`.
    bool WaitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
        const auto giveUp = Clock::now() + timeout;
        while (output_.find(text) == std::string::npos) {
            if (Clock::now() >= giveUp || !Collect(giveUp)) return false;
        }
        return true;
    }

    void Signal(int signal) {
        if (pid_ > 0) kill(pid_, signal);
    }

    // Waits up to `timeout` for the tool to end (then kills it), collecting its output.
    // Its exit code; -1 when it was killed or did not exit normally.
    int Wait(std::chrono::milliseconds timeout) {
        const auto giveUp = Clock::now() + timeout;
        if (pid_ <= 0) return -1;
        int status = 0;
        for (;;) {
            if (!Collect(std::min(giveUp, Clock::now() + std::chrono::milliseconds(100))))
                usleep(10000);  // the output has ended; the exit follows
            if (waitpid(pid_, &status, WNOHANG) == pid_) break;
            if (Clock::now() >= giveUp) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                pid_ = -1;
                return -1;
            }
        }
        pid_ = -1;
        const auto drained = Clock::now() + std::chrono::seconds(1);
        while (Clock::now() < drained && Collect(drained)) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    // Reads what comes before `until`; false once the output has ended.
    bool Collect(Clock::time_point until) {
        if (out_ < 0) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        pollfd fd{out_, POLLIN, 0};
        const int ready = poll(&fd, 1, static_cast<int>(std::max<long long>(0, std::min<long long>(left, 100))));
        if (ready <= 0) return true;
        char buffer[4096];
        const ssize_t n = read(out_, buffer, sizeof buffer);
        if (n > 0) {
            output_.append(buffer, static_cast<size_t>(n));
            return true;
        }
        if (n < 0 && errno == EINTR) return true;
        close(out_);
        out_ = -1;
        return false;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    std::string output_;
};

// Runs the tool in the background until its output shows `text`, then sends `signal` and
// returns its exit code (-1 if it never showed the text or did not exit normally). `out`
// gets its standard output and error.
inline int RunCliUntilThenSignal(const std::vector<std::string>& args, const std::string& text, int signal,
                                 std::string& out) {
    BackgroundCli cli(args);
    if (!cli.Started()) return -1;
    const bool shown = cli.WaitForOutput(text, std::chrono::seconds(60));
    cli.Signal(signal);
    const int exitCode = cli.Wait(std::chrono::seconds(60));
    out = cli.Output();
    return shown ? exitCode : -1;
}

}  // namespace sl_test
