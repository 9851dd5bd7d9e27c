#pragma once
// Runs the built software-loader-cli (SL_CLI_PATH, from the build folder's build_paths.h)
// as a separate program, to its end or in the background; or another program the same way
// (the Windows build of the tool under Wine, say).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "build_paths.h"

extern char** environ;

namespace sl_test {

// A program and its argument vector (no shell), with settings added to this process's
// environment.
struct ProgramCall {
    std::string program = SL_CLI_PATH;
    std::vector<std::string> args;
    std::vector<std::string> environment;  // "NAME=value", replacing this process's value of NAME
    // The output is complete when the program ends, though processes it started may still
    // hold the streams (Wine's services, started by the first program that needs them).
    bool outputEndsAtExit = false;
};

struct CliResult {
    int exitCode = -1;  // -1 when it could not be started or did not exit normally
    std::string out;    // standard output
    std::string err;    // standard error
};

// The tool running in the background (argument vector, no shell). Its output is
// collected through pipes, both drained together so a chatty stream cannot block the
// other, or thrown away.
class CliProcess {
public:
    enum class Output { Collect, Discard };

    explicit CliProcess(const std::vector<std::string>& args, Output output = Output::Collect)
        : CliProcess(ProgramCall{SL_CLI_PATH, args, {}, false}, output) {}

    explicit CliProcess(ProgramCall call, Output output = Output::Collect) : call_(std::move(call)) {
        int pipes[2][2] = {{-1, -1}, {-1, -1}};
        for (auto& ends : pipes) {
            if (output == Output::Collect && pipe(ends) != 0) ends[0] = ends[1] = -1;
        }
        Spawn(pipes[0][1], pipes[0][0], pipes[1][1], pipes[1][0]);
    }

    // Standard output and error go to `outWrite` and `errWrite` (say a pseudo-terminal's
    // slave side), and this collects what `outRead` and `errRead` get. Takes all four.
    CliProcess(const std::vector<std::string>& args, int outWrite, int outRead, int errWrite, int errRead)
        : call_{SL_CLI_PATH, args, {}, false} {
        Spawn(outWrite, outRead, errWrite, errRead);
    }

    ~CliProcess() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            Finish();
        }
        for (int fd : fds_)
            if (fd >= 0) close(fd);
    }

    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    void Signal(int signal) const {
        if (pid_ > 0 && !reaped_) kill(pid_, signal);
    }

    // Collects output until `done` says so about the output so far, the output ends, or
    // `guard` has passed. Returns what `done` said last.
    bool ReadUntil(const std::function<bool(const CliResult&)>& done, std::chrono::milliseconds guard) {
        const auto giveUp = std::chrono::steady_clock::now() + guard;
        while (!done(result_)) {
            if (std::chrono::steady_clock::now() > giveUp || ReadSome(100) == ReadOutcome::Ended) return done(result_);
        }
        return true;
    }

    // Collects output until the standard output shows `text`; see ReadUntil.
    bool ReadUntilOutputShows(const std::string& text, std::chrono::milliseconds guard) {
        return ReadUntil([&](const CliResult& soFar) { return soFar.out.find(text) != std::string::npos; }, guard);
    }

    // Collects the rest of the output and waits for the tool to end.
    const CliResult& Finish() {
        if (call_.outputEndsAtExit) {
            while (!Reaped(WNOHANG))
                if (ReadSome(50) == ReadOutcome::Ended) Reaped(0);
            while (ReadSome(0) == ReadOutcome::GotData) {
            }
            return result_;
        }
        while (ReadSome(-1) != ReadOutcome::Ended) {
        }
        Reaped(0);
        return result_;
    }

    // Finish, but a tool still running after `guard` is killed: then its exit code is -1,
    // so a hang fails the test instead of stalling it.
    const CliResult& FinishWithin(std::chrono::milliseconds guard) {
        const auto giveUp = std::chrono::steady_clock::now() + guard;
        while (pid_ > 0 && !reaped_) {
            ReadSome(50);
            if (!Reaped(WNOHANG) && std::chrono::steady_clock::now() > giveUp) {
                kill(pid_, SIGKILL);
                Finish();
                result_.exitCode = -1;
            }
        }
        return Finish();
    }

    // After Finish: the tool was ended by a signal.
    bool EndedBySignal() const { return endedBySignal_; }

