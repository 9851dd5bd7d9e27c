// software-loader-cli upgrade, run as a separate program.
#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/cli_runner.h"
#include "support/package_builder.h"
#include "support/temp_folder.h"

namespace {

// These tests run the upgrade command as a child process and check its exit code and messages,
// from complete success through an unopenable port and bad arguments to a stop by signal. Runs
// that need a receiver use --simulate, so no device has to be attached. DemoPackage finds the
// shared package by replacing the program's file name in SL_CLI_PATH: /build/cli becomes
// /build/demo.pck, which requires a path with a slash in it. Tests that use it first assert that
// the file has content, so an unbuilt target is reported as such.
std::string DemoPackage() {
    const std::string cli = SL_CLI_PATH;
    return cli.substr(0, cli.rfind('/')) + "/demo.pck";
}

// The search resumes one character after each match, so overlapping matches count too: "aa" occurs
// twice in "aaa".
size_t Occurrences(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

TEST(CliUpgrade, FourSimulatedReceiversTakeTheDemoPackage) {
    ASSERT_FALSE(sl_test::ReadWholeFile(DemoPackage()).empty()) << "build the demo_package target first";
    const sl_test::CliResult run = sl_test::RunCli({"upgrade", "--simulate", "4", DemoPackage()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // One message for each of the four ports. The failure text is cut to 2000 characters; substr
    // accepts shorter output as it is.
    EXPECT_EQ(Occurrences(run.out, "Upgrade finished"), 4u) << run.out.substr(0, 2000);
    EXPECT_NE(run.out.find("Transmitting data (demo.pck)"), std::string::npos);
    EXPECT_NE(run.out.find("All Upgrade Task finished"), std::string::npos);
}

// A receiver reboots after each image and asks for the next: a two-image list ends by
// itself, both images sent, and the receiver's console shows in --console.
TEST(CliUpgrade, SimulatedReceiverTakesEveryImageOfTheList) {
    sl_test::TempFolder folder;
    const std::string app = folder.Write("app.pck", sl_test::MakePackage(2, std::string(5000, 'a')));
    const std::string booter = folder.Write("booter.pck", sl_test::MakePackage(3, std::string(3000, 'b')));
    const auto started = std::chrono::steady_clock::now();
    sl_test::CliProcess process({"upgrade", "--simulate", "1", "--console", app, booter});
    // The 30 seconds bound the wait, while the check below is stricter: a run of 12 seconds still
    // ends and prints its time, but fails the test.
    const sl_test::CliResult& run = process.FinishWithin(std::chrono::seconds(30));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("two-image list under --simulate ended in %.2f s\n", seconds);
    EXPECT_LT(seconds, 10.0);
    ASSERT_EQ(run.exitCode, 0) << run.err << run.out.substr(0, 3000);
    EXPECT_NE(run.out.find("Transmitting data (app.pck)"), std::string::npos);
    EXPECT_NE(run.out.find("Transmitting data (booter.pck)"), std::string::npos);
    // The finished status comes once for the whole list, whereas "... done" is expected once per
    // image, hence 1 here and 2 below.
    EXPECT_EQ(Occurrences(run.out, "Upgrade finished"), 1u);
    EXPECT_NE(run.out.find("Boot loader 1.0"), std::string::npos) << "the reboot's banner";
    EXPECT_EQ(Occurrences(run.out, "... done"), 2u) << run.out.substr(0, 3000);
}

TEST(CliUpgrade, PortThatCannotBeOpenedFailsWithItsReason) {
    sl_test::TempFolder folder;
    const std::string package = folder.Write("app.pck", sl_test::MakePackage(2, std::string(100, 'x')));
    // The folder itself does not exist, so opening fails with ENOENT, the reason looked up below.
    const sl_test::CliResult run = sl_test::RunCli({"upgrade", "--port", "/nonexistent/ttyGone", package});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    // The status names the port and the operating system's reason.
    const size_t status = run.out.find("Cannot Open COM: ");
    ASSERT_NE(status, std::string::npos) << run.out;
    // Cuts out the status up to its line end, so that path and reason must stand on the same line.
    // Without a line feed the length is still huge and substr stops at the end of the output.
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
    // Exit code 1 stands for a well-formed command whose file is unusable or missing, 2 for a
    // command line that is itself wrong. The last case combines a bad baud rate with a bad file
    // and expects 2, so the usage error takes precedence.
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

TEST(CliUpgrade, AutoRestartRunsUntilTerminatedThenClosesItsLines) {
    ASSERT_FALSE(sl_test::ReadWholeFile(DemoPackage()).empty()) << "build the demo_package target first";
    // Either signal must lead to an orderly exit with code 0, not to death by the signal. It is
    // sent only once "Upgrade finished" has appeared, so at least one unit is complete by then.
    for (int signal : {SIGTERM, SIGINT}) {
        std::string out;
        EXPECT_EQ(sl_test::RunCliUntilThenSignal({"upgrade", "--auto-restart", "--simulate", "2", DemoPackage()},
                                                 "Upgrade finished", signal, out),
                  0)
            << out.substr(0, 2000);
        EXPECT_EQ(out.find("All Upgrade Task finished"), std::string::npos) << "auto restart keeps going";
    }
}

}  // namespace
