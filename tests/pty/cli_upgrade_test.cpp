// software-loader-cli upgrade, run as a separate program.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "support/cli_runner.h"
#include "support/package_builder.h"
#include "support/temp_folder.h"

namespace {

std::string DemoPackage() {
    const std::string cli = SL_CLI_PATH;
    return cli.substr(0, cli.rfind('/')) + "/demo.pck";
}

size_t Occurrences(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

TEST(CliUpgrade, FourSimulatedReceiversTakeTheDemoPackage) {
    ASSERT_FALSE(sl_test::ReadWholeFile(DemoPackage()).empty()) << "build the demo_package target first";
    const sl_test::CliResult run = sl_test::RunCli({"upgrade", "--simulate", "4", DemoPackage()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Occurrences(run.out, "Upgrade finished"), 4u) << run.out.substr(0, 2000);
    EXPECT_NE(run.out.find("Transmitting data (demo.pck)"), std::string::npos);
    EXPECT_NE(run.out.find("All Upgrade Task finished"), std::string::npos);
}

TEST(CliUpgrade, PortThatCannotBeOpenedFailsWithItsReason) {
    sl_test::TempFolder folder;
    const std::string package = folder.Write("app.pck", sl_test::MakePackage(2, std::string(100, 'x')));
    const sl_test::CliResult run = sl_test::RunCli({"upgrade", "--port", "/nonexistent/ttyGone", package});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    // The status names the port and the operating system's reason.
    const size_t status = run.out.find("Cannot Open COM: ");
    ASSERT_NE(status, std::string::npos) << run.out;
    const std::string line = run.out.substr(status, run.out.find('\n', status) - status);
    EXPECT_NE(line.find("/nonexistent/ttyGone"), std::string::npos) << line;
    EXPECT_NE(line.find(std::strerror(ENOENT)), std::string::npos) << line;
}

TEST(CliUpgrade, BadInputAndBadUsage) {
    sl_test::TempFolder folder;
    const std::string notAPackage = folder.Write("notes.bin", "just some text, no package and no saved list");
    struct Case {
        std::vector<std::string> args;
        int exitCode;
    };
    const Case cases[] = {
        {{"upgrade", "--simulate", "1", notAPackage}, 1},
        {{"upgrade", "--simulate", "1", folder.PathOf("missing.pck")}, 1},
        {{"upgrade", "--simulate", "1"}, 2},
        {{"upgrade", "--baud", "12345", "--simulate", "1", notAPackage}, 2},
    };
    for (const Case& c : cases) {
        const sl_test::CliResult run = sl_test::RunCli(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args.back() << "\n" << run.err;
        if (c.exitCode == 1) {
            EXPECT_NE(run.err.find("Error"), std::string::npos) << run.err;
        }
    }
}

// Runs the tool in the background until its output shows `text`, then sends `signal` and
// returns its exit code (-1 if it never showed the text or did not exit normally).
int RunUntilThenSignal(std::vector<std::string> args, const std::string& text, int signal, std::string& out) {
    args.insert(args.begin(), SL_CLI_PATH);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        return -1;
    }
    bool signalled = false;
    const auto hangGuard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        if (!signalled && (out.find(text) != std::string::npos || std::chrono::steady_clock::now() > hangGuard)) {
            kill(pid, signal);
            signalled = true;
        }
        pollfd fd{pipeFds[0], POLLIN, 0};
        if (poll(&fd, 1, 100) <= 0) continue;
        char buffer[4096];
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    close(pipeFds[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return out.find(text) == std::string::npos ? -1 : WEXITSTATUS(status);
}

TEST(CliUpgrade, AutoRestartRunsUntilTerminatedThenClosesItsLines) {
    ASSERT_FALSE(sl_test::ReadWholeFile(DemoPackage()).empty()) << "build the demo_package target first";
    for (int signal : {SIGTERM, SIGINT}) {
        std::string out;
        EXPECT_EQ(RunUntilThenSignal({"upgrade", "--auto-restart", "--simulate", "2", DemoPackage()},
                                     "Upgrade finished", signal, out),
                  0)
            << out.substr(0, 2000);
        EXPECT_EQ(out.find("All Upgrade Task finished"), std::string::npos) << "auto restart keeps going";
    }
}

}  // namespace
