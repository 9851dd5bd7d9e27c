// The summary that software-loader-cli upgrade prints at its end, run as a separate
// program against simulated receivers on pseudo-terminals.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "sim/pty_pair.h"
#include "sim/simulated_receiver.h"
#include "support/cli_runner.h"
#include "support/cli_terminal_runner.h"
#include "support/output_lines.h"
#include "support/package_builder.h"
#include "support/temp_folder.h"

using namespace VelmarToolSet;

namespace {

// The summary: the output from its heading line on.
std::string SummaryOf(const std::string& out) {
    const size_t heading = out.find("\nPort ");
    return heading == std::string::npos ? "" : out.substr(heading + 1);
}

// "<label>  <m:ss>  <rate>  <units>  <result>" with the columns padded to line up.
std::regex PortLine(const std::string& label, const std::string& time, const std::string& rate,
                    const std::string& units, const std::string& result) {
    const std::string escapedLabel = std::regex_replace(label, std::regex(R"([()/.])"), R"(\$&)");
    return std::regex("(^|\n)" + escapedLabel + " +" + time + " +" + rate + " +" + units + " +" + result + "\n");
}

const std::string kTime = R"(\d+:\d\d)";
const std::string kRate = R"(\d+(\.\d)? (B|KB|MB)/s)";

TEST(CliUpgradeSummary, EveryPortWithItsTimeSpeedAndResult) {
    sl_test::TempFolder folder;
    const std::string app = folder.Write("app.pck", sl_test::MakePackage(2, std::string(20000, 'A')));
    ReceiverOptions good;
    ReceiverOptions failing;
    failing.failUpgrade = true;
    auto goodReceiver = StartSimulatedReceivers(1, good);
    auto failingReceiver = StartSimulatedReceivers(1, failing);
    PtyPair silent;  // nobody plays the receiver
    const std::string goodPath = goodReceiver[0]->DevicePath();
    const std::string failingPath = failingReceiver[0]->DevicePath();

    const auto started = std::chrono::steady_clock::now();
    // The time limit leaves room for a loaded machine to finish the two answering ports.
    const sl_test::CliResult run = sl_test::RunCli({"upgrade", "--port", goodPath, "--port", failingPath, "--port",
                                                    silent.SlavePath(), "--timeout", "4", app});
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << "hang guard";
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;

    const std::string summary = SummaryOf(run.out);
    ASSERT_FALSE(summary.empty()) << run.out;
    EXPECT_TRUE(std::regex_search(summary, std::regex(R"(^Port +Time +Average +Units +Result\n)"))) << summary;
    EXPECT_TRUE(std::regex_search(summary, PortLine("COM1 (" + goodPath + ")", kTime, kRate, "1 finished", "finished")))
        << summary;
    EXPECT_TRUE(std::regex_search(
        summary, PortLine("COM2 (" + failingPath + ")", kTime, kRate, "1 failed", "failed: Upgrade failed")))
        << summary;
    // No receiver took a header: no time, no speed, no unit, and the status it was stuck at.
    EXPECT_TRUE(std::regex_search(summary, PortLine("COM3 (" + silent.SlavePath() + ")", "--:--", "--", "--",
                                                    "timed out: PC is ready, please restart the STB")))
        << summary;
    // The rows keep their lines; speeds are not printed off a terminal.
    // (the labels are padded to the longest, so /dev/pts/1 beside /dev/pts/10 takes one space more)
    EXPECT_TRUE(std::regex_search(run.out, std::regex("COM1 \\(" + goodPath + "\\) +Upgrade finished\n"))) << run.out;
    const std::string rows = run.out.substr(0, run.out.size() - summary.size());
    EXPECT_FALSE(std::regex_search(rows, std::regex(kRate))) << rows;
    // The verdict adds up every port's units; off a terminal it has no colour.
    EXPECT_EQ(sl_test::Lines(run.out).back(), "1 finished, 1 failed \xE2\x80\x94 FAILED") << run.out;
}

TEST(CliUpgradeSummary, SimulatedReceiversAllFinish) {
    sl_test::TempFolder folder;
    const std::string app = folder.Write("app.pck", sl_test::MakePackage(2, std::string(20000, 'A')));
    const sl_test::CliResult run = sl_test::RunCli({"upgrade", "--simulate", "3", app});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::string summary = SummaryOf(run.out);
    for (const std::string label : {"COM1 ", "COM2 ", "COM3 "})
        EXPECT_TRUE(std::regex_search(summary, std::regex("\n" + label + R"(\(/dev/pts/\d+\) +)" + kTime + " +" +
                                                          kRate + " +1 finished +finished\n")))
            << label << "\n" << summary;
    EXPECT_EQ(sl_test::Lines(run.out).back(), "3 finished \xE2\x80\x94 PASSED") << run.out;
}

// A summary taller than the terminal lists the ports that did not finish last, so that they
// are the rows left on the screen; one that fits keeps the ports' order.
TEST(CliUpgradeSummary, PortsThatDidNotFinishComeLastWhenTheSummaryOutgrowsTheTerminal) {
    sl_test::TempFolder folder;
    const std::string app = folder.Write("app.pck", sl_test::MakePackage(2, std::string(4000, 'A')));
    // Each run its own receivers (one receiver takes one unit); the time limit guards a hang.
    const auto runOn = [&](unsigned short lines) {
        auto receivers = StartSimulatedReceivers(3, ReceiverOptions{});
        return sl_test::RunCliOnTerminal({"upgrade", "--timeout", "20", "--port", folder.PathOf("ttyGone"), "--port",
                                          receivers[0]->DevicePath(), "--port", receivers[1]->DevicePath(), "--port",
                                          receivers[2]->DevicePath(), app},
                                         200, lines);
    };
    // The rows of the summary's last drawing, in order: "COM1" ... as they stand.
    const auto rowLabels = [](const std::string& out) {
        const size_t heading = out.rfind("Port ");
        std::vector<std::string> labels;
        if (heading == std::string::npos) return labels;
        for (const std::string& line : sl_test::Lines(out.substr(heading)))
            if (line.rfind("COM", 0) == 0) labels.push_back(line.substr(0, 4));
        return labels;
    };
    const sl_test::CliResult small = runOn(6);
    EXPECT_EQ(small.exitCode, 1) << small.out << small.err;
    EXPECT_EQ(rowLabels(small.out), (std::vector<std::string>{"COM2", "COM3", "COM4", "COM1"})) << small.out;
    const sl_test::CliResult tall = runOn(40);
    EXPECT_EQ(rowLabels(tall.out), (std::vector<std::string>{"COM1", "COM2", "COM3", "COM4"})) << tall.out;
}

// On a terminal the verdict word is green or red, unless NO_COLOR says no colour.
TEST(CliUpgradeSummary, TheVerdictIsColouredOnATerminalUnlessNoColorIsSet) {
    sl_test::TempFolder folder;
    const std::string app = folder.Write("app.pck", sl_test::MakePackage(2, std::string(4000, 'A')));
    const std::string green = "1 finished \xE2\x80\x94 \x1b[1;32mPASSED\x1b[0m\r\n";
    const std::string red = "no unit \xE2\x80\x94 \x1b[1;31mFAILED\x1b[0m\r\n";
    const sl_test::CliResult passed = sl_test::RunCliOnTerminal({"upgrade", "--simulate", "1", app}, 100, 30);
    EXPECT_EQ(passed.exitCode, 0) << passed.out << passed.err;
    EXPECT_NE(passed.out.find(green), std::string::npos) << passed.out;
    const sl_test::CliResult failed =
        sl_test::RunCliOnTerminal({"upgrade", "--port", folder.PathOf("ttyGone"), app}, 100, 30);
    EXPECT_EQ(failed.exitCode, 1) << failed.out << failed.err;
    EXPECT_NE(failed.out.find(red), std::string::npos) << failed.out;

    ::setenv("NO_COLOR", "1", 1);
    const sl_test::CliResult plain = sl_test::RunCliOnTerminal({"upgrade", "--simulate", "1", app}, 100, 30);
    ::unsetenv("NO_COLOR");
    EXPECT_NE(plain.out.find("1 finished \xE2\x80\x94 PASSED\r\n"), std::string::npos) << plain.out;
}

// With auto restart a port serves receiver after receiver: the summary counts how each
// one ended, and one lost on the way fails the run even though the next one finished.
TEST(CliUpgradeSummary, AutoRestartCountsEveryUnitAndALostOneFailsTheRun) {
    sl_test::TempFolder folder;
    const std::string app = folder.Write("app.pck", sl_test::MakePackage(2, std::string(16000, 'A')));
    ReceiverOptions options;
    options.linkPath = folder.PathOf("ttyUSB-receiver");  // a stable name that survives the pulled cable
    options.closeAfterBytes = 6000;                         // pulled in the middle of the first unit
    options.replugAfterMs = 500;
    options.receivers = 2;
    options.pauseBetweenReceiversMs = 60000;  // the second unit comes on the new cable only
    SimulatedReceiver receiver(options);
    receiver.Start();

    std::string out;
    const int exitCode = sl_test::RunCliUntilThenSignal(
        {"upgrade", "--auto-restart", "--port", receiver.DevicePath(), app}, "Upgrade finished", SIGTERM, out);
    EXPECT_EQ(exitCode, 1) << out;
    EXPECT_EQ(receiver.Unplugs(), 1);
    const std::string summary = SummaryOf(out);
    EXPECT_TRUE(std::regex_search(summary, std::regex(R"(\nCOM1 \([^)]+\) +)" + kTime + " +" + kRate +
                                                      " +1 finished, 1 lost +finished\n")))
        << summary;
}

}  // namespace
