// software-loader-cli upgrade with its options as docs/command-line.md writes them, run as a
// separate program against simulated receivers on pseudo-terminals.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "sim/pty_pair.h"
#include "sim/simulated_receiver.h"
#include "support/cli_runner.h"
#include "support/package_builder.h"
#include "support/temp_folder.h"

using namespace VelmarToolSet;

namespace {

// Each test writes its package files, starts the program through RunCli and judges the run by exit
// code and captured output; the first test also compares the bytes that arrived at each receiver.
// Receivers and terminal pairs are created before the program runs, because their device paths go
// into its arguments. Googletest builds a new fixture object for each test, so the folder and its
// packages are not shared between tests.
constexpr uint8_t kApp = 2;
constexpr uint8_t kBooter = 6;

class CliUpgradeOptions : public ::testing::Test {
protected:
    std::string WritePackage(const std::string& name, uint8_t type, const std::string& payload) {
        return folder_.Write(name, sl_test::MakePackage(type, payload));
    }

    sl_test::TempFolder folder_;
};

TEST_F(CliUpgradeOptions, EveryPortGetsEveryFileWhereverTheOptionsStand) {
    const std::string appPayload(30000, 'A');
    const std::string booterPayload(5000, 'B');
    // The two payloads differ in length and letter, so a swapped or truncated image cannot pass
    // for the other. The app is named first on the command line, yet the booter is expected first
    // at the receiver, so the order checked below is not simply the order of the arguments.
    const std::string app = WritePackage("app.pck", kApp, appPayload);
    const std::string booter = WritePackage("booter.pck", kBooter, booterPayload);

    ReceiverOptions twoImages;
    twoImages.receivers = 2;  // the boot loader restarts after each image
    twoImages.pauseBetweenReceiversMs = 300;
    struct Case {
        const char* name;
        bool optionsFirst;
    };
    for (const Case& c : {Case{"options before the files", true}, Case{"options after the files", false}}) {
        SCOPED_TRACE(c.name);
        // Started anew for each case, so that Received() holds only the two images of this run.
        auto receivers = StartSimulatedReceivers(2, twoImages);
        const std::vector<std::string> ports{"--port", receivers[0]->DevicePath(), "--port",
                                             receivers[1]->DevicePath()};
        // The first case gives upgrade --port P0 --port P1 app booter, the second upgrade app
        // booter --port P0 --port P1; both must behave alike.
        std::vector<std::string> args{"upgrade"};
        if (c.optionsFirst) args.insert(args.end(), ports.begin(), ports.end());
        args.insert(args.end(), {app, booter});
        if (!c.optionsFirst) args.insert(args.end(), ports.begin(), ports.end());

        const sl_test::CliResult run = sl_test::RunCli(args);
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        for (size_t port = 0; port < receivers.size(); ++port) {
            const auto received = receivers[port]->Received();
            // An assertion, not an expectation: the two lines below index the images and must not
            // run on a shorter list.
            ASSERT_EQ(received.size(), 2u) << "port " << port << "\n" << run.out;
            // Comparing with == inside EXPECT_TRUE keeps a mismatch from printing thousands of
            // payload bytes, as EXPECT_EQ would.
            EXPECT_TRUE(received[0].data == booterPayload) << "port " << port << ": the booter goes first";
            EXPECT_TRUE(received[1].data == appPayload) << "port " << port;
        }
    }
}

TEST_F(CliUpgradeOptions, TimeoutStopsAPortWhereNothingAnswers) {
    const std::string app = WritePackage("app.pck", kApp, std::string(1000, 'A'));
    PtyPair silent;  // nobody plays the receiver
    const auto started = std::chrono::steady_clock::now();
    const sl_test::CliResult run =
        sl_test::RunCli({"upgrade", "--port", silent.SlavePath(), "--timeout", "1.5", app});
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_NE(run.out.find("COM1 (" + silent.SlavePath() + ")  timed out"), std::string::npos) << run.out;
    // Far above the 1.5 seconds asked for, so a slow machine passes while a run that ignores the
    // limit does not.
    EXPECT_LT(took, std::chrono::seconds(10)) << "hang guard";
}

TEST_F(CliUpgradeOptions, ConsolePrintsTheReceiverTextPrefixedWithItsPort) {
    const std::string booter = WritePackage("booter.pck", kBooter, std::string(1000, 'B'));
    const std::string app = WritePackage("app.pck", kApp, std::string(1000, 'A'));
    ReceiverOptions talkative;
    // Two lines end in CR LF and the third stays open. The checks below want the first to end in a
    // bare line feed, and the escape byte to come out as the four visible characters \x1B.
    talkative.banner = "STB boot 2.1\r\n\x1b[2JLoader ready\r\nwaiting";  // ends without a line feed
    // Opening the port drops what came before, so the banner is seen from the boot loader's
    // restart for the second image on.
    talkative.receivers = 2;
    talkative.pauseBetweenReceiversMs = 300;
    SimulatedReceiver receiver(talkative);
    receiver.Start();
    const std::string port = "COM1 (" + receiver.DevicePath() + "): ";

    const sl_test::CliResult run =
        sl_test::RunCli({"upgrade", "--console", "--port", receiver.DevicePath(), booter, app});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find(port + "STB boot 2.1\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(port + "\\x1B[2JLoader ready\n"), std::string::npos) << "control bytes are shown, not obeyed";
    EXPECT_NE(run.out.find(port + "waiting\n"), std::string::npos) << "the open line once the port is quiet";

    // Without --console the text is kept, not printed.
    SimulatedReceiver quiet(talkative);
    // A second receiver with the same options, since the first has already been through its two
    // images.
    quiet.Start();
    const sl_test::CliResult plain = sl_test::RunCli({"upgrade", "--port", quiet.DevicePath(), booter, app});
    EXPECT_EQ(plain.exitCode, 0);
    EXPECT_EQ(plain.out.find("STB boot"), std::string::npos) << plain.out;
}

}  // namespace
