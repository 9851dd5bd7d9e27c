// A port that another program already has open (`cat /dev/ttyUSB0` left running in a
// terminal) is refused: two programs on one receiver corrupt its flash. The refusal names
// the program; with auto restart the line waits until the program lets go.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "protocol/line_manager.h"
#include "protocol/pccom_line_manager.h"
#include "protocol/protocol_worker.h"
#include "protocol/upgrade_line.h"
#include "serial/pccom.h"
#include "sim/pty_pair.h"
#include "support/cli_runner.h"
#include "support/line_event_log.h"
#include "support/package_builder.h"
#include "support/temp_folder.h"
#include "upgrade_data/upgrade_list.h"

using namespace VelmarToolSet;

namespace {

// `cat` reading `device` until it is stopped: another program holding the port.
class CatOnDevice {
public:
    explicit CatOnDevice(const std::string& device) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, device.c_str(), O_RDWR | O_NOCTTY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        char name[] = "cat";
        char* argv[] = {name, nullptr};
        // Returns once cat runs, and with it the descriptor on the device.
        if (posix_spawnp(&pid_, "cat", &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~CatOnDevice() { Stop(); }

    int Pid() const { return static_cast<int>(pid_); }
    void Stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

class BusyPortTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_GT(cat_.Pid(), 0) << "cannot start cat"; }
    void TearDown() override { InstallLineManager(std::make_shared<PCCOMLineManager>(std::vector<PortIdentity>{})); }

    std::string InUse() const { return "in use by cat (PID " + std::to_string(cat_.Pid()) + ")"; }

    PtyPair pty_;  // this process holds both sides: the far end of the line, not a holder
    CatOnDevice cat_{pty_.SlavePath()};
    sl_test::TempFolder folder_;
};

TEST_F(BusyPortTest, OpenRefusesTheDeviceAndNamesTheHolder) {
    PCCOM port(115200, pty_.SlavePath());
    EXPECT_FALSE(port.Open());
    EXPECT_TRUE(port.IsBusy());
    EXPECT_EQ(port.LastError(), pty_.SlavePath() + ": " + InUse());
    cat_.Stop();
    EXPECT_TRUE(port.Open()) << port.LastError();
    EXPECT_FALSE(port.IsBusy());
}

// Both programs' commands, run as a separate process (which must not count the test,
// the far end of its pseudo-terminal, as a holder either).
TEST_F(BusyPortTest, CommandsRefuseThePortWithTheHolderInTheirStatus) {
    const std::string package = folder_.Write("app.pck", sl_test::MakePackage(2, std::string(1000, 'x')));
    const std::string saved = folder_.PathOf("read.bin");
    const std::vector<std::vector<std::string>> commands = {
        {"upgrade", "--port", pty_.SlavePath(), package},
        {"read", "--kind", "programs", "--output", saved, "--port", pty_.SlavePath()},
    };
    for (const auto& args : commands) {
        const sl_test::CliResult run = sl_test::RunCli(args);
        EXPECT_EQ(run.exitCode, 1) << args[0] << "\n" << run.out << run.err;
        EXPECT_NE(run.out.find("Cannot Open COM: " + pty_.SlavePath() + ": " + InUse()), std::string::npos)
            << args[0] << "\n" << run.out;
    }
}

// With auto restart a line outlasts a program left open on its port: it shows why it
// waits, offers no image while the port is not its own, and starts once it opens.
TEST_F(BusyPortTest, WithAutoRestartTheLineWaitsForThePort) {
    const std::string package = folder_.Write("app.pck", sl_test::MakePackage(2, std::string(1000, 'x')));
    InstallLineManager(std::make_shared<PCCOMLineManager>(std::vector<std::string>{pty_.SlavePath()}));
    const std::shared_ptr<UpgradeLine> line = TheLineManager().Line(0);
    UpgradeList list;
    list.AddFile(package);

    for (const bool autoRestart : {false, true}) {
        SCOPED_TRACE(autoRestart ? "auto restart" : "single run");
        sl_test::LineEventLog log;
        ASSERT_TRUE(line->Start(log.Callback(), list, autoRestart));
        ASSERT_TRUE(log.WaitFor(EvCannotOpen));
        EXPECT_EQ(log.Events().front().value, autoRestart ? kWaitingForPort : 0);
        if (!autoRestart) {
            EXPECT_TRUE(sl_test::WaitUntil([&] { return line->IsIdle(); })) << "the worker ends";
            line->JoinWorker();
            continue;
        }
        EXPECT_FALSE(line->IsIdle()) << "the worker waits";
        cat_.Stop();
        ASSERT_TRUE(log.WaitFor(EvConnected));
        const std::vector<int> codes = log.Codes();
        EXPECT_EQ(codes, (std::vector<int>{EvCannotOpen, EvConnected})) << "no image offered on a port not ours";
        EXPECT_EQ(log.Events().back().value, kReconnected);
        line->Close();
        line->JoinWorker();
    }
}

}  // namespace
