// software-loader-cli ports, run as a separate program.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/pty_pair.h"
#include "support/cli_runner.h"
#include "support/hardware_flow_control.h"
#include "support/temp_folder.h"

namespace {

using sl_test::RunCli;

// The rows after the heading, each cut at its first two spaces: "index  device".
std::vector<std::string> Rows(const std::string& out) {
    std::vector<std::string> rows;
    size_t at = out.find('\n');
    for (size_t end; at != std::string::npos && (end = out.find('\n', at + 1)) != std::string::npos; at = end)
        rows.push_back(out.substr(at + 1, end - at - 1));
    return rows;
}

TEST(CliPorts, ListsTheGivenDevicesInTheirOrder) {
    sl_test::CliResult run = RunCli({"ports", "--port", "/nonexistent/ttyUSB3", "--port", "/nonexistent/ttyS0"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out.rfind("line  device", 0), 0u) << run.out;
    const std::vector<std::string> rows = Rows(run.out);
    ASSERT_EQ(rows.size(), 2u) << run.out;
    EXPECT_EQ(rows[0].rfind("0     /nonexistent/ttyUSB3  ", 0), 0u) << rows[0];
    EXPECT_EQ(rows[1].rfind("1     /nonexistent/ttyS0  ", 0), 0u) << rows[1];
    EXPECT_NE(rows[0].find("gone ("), std::string::npos) << "says why it cannot be opened: " << rows[0];
}

TEST(CliPorts, SimulatedReceiversArePseudoTerminalsThisUserCanOpen) {
    sl_test::CliResult run = RunCli({"ports", "--simulate", "2"});
    EXPECT_EQ(run.exitCode, 0);
    const std::vector<std::string> rows = Rows(run.out);
    ASSERT_EQ(rows.size(), 2u) << run.out;
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].rfind(std::to_string(i) + "     /dev/pts/", 0), 0u) << rows[i];
        EXPECT_EQ(rows[i].substr(rows[i].size() - 3), "yes") << rows[i];
    }
    EXPECT_EQ(RunCli({"ports", "--simulate", "2", "--check"}).exitCode, 0);
}

TEST(CliPorts, CheckWarnsAboutHardwareFlowControlLeftOn) {
    VelmarToolSet::PtyPair adapter;
    ASSERT_TRUE(sl_test::SwitchHardwareFlowControlOn(adapter.SlavePath()));
    // An empty device tree: this test, which holds the pseudo-terminal, is no other program.
    sl_test::TempFolder root;
    sl_test::CliResult run = RunCli({"ports", "--check", "--device-root", root.Path(), "--port", adapter.SlavePath()});
    EXPECT_EQ(run.exitCode, 0) << "the port can be used; the cable decides";
    EXPECT_EQ(run.out.rfind("0  " + adapter.SlavePath() + ": ok, but hardware flow control (CRTSCTS) is on", 0), 0u)
        << run.out;
    EXPECT_NE(run.out.find("3-wire cable"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("    switch it off: stty -F " + adapter.SlavePath() + " -crtscts\n"), std::string::npos)
        << run.out;
}

TEST(CliPorts, PortAndSimulateTogetherAreAUsageError) {
    EXPECT_EQ(RunCli({"ports", "--simulate", "1", "--port", "/dev/ttyS0"}).exitCode, 2);
}

}  // namespace
