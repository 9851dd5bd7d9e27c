// The summary that software-loader-cli upgrade prints at its end, run as a separate
// program against simulated receivers on pseudo-terminals.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "sim/pty_pair.h"
#include "sim/simulated_receiver.h"
#include "support/cli_runner.h"
#include "support/package_builder.h"
#include "support/temp_folder.h"

using namespace VelmarToolSet;

namespace {

// The summary: the output from its heading line on.
std::string SummaryOf(const std::string& out) {
    const size_t heading = out.find("\nPort ");
    return heading == std::string::npos ? "" : out.substr(heading + 1);
}

// "<label>  <m:ss>  <rate>  <result>" with the columns padded to line up.
std::regex PortLine(const std::string& label, const std::string& time, const std::string& rate,
                    const std::string& result) {
    const std::string escapedLabel = std::regex_replace(label, std::regex(R"([()/.])"), R"(\$&)");
    return std::regex("(^|\n)" + escapedLabel + " +" + time + " +" + rate + " +" + result + "\n");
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
    EXPECT_TRUE(std::regex_search(summary, std::regex(R"(^Port +Time +Average +Result\n)"))) << summary;
    EXPECT_TRUE(std::regex_search(summary, PortLine("COM1 (" + goodPath + ")", kTime, kRate, "finished"))) << summary;
    EXPECT_TRUE(std::regex_search(summary,
                                  PortLine("COM2 (" + failingPath + ")", kTime, kRate, "failed: Upgrade failed")))
        << summary;
    // No receiver took a header: no time, no speed, and the status it was stuck at.
    EXPECT_TRUE(std::regex_search(summary, PortLine("COM3 (" + silent.SlavePath() + ")", "--:--", "--",
                                                    "timed out: PC is ready, please restart the STB")))
        << summary;
    // The rows keep their lines; speeds are not printed off a terminal.
    EXPECT_NE(run.out.find("COM1 (" + goodPath + ")  Upgrade finished\n"), std::string::npos) << run.out;
    const std::string rows = run.out.substr(0, run.out.size() - summary.size());
    EXPECT_FALSE(std::regex_search(rows, std::regex(kRate))) << rows;
}

TEST(CliUpgradeSummary, SimulatedReceiversAllFinish) {
    sl_test::TempFolder folder;
    const std::string app = folder.Write("app.pck", sl_test::MakePackage(2, std::string(20000, 'A')));
    const sl_test::CliResult run = sl_test::RunCli({"upgrade", "--simulate", "3", app});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::string summary = SummaryOf(run.out);
    for (const std::string label : {"COM1 ", "COM2 ", "COM3 "})
        EXPECT_TRUE(std::regex_search(summary, std::regex("\n" + label + R"(\(/dev/pts/\d+\) +)" + kTime + " +" +
                                                          kRate + " +finished\n")))
            << label << "\n" << summary;
}

}  // namespace
