// software-loader-cli ports, run as a separate program.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "build_paths.h"

// POSIX has the program declare this itself. It is handed to posix_spawn so that the child gets
// the test's environment.
extern char** environ;

namespace {

// exitCode stays -1 when the program could not be started or was ended by a signal, so it matches
// no exit code expected here.
struct CliRun {
    int exitCode = -1;
    std::string out;
};

// Collects the standard output through a pipe and discards the error stream. The pipe is read to
// its end before waitpid, because a child blocked on a full pipe would never exit.
CliRun RunCli(std::vector<std::string> args) {
    args.insert(args.begin(), SL_CLI_PATH);
    std::vector<char*> argv;
    // These pointers lead into the strings of args, which must not be changed or resized until the
    // spawn is done.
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
    // The parent's copy of the write end has to go before reading: while it is open, read would
    // never report the end. After a failed spawn this close ends the loop at once.
    close(pipeFds[1]);
    char buffer[4096];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) run.out.append(buffer, size_t(n));
    close(pipeFds[0]);
    int status = 0;
    if (spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    return run;
}

// The rows after the heading, each cut at its first two spaces: "index  device".
std::vector<std::string> Rows(const std::string& out) {
    std::vector<std::string> rows;
    // Starts at the newline that ends the heading and takes the text between each pair of
    // newlines: "h\na\nb\n" gives "a" and "b". Text after the last newline is left out, and output
    // without a newline gives no rows.
    size_t at = out.find('\n');
    for (size_t end; at != std::string::npos && (end = out.find('\n', at + 1)) != std::string::npos; at = end)
        rows.push_back(out.substr(at + 1, end - at - 1));
    return rows;
}

TEST(CliPorts, ListsTheGivenDevicesInTheirOrder) {
    CliRun run = RunCli({"ports", "--port", "/nonexistent/ttyUSB3", "--port", "/nonexistent/ttyS0"});
    // Neither device exists, yet the exit code is 0: without --check, a port that cannot be opened
    // is only reported in its row.
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out.rfind("line  device", 0), 0u) << run.out;
    const std::vector<std::string> rows = Rows(run.out);
    ASSERT_EQ(rows.size(), 2u) << run.out;
    EXPECT_EQ(rows[0].rfind("0     /nonexistent/ttyUSB3  ", 0), 0u) << rows[0];
    EXPECT_EQ(rows[1].rfind("1     /nonexistent/ttyS0  ", 0), 0u) << rows[1];
    EXPECT_NE(rows[0].find("gone ("), std::string::npos) << "says why it cannot be opened: " << rows[0];
}

TEST(CliPorts, SimulatedReceiversArePseudoTerminalsThisUserCanOpen) {
    CliRun run = RunCli({"ports", "--simulate", "2"});
    EXPECT_EQ(run.exitCode, 0);
    const std::vector<std::string> rows = Rows(run.out);
    ASSERT_EQ(rows.size(), 2u) << run.out;
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].rfind(std::to_string(i) + "     /dev/pts/", 0), 0u) << rows[i];
        EXPECT_EQ(rows[i].substr(rows[i].size() - 3), "yes") << rows[i];
    }
    EXPECT_EQ(RunCli({"ports", "--simulate", "2", "--check"}).exitCode, 0);
}

TEST(CliPorts, PortAndSimulateTogetherAreAUsageError) {
    EXPECT_EQ(RunCli({"ports", "--simulate", "1", "--port", "/dev/ttyS0"}).exitCode, 2);
}

}  // namespace
