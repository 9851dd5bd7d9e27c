#include "keyconv/process_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace VelmarToolSet {

namespace {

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

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& arguments, const std::string& workingFolder) {
    ProcessResult result;
    if (arguments.empty()) {
        result.error = "no command";
        return result;
    }
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    FileActions actions;
    if (int error = actions.Prepare(workingFolder)) {
        result.error = arguments[0] + ": " + std::strerror(error);
        return result;
    }
    pid_t pid = 0;
    // A folder that cannot be entered or a command not found on PATH fails here.
    if (int error = ::posix_spawnp(&pid, argv[0], actions.Get(), nullptr, argv.data(), environ)) {
        result.error = arguments[0] + ": " + std::strerror(error);
        return result;
    }
    result.started = true;

    int status = 0;
    pid_t waited;
    do {
        waited = ::waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited < 0) {
        result.error = arguments[0] + ": " + std::strerror(errno);
    } else if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
        if (result.exitCode != 0) result.error = arguments[0] + ": exit status " + std::to_string(result.exitCode);
    } else if (WIFSIGNALED(status)) {
        result.error = arguments[0] + ": ended by signal " + std::to_string(WTERMSIG(status));
    }
    return result;
}

}  // namespace VelmarToolSet