private:
    // Starts the program with its standard output and error on the write ends (-1: thrown
    // away); the read ends stay here.
    void Spawn(int outWrite, int outRead, int errWrite, int errRead) {
        std::vector<std::string> all{call_.program};
        all.insert(all.end(), call_.args.begin(), call_.args.end());
        std::vector<char*> argv;
        for (auto& arg : all) argv.push_back(&arg[0]);
        argv.push_back(nullptr);
        std::vector<std::string> environment = Environment();
        std::vector<char*> envp;
        for (auto& setting : environment) envp.push_back(&setting[0]);
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const int writeEnds[2] = {outWrite, errWrite};
        const int readEnds[2] = {outRead, errRead};
        const int targets[2] = {STDOUT_FILENO, STDERR_FILENO};
        for (int i = 0; i < 2; ++i) {
            if (writeEnds[i] < 0) {
                posix_spawn_file_actions_addopen(&actions, targets[i], "/dev/null", O_WRONLY, 0);
                continue;
            }
            posix_spawn_file_actions_adddup2(&actions, writeEnds[i], targets[i]);
            posix_spawn_file_actions_addclose(&actions, readEnds[i]);
        }
        if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        for (int i = 0; i < 2; ++i) {
            if (writeEnds[i] >= 0) close(writeEnds[i]);
            fds_[i] = readEnds[i];
        }
    }

    // This process's environment with the call's settings in place of its own.
    std::vector<std::string> Environment() const {
        std::vector<std::string> environment;
        const auto name = [](const std::string& setting) { return setting.substr(0, setting.find('=')); };
        for (char** setting = environ; *setting; ++setting) {
            bool replaced = false;
            for (const std::string& own : call_.environment) replaced = replaced || name(own) == name(*setting);
            if (!replaced) environment.emplace_back(*setting);
        }
        environment.insert(environment.end(), call_.environment.begin(), call_.environment.end());
        return environment;
    }

    // Reaps the program if it ended (`options` WNOHANG: without waiting); true once reaped.
    bool Reaped(int options) {
        int status = 0;
        if (pid_ > 0 && !reaped_ && waitpid(pid_, &status, options) == pid_) {
            reaped_ = true;
            endedBySignal_ = WIFSIGNALED(status);
            if (WIFEXITED(status)) result_.exitCode = WEXITSTATUS(status);
        }
        return pid_ <= 0 || reaped_;
    }

    enum class ReadOutcome { GotData, Waited, Ended };

    // Waits up to `timeoutMs` (-1: no limit) for output and takes it; Ended once both
    // streams have ended (end of file, or EIO on a pseudo-terminal's master).
    ReadOutcome ReadSome(int timeoutMs) {
        pollfd fds[2] = {{fds_[0], POLLIN, 0}, {fds_[1], POLLIN, 0}};
        if (fds_[0] < 0 && fds_[1] < 0) return ReadOutcome::Ended;
        if (poll(fds, 2, timeoutMs) < 0) return errno == EINTR ? ReadOutcome::Waited : ReadOutcome::Ended;
        ReadOutcome outcome = ReadOutcome::Waited;
        std::string* sinks[2] = {&result_.out, &result_.err};
        for (int i = 0; i < 2; ++i) {
            if (fds_[i] < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = read(fds_[i], buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
                outcome = ReadOutcome::GotData;
            } else if (n == 0 || errno != EINTR) {
                close(fds_[i]);
                fds_[i] = -1;
            }
        }
        return outcome;
    }

    ProgramCall call_;
    pid_t pid_ = -1;
    int fds_[2] = {-1, -1};
    CliResult result_;
    bool reaped_ = false;
    bool endedBySignal_ = false;
};

// Runs the tool with these arguments and waits for it.
inline CliResult RunCli(const std::vector<std::string>& args) { return CliProcess(args).Finish(); }

// Runs the program and waits for it; one still running after `guard` is killed (exit
// code -1), so a hang fails the test instead of stalling it.
inline CliResult RunProgram(ProgramCall call, std::chrono::milliseconds guard) {
    return CliProcess(std::move(call)).FinishWithin(guard);
}

// Runs the tool with its output on the given ends (see CliProcess) and waits for it.
inline CliResult RunCliWith(const std::vector<std::string>& args, int outWrite, int outRead, int errWrite,
                            int errRead) {
    return CliProcess(args, outWrite, outRead, errWrite, errRead).Finish();
}

// Runs the tool with its standard output written to the file `outputPath` (say /dev/full)
// and its standard error collected, and waits for it.
inline CliResult RunCliWithOutputTo(const std::vector<std::string>& args, const std::string& outputPath) {
    const int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int errPipe[2];
    if (output < 0 || pipe(errPipe) != 0) {
        if (output >= 0) close(output);
        return {};
    }
    return RunCliWith(args, output, -1, errPipe[1], errPipe[0]);
}

// Runs the tool in the background until its standard output shows `text`, then sends
// `signal` and returns its exit code (-1 if it never showed the text or did not exit
// normally); `out` gets its standard output and error.
inline int RunCliUntilThenSignal(const std::vector<std::string>& args, const std::string& text, int signal,
                                 std::string& out) {
    CliProcess tool(args);
    if (!tool.Started()) return -1;
    const bool shown = tool.ReadUntilOutputShows(text, std::chrono::seconds(60));
    tool.Signal(signal);
    const CliResult& result = tool.FinishWithin(std::chrono::seconds(60));
    out = result.out + result.err;
    return shown ? result.exitCode : -1;
}

}  // namespace sl_test
