// Running a command on POSIX systems: posix_spawnp, and a process group to kill.
#include "keyconv/process_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace VelmarToolSet {

namespace {

// How often a running command is looked at; short beside any tool's run time.
constexpr std::chrono::milliseconds kPollInterval{10};

// Owns the spawn file actions for one start.
class FileActions {
public:
    FileActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
    ~FileActions() {
        if (ok_) ::posix_spawn_file_actions_destroy(&actions_);
    }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;

    // 0 or an error number.
    int Prepare(const std::string& workingFolder) {
        if (!ok_) return ENOMEM;
        if (int error = ::posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0)) return error;
        if (!workingFolder.empty())
            return ::posix_spawn_file_actions_addchdir_np(&actions_, workingFolder.c_str());
        return 0;
    }
    const posix_spawn_file_actions_t* Get() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
    bool ok_ = false;
};

// Owns the spawn attributes: a process group of its own (so that a kill also reaches
// whatever the command started) and default signal handling whatever this process set.
class SpawnAttributes {
public:
    SpawnAttributes() { ok_ = ::posix_spawnattr_init(&attributes_) == 0; }
    ~SpawnAttributes() {
        if (ok_) ::posix_spawnattr_destroy(&attributes_);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    // 0 or an error number.
    int Prepare() {
        if (!ok_) return ENOMEM;
        sigset_t none;
        sigemptyset(&none);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        if (int error = ::posix_spawnattr_setsigmask(&attributes_, &none)) return error;
        if (int error = ::posix_spawnattr_setsigdefault(&attributes_, &defaults)) return error;
        if (int error = ::posix_spawnattr_setpgroup(&attributes_, 0)) return error;
        return ::posix_spawnattr_setflags(&attributes_,
                                          POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    const posix_spawnattr_t* Get() const { return &attributes_; }

private:
    posix_spawnattr_t attributes_{};
    bool ok_ = false;
};

// Why the command could not be started, from posix_spawnp's error number.
std::string StartFailureText(int error, const std::string& workingFolder) {
    // The child enters the folder before it looks for the command; both fail alike.
    if (!workingFolder.empty() && ::access(workingFolder.c_str(), X_OK) != 0)
        return "cannot enter folder " + workingFolder + ": " + std::strerror(errno);
    if (error == ENOENT) return "not found";
    if (error == EACCES) return "not executable";
    return std::string("cannot start: ") + std::strerror(error);
}

// Blocks until `pid` has ended; false (errno set) when it cannot be waited for.
bool Reap(pid_t pid, int& status) {
    for (;;) {
        if (::waitpid(pid, &status, 0) == pid) return true;
        if (errno != EINTR) return false;
    }
}

std::string EndText(int status) {
    if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
    return "ended with wait status " + std::to_string(status);
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& arguments, const std::string& workingFolder,
                         std::chrono::milliseconds timeLimit, const std::atomic<bool>* stop) {
    ProcessResult result;
    if (arguments.empty()) {
        result.error = "no command";
        return result;
    }
    const std::string command = CommandLineText(arguments);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    FileActions actions;
    SpawnAttributes attributes;
    int error = actions.Prepare(workingFolder);
    if (!error) error = attributes.Prepare();
    if (error) {
        result.error = command + ": cannot start: " + std::strerror(error);
        return result;
    }
    pid_t pid = 0;
    error = ::posix_spawnp(&pid, argv[0], actions.Get(), attributes.Get(), argv.data(), environ);
    if (error) {
        result.error = command + ": " + StartFailureText(error, workingFolder);
        return result;
    }
    result.started = true;

    // Polled rather than blocked on, so that the time limit and `stop` are seen.
    const auto deadline = std::chrono::steady_clock::now() + timeLimit;
    int status = 0;
    for (;;) {
        const pid_t waited = ::waitpid(pid, &status, WNOHANG);
        if (waited == pid) break;
        if (waited < 0 && errno != EINTR) {
            result.error = command + ": cannot wait for it: " + std::strerror(errno);
            ::kill(-pid, SIGKILL);
            Reap(pid, status);
            return result;
        }
        const bool stopAsked = stop && stop->load();
        const bool late = std::chrono::steady_clock::now() >= deadline;
        if (stopAsked || late) {
            ::kill(-pid, SIGKILL);
            Reap(pid, status);
            result.error = command + ": " + CutShortText(stopAsked, timeLimit);
            return result;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (result.exitCode != 0) result.error = command + ": " + EndText(status);
    return result;
}

}  // namespace VelmarToolSet
