#include "child_processes.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>
#include <set>
#include <thread>

extern char** environ;

namespace bench {
namespace {

// Children not yet reaped. The mutex is held from a child's start until it is
// remembered, so that KillAllChildren cannot come between the two.
std::mutex childrenMutex;
std::set<pid_t> children;

void Remember(pid_t pid) { children.insert(pid); }

void Forget(pid_t pid) {
    std::lock_guard<std::mutex> lock(childrenMutex);
    children.erase(pid);
}

// The group first, while the unreaped child still holds its id; the child too in case
// it had not yet moved into its group.
void KillGroup(pid_t pid) {
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
}

// Ends what is left of the child's group, forgets the child, then reaps it: the id is
// not reused before the reaping, so the kill can reach no stranger.
void EndAndReap(pid_t pid, int* status) {
    KillGroup(pid);
    Forget(pid);
    waitpid(pid, status, 0);
}

}  // namespace

bool ChildResult::Succeeded() const { return finished && WIFEXITED(status) && WEXITSTATUS(status) == 0; }

pid_t StartChild(const std::vector<std::string>& args, const ChildFiles& files) {
    if (args.empty()) return -1;
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& arg : copy) argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, files.in.empty() ? "/dev/null" : files.in.c_str(),
                                     O_RDWR | O_NOCTTY, 0);
    if (!files.out.empty())
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, files.out.c_str(), O_RDWR | O_NOCTTY | O_CREAT, 0644);
    if (files.errFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, files.errFd, STDERR_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (!files.workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, files.workDir.c_str());

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    {
        std::lock_guard<std::mutex> lock(childrenMutex);
        if (posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ) != 0)
            pid = -1;
        else
            Remember(pid);
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void AdoptChild(pid_t pid) {
    if (pid <= 0) return;
    setpgid(pid, pid);  // the child does the same; whichever runs first wins
    std::lock_guard<std::mutex> lock(childrenMutex);
    Remember(pid);
}

ChildResult WaitChild(pid_t pid, std::chrono::milliseconds limit) {
    ChildResult result;
    if (pid <= 0) return result;
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Looks without reaping: the group is ended while the child still holds its id.
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
            Forget(pid);  // not ours to wait for any more
            return result;
        }
        if (info.si_pid == pid) {
            result.finished = true;
            break;
        }
        if (std::chrono::steady_clock::now() > giveUp) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    int status = 0;
    EndAndReap(pid, &status);
    if (result.finished) result.status = status;
    return result;
}

void EndChild(pid_t pid) {
    if (pid > 0) EndAndReap(pid, nullptr);
}

void KillAllChildren() {
    std::lock_guard<std::mutex> lock(childrenMutex);
    for (const pid_t pid : children) KillGroup(pid);
}

}  // namespace bench
