// software-loader-cli ports, run as a separate program.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace {

struct CliRun {
    int exitCode = -1;
    std::string out;
};

CliRun RunCli(std::vector<std::string> args) {
    args.insert(args.begin(), SL_CLI_PATH);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    int pipeFds[2];
    if (pipe(pipeFds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    pid_t pid = -1;
    CliRun run;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    char buffer[4096];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) run.out.append(buffer, size_t(n));
    close(pipeFds[0]);
    int status = 0;
    if (spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    return run;
}

TEST(CliPorts, ListsTheGivenDevicesInTheirOrder) {
    CliRun run = RunCli({"ports", "--port", "/dev/ttyUSB3", "--port", "/dev/ttyS0"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "0\t/dev/ttyUSB3\n1\t/dev/ttyS0\n");
}

TEST(CliPorts, SimulatedReceiversArePseudoTerminals) {
    CliRun run = RunCli({"ports", "--simulate", "2"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out.rfind("0\t/dev/pts/", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("\n1\t/dev/pts/"), std::string::npos) << run.out;
}

TEST(CliPorts, PortAndSimulateTogetherAreAUsageError) {
    EXPECT_EQ(RunCli({"ports", "--simulate", "1", "--port", "/dev/ttyS0"}).exitCode, 2);
}

}  // namespace
