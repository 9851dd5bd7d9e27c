// A pulled cable over real pseudo-terminals: the simulated receiver (or sender) closes its
// end in the middle of a transfer. The command-line tool must end, say "Port lost" and
// fail the port; a read-back must end with nothing saved.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "protocol/line_manager.h"
#include "protocol/read_back_job.h"
#include "protocol/upgrade_line.h"
#include "protocol/pccom_line_manager.h"
#include "sim/simulated_receiver.h"
#include "sim/simulated_sender.h"
#include "support/cli_runner.h"
#include "support/line_event_log.h"
#include "support/package_builder.h"
#include "support/temp_folder.h"
#include "support/test_upgrade_image.h"

using namespace VelmarToolSet;
using Clock = std::chrono::steady_clock;

namespace {

// Runs whole transfers against a simulated device that closes its end after a set number of bytes,
// and checks how the loss is reported. One goes through the command-line tool, judged by its exit
// code and output; the other drives a line directly, judged by its events and status texts. The
// simulator has to be started before its path is used, and both runs are timed, because ending
// late counts as a failure as well.
TEST(PulledCable, CliUpgradeEndsWithPortLostAndFails) {
    sl_test::TempFolder folder;
    // The payload is 262144 bytes, so a cut after 40000 comes well before the end.
    const std::string package = folder.Write("app.pck", sl_test::MakePackage(2, sl_test::PatternPayload(256 * 1024)));
    ReceiverOptions options;
    options.closeAfterBytes = 40000;  // in the middle of the image
    SimulatedReceiver receiver(options);
    receiver.Start();

    const auto start = Clock::now();
    const sl_test::CliResult run = sl_test::RunCli({"upgrade", "--port", receiver.DevicePath(), package});
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_NE(run.out.find("Port lost: " + receiver.DevicePath()), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Upgrade finished"), std::string::npos);
    EXPECT_LT(seconds, 10.0) << "a pulled cable must end the run";
    std::printf("pulled cable: the run ended after %.2f s\n", seconds);
}

TEST(PulledCable, ReadBackEndsWithPortLostAndNothingSaved) {
    SenderOptions options;
    options.programData = MakeDemoProgramData(200000);
    // A quarter of the 200000 bytes of program data.
    options.closeAfterBytesSent = 50000;
    SimulatedSender sender(options);
    sender.Start();
    InstallLineManager(std::make_shared<PCCOMLineManager>(std::vector<std::string>{sender.DevicePath()}));
    // Fetched after the installation above, so that it is the line on the sender's device.
    std::shared_ptr<UpgradeLine> line = TheLineManager().Line(0);

    sl_test::LineEventLog log;
    std::vector<std::string> statuses;
    // Guards the list in the callback and in the check below, as statuses may arrive on the line's
    // worker thread.
    std::mutex statusMutex;
    auto job = std::make_shared<ReadBackJob>();
    job->onStatus = [&](int, const std::string& text) {
        std::lock_guard<std::mutex> lock(statusMutex);
        statuses.push_back(text);
    };
    const auto start = Clock::now();
    line->StartRead(log.Callback(), job);
    ASSERT_TRUE(log.WaitFor(EvPortLost, 1, std::chrono::seconds(20)));
    // The event may come while the worker is still finishing. After the join, nothing more is
    // added to the log or the statuses.
    line->JoinWorker();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

    EXPECT_EQ(log.CountOf(EvReadFinished), 0) << "nothing is handed over for saving";
    // The loss must also be the last event, with nothing reported after it.
    EXPECT_EQ(log.Codes().back(), EvPortLost);
    EXPECT_NE(line->PortLostReason().find(sender.DevicePath()), std::string::npos) << line->PortLostReason();
    {
        std::lock_guard<std::mutex> lock(statusMutex);
        // Comparing the whole list means that any extra text fails, not just one known message.
        EXPECT_EQ(statuses, std::vector<std::string>{"Downloading..."}) << "no failure status hides the loss";
    }
    EXPECT_TRUE(line->IsIdle());
    EXPECT_LT(seconds, 10.0);
    std::printf("pulled cable during read-back: ended after %.2f s\n", seconds);
}

}  // namespace
