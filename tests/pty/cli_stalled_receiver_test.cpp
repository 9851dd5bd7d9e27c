// software-loader-cli upgrade against a receiver that asks for a block larger than the
// pseudo-terminal's buffer and then stops reading: the reply's write waits for room that
// never comes. Ctrl-C, SIGTERM and --timeout must still end the run at once. The same
// for a read-back whose block takes a minute on a slow line.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "sim/simulated_receiver.h"
#include "sim/simulated_sender.h"
#include "support/case_name.h"
#include "support/cli_runner.h"
#include "support/package_builder.h"
#include "support/temp_folder.h"
#include "support/test_upgrade_image.h"

using namespace VelmarToolSet;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint8_t kApp = 2;
// Far above the measured end (well under a second); a loaded 2-core machine cannot reach it.
constexpr auto kEndsWithin = std::chrono::seconds(5);

struct StopCase {
    const char* what;
    int signal;           // 0: none, the run's --timeout ends it
    double timeoutSeconds;
};

class CliStalledReceiver : public ::testing::TestWithParam<StopCase> {};

TEST_P(CliStalledReceiver, RunEndsSoonAfterTheStopRequest) {
    const StopCase& c = GetParam();
    sl_test::TempFolder folder;
    const std::string app = folder.Write("app.pck", sl_test::MakePackage(kApp, sl_test::PatternPayload(200000)));
    ReceiverOptions hung;
    hung.blockSize = 65535;
    hung.stallAfterFirstRequest = true;
    SimulatedReceiver receiver(hung);
    receiver.Start();

    std::vector<std::string> args{"upgrade", "--port", receiver.DevicePath(), app};
    if (c.timeoutSeconds > 0) args.insert(args.end(), {"--timeout", std::to_string(c.timeoutSeconds)});
    const auto started = Clock::now();
    sl_test::CliProcess cli(args);
    ASSERT_TRUE(cli.Started());
    ASSERT_TRUE(cli.ReadUntilOutputShows("Connection established", std::chrono::seconds(30)));

    Clock::time_point requested;
    if (c.signal != 0) {
        // The receiver asks for its block right after the header: give the reply time to
        // fill the buffer and wait.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        requested = Clock::now();
        cli.Signal(c.signal);
    } else {
        requested = started + std::chrono::milliseconds(static_cast<long long>(c.timeoutSeconds * 1000));
    }
    const sl_test::CliResult& run = cli.FinishWithin(std::chrono::seconds(60));
    const int exitCode = run.exitCode;
    const std::string output = run.out + run.err;
    const auto took = Clock::now() - requested;
    std::printf("[ measured ] %s: the run ended %.0f ms after the stop request\n", c.what,
                std::chrono::duration<double, std::milli>(took).count());

    EXPECT_EQ(exitCode, 1) << "the unit was not upgraded\n" << output;
    EXPECT_LT(took, kEndsWithin) << output;
    EXPECT_EQ(output.find("Upgrade finished"), std::string::npos) << output;
    EXPECT_EQ(output.find("Transmitting data"), std::string::npos) << "the block never went out whole";
}

INSTANTIATE_TEST_SUITE_P(StopRequests, CliStalledReceiver,
                         ::testing::Values(StopCase{"Ctrl-C", SIGINT, 0}, StopCase{"SIGTERM", SIGTERM, 0},
                                           StopCase{"timeout of 1 s", 0, 1.0}),
                         sl_test::CaseNameFromWhat());

TEST(CliSlowReadBack, TimeoutEndsTheWaitForABlockAtOnce) {
    sl_test::TempFolder folder;
    SenderOptions slow;
    slow.programData = MakeDemoProgramData(8192);
    slow.baudRate = 300;  // the header takes 3 s, each block of 2048 bytes over a minute
    SimulatedSender sender(slow);
    sender.Start();
    constexpr double kTimeout = 4;
    const auto started = Clock::now();
    const sl_test::CliResult run =
        sl_test::RunCli({"read", "--kind", "programs", "--output", folder.PathOf("out.bin"), "--port",
                         sender.DevicePath(), "--baud", "300", "--timeout", std::to_string(kTimeout)});
    const auto took = Clock::now() - started - std::chrono::milliseconds(static_cast<long long>(kTimeout * 1000));
    std::printf("[ measured ] read-back at 300 baud: the run ended %.0f ms after its timeout\n",
                std::chrono::duration<double, std::milli>(took).count());
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_NE(run.out.find("timed out"), std::string::npos) << run.out;
    EXPECT_LT(took, kEndsWithin) << run.out;
}

}  // namespace
