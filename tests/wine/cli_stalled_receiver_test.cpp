// software-loader-cli.exe under Wine against a receiver that asks for a block larger than
// the pseudo-terminal's buffer and then stops reading: the reply's write call finds no room.
// Ctrl-C (Wine turns SIGINT into the console's Ctrl-C event) and --timeout must still end
// the run within about a second, as on Linux.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "sim/simulated_receiver.h"
#include "support/case_name.h"
#include "support/package_builder.h"
#include "support/temp_folder.h"
#include "support/test_upgrade_image.h"
#include "support/wine_cli.h"

using namespace VelmarToolSet;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint8_t kApp = 2;
// The stop ends the line within about a second; this leaves room for a loaded 2-core machine.
constexpr auto kEndsWithin = std::chrono::seconds(3);

struct StopCase {
    const char* what;
    int signal;             // 0: none, the run's --timeout ends it
    double timeoutSeconds;  // counted here from the program's start, which is before its own clock starts
};

class WindowsCliStalledReceiver : public ::testing::TestWithParam<StopCase> {};

TEST_P(WindowsCliStalledReceiver, RunEndsSoonAfterTheStopRequest) {
    if (const std::string why = sl_test::WineSkipReason(); !why.empty()) GTEST_SKIP() << why;
    const StopCase& c = GetParam();
    sl_test::TempFolder folder;
    const std::string app = folder.Write("app.pck", sl_test::MakePackage(kApp, sl_test::PatternPayload(200000)));
    ReceiverOptions hung;
    hung.blockSize = 65535;
    hung.stallAfterFirstRequest = true;
    SimulatedReceiver receiver(hung);
    receiver.Start();
    const sl_test::ComPortLink port(receiver.DevicePath());
    ASSERT_NE(port.Name(), "") << "no free COM port number in the prefix";

    std::vector<std::string> args{"upgrade", "--port", port.Name(), sl_test::WindowsPath(app)};
    if (c.timeoutSeconds > 0) args.insert(args.end(), {"--timeout", std::to_string(c.timeoutSeconds)});
    const auto started = Clock::now();
    sl_test::CliProcess cli(sl_test::WindowsCliCall(args));
    ASSERT_TRUE(cli.Started());
    ASSERT_TRUE(cli.ReadUntilOutputShows("Connection established", std::chrono::seconds(60)))
        << cli.FinishWithin(std::chrono::seconds(5)).out;

    Clock::time_point requested;
    if (c.signal != 0) {
        // The receiver asks for its block right after the header: give the reply time to
        // fill the buffer and block in the write call.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        requested = Clock::now();
        cli.Signal(c.signal);
    } else {
        requested = started + std::chrono::milliseconds(static_cast<long long>(c.timeoutSeconds * 1000));
    }
    const sl_test::CliResult& run = cli.FinishWithin(std::chrono::seconds(120));
    const int exitCode = run.exitCode;
    const std::string output = run.out + run.err;
    const auto took = Clock::now() - requested;
    std::printf("[ measured ] Windows, %s: the run ended %.0f ms after the stop request\n", c.what,
                std::chrono::duration<double, std::milli>(took).count());

    EXPECT_EQ(exitCode, 1) << "the unit was not upgraded\n" << output;
    EXPECT_LT(took, kEndsWithin) << output;
    EXPECT_EQ(output.find("Upgrade finished"), std::string::npos) << output;
    EXPECT_EQ(output.find("Transmitting data"), std::string::npos) << "the block never went out whole";
}

INSTANTIATE_TEST_SUITE_P(StopRequests, WindowsCliStalledReceiver,
                         ::testing::Values(StopCase{"Ctrl-C", SIGINT, 0}, StopCase{"timeout of 6 s", 0, 6.0}),
                         sl_test::CaseNameFromWhat());

}  // namespace
