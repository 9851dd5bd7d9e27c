// software-loader-cli read, run as a program against simulated senders on ptys.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "export/factory_data_text.h"
#include "records/record_store.h"
#include "sim/simulated_sender.h"
#include "support/cli_runner.h"
#include "support/small_disk.h"
#include "support/temp_folder.h"
#include "upgrade_data/rs232_header.h"

using namespace VelmarToolSet;
using sl_test::RunCli;

namespace {

// Runs the read command of the command-line program as a separate process and judges it by its
// exit code, its printed text and the files it leaves. The data comes either from the program's
// own simulated ports (--simulate) or from a SimulatedSender that the test starts first and names
// with --port; that sender has to stay alive until the run is over. Exit code 0 stands for data
// saved, 1 for a port that failed or was stopped, and 2 for arguments refused before any reading.
// The output goes below the fixture's folder, or onto a small full disk where the save itself has
// to fail.
class CliRead : public ::testing::Test {
protected:
    sl_test::TempFolder folder_;
};

// One --output name cannot hold the data of two ports, so the port's number goes in front of the
// extension: out.bin becomes out-1.bin and out-2.bin, and out.bin itself must not appear.
TEST_F(CliRead, ProgramsFromTwoPortsGoToNumberedPackages) {
    const auto result = RunCli({"read", "--kind", "programs", "--output", folder_.PathOf("out.bin"), "--simulate", "2"});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_FALSE(std::filesystem::exists(folder_.PathOf("out.bin")));
    for (const char* name : {"out-1.bin", "out-2.bin"}) {
        Rs232Header saved(false);
        ASSERT_TRUE(saved.ReadPackageFile(folder_.PathOf(name))) << name;
        // The bound is more than a 16-bit length can express (65535), so a size cut to 16 bits on
        // the way would fail here.
        EXPECT_GT(saved.Payload.size(), 65536u);
        // The expected bytes are made at the length that was saved, so this compares content only;
        // a payload cut short is caught by the bound above.
        EXPECT_EQ(saved.Payload, MakeDemoProgramData(saved.Payload.size())) << name;
    }
}

TEST_F(CliRead, FactoryDataFromOnePortIsSavedAsText) {
    const std::string output = folder_.PathOf("factory.ftc");
    const auto result = RunCli({"read", "--kind", "factory", "--output", output, "--simulate", "1"});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    const std::string block = MakeDemoFactoryBlock();
    std::ostringstream expected;
    // The expected text comes from the exporter itself, run on the demo block. The test therefore
    // proves that the command saves what the exporter writes, not that the text format is right.
    ASSERT_EQ(WriteFactoryDataText(expected, reinterpret_cast<const uint8_t*>(block.data()), block.size()), 0);
    EXPECT_EQ(sl_test::ReadWholeFile(output), expected.str());
    // The count printed is the file's, not the block's.
    EXPECT_NE(result.out.find(": " + std::to_string(expected.str().size()) + " bytes saved to " + output),
              std::string::npos)
        << result.out;
}

// The arguments are well formed and only the device is absent, so this is a failure of the port
// (exit 1), not a usage error (exit 2).
TEST_F(CliRead, PortThatDoesNotOpenFailsAndSavesNothing) {
    const std::string output = folder_.PathOf("out.bin");
    const auto result = RunCli({"read", "--kind", "programs", "--output", output, "--port", "/nonexistent/ttyX"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.out.find("Cannot Open COM"), std::string::npos) << result.out;
    EXPECT_FALSE(std::filesystem::exists(output));
}

// Each run has a single fault, in order: no --kind, no --output, a kind that is not known. The
// other arguments are good, so the exit code can only come from that fault.
TEST_F(CliRead, KindAndOutputAreRequired) {
    EXPECT_EQ(RunCli({"read", "--output", folder_.PathOf("x"), "--simulate", "1"}).exitCode, 2);
    EXPECT_EQ(RunCli({"read", "--kind", "programs", "--simulate", "1"}).exitCode, 2);
    EXPECT_EQ(RunCli({"read", "--kind", "keys", "--output", folder_.PathOf("x"), "--simulate", "1"}).exitCode, 2);
}

TEST_F(CliRead, FactoryDataWithoutTheMagicFailsAndLeavesNoFile) {
    SenderOptions options;
    options.factoryData = MakeDemoFactoryBlock();
    // Eight bytes replace eight, so the block keeps its length and every later offset; only its
    // start is wrong.
    options.factoryData.replace(0, 8, "NOTMAGIC");
    SimulatedSender sender(options);
    sender.Start();
    const std::string output = folder_.PathOf("factory.ftc");
    const auto result = RunCli({"read", "--kind", "factory", "--output", output, "--port", sender.DevicePath()});
    EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
    EXPECT_NE(result.out.find("COM1 (" + sender.DevicePath() + "): the data is no factory data block"),
              std::string::npos)
        << result.out;
    // The words of the success message must not follow the error: a block that was refused may not
    // be reported as saved.
    EXPECT_EQ(result.out.find("saved to"), std::string::npos) << result.out;
    EXPECT_FALSE(std::filesystem::exists(output));
}

TEST_F(CliRead, TimeoutCancelsAPortStillReading) {
    SenderOptions slow;
    // At ten bits to a byte, 9600 baud carries 960 bytes a second, so 150000 bytes need about 156
    // s. The timeout of 1.5 s thus falls well inside the transfer.
    slow.programData = MakeDemoProgramData(150000);
    slow.baudRate = 9600;  // about 160 s for all of it
    SimulatedSender sender(slow);
    sender.Start();
    const std::string output = folder_.PathOf("out.bin");
    const auto started = std::chrono::steady_clock::now();
    const auto result = RunCli({"read", "--kind", "programs", "--output", output, "--port", sender.DevicePath(),
                                "--baud", "9600", "--timeout", "1.5"});
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
    EXPECT_NE(result.out.find("COM1 (" + sender.DevicePath() + ")  timed out"), std::string::npos) << result.out;
    // "Read Terminate" is the status of a read stopped by a signal, as the next test expects it. A
    // timeout has to stay distinguishable from that.
    EXPECT_EQ(result.out.find("Read Terminate"), std::string::npos) << "the timed-out port keeps its status";
    EXPECT_FALSE(std::filesystem::exists(output));
    EXPECT_LT(took, std::chrono::seconds(15)) << "hang guard";
}

// Ctrl-C or a service manager's SIGTERM cancels the ports still reading: each says so,
// saves nothing, and the run ends soon with exit 1.
TEST_F(CliRead, StopSignalCancelsThePortsStillReading) {
    SenderOptions slow;
    slow.programData = MakeDemoProgramData(150000);
    slow.baudRate = 9600;  // about 160 s for all of it
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
        // Each signal gets a new sender, since the one before was cut off in mid-transfer. The
        // output name can be the same because the first pass must leave no file.
        SimulatedSender sender(slow);
        sender.Start();
        const std::string output = folder_.PathOf("out.bin");
        const std::vector<std::string> args{"read",   "--kind", "programs", "--output", output, "--port",
                                            sender.DevicePath(), "--baud", "9600"};
        sl_test::CliProcess cli(args);
        ASSERT_TRUE(cli.Started());
        // The signal has to meet a read in progress. Sent too early, it could arrive before the
        // program handles it, and the default action would kill the process instead of letting it
        // exit with 1.
        ASSERT_TRUE(cli.ReadUntilOutputShows("Reading flash", std::chrono::seconds(30)));
        const auto requested = std::chrono::steady_clock::now();
        cli.Signal(signal);
        const sl_test::CliResult& run = cli.FinishWithin(std::chrono::seconds(60));
        const auto took = std::chrono::steady_clock::now() - requested;
        std::printf("[ measured ] the read ended %.0f ms after the stop signal\n",
                    std::chrono::duration<double, std::milli>(took).count());
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        EXPECT_NE(run.out.find("COM1 (" + sender.DevicePath() + ")  Read Terminate"), std::string::npos) << run.out;
        EXPECT_FALSE(std::filesystem::exists(output));
        EXPECT_LT(took, std::chrono::seconds(5)) << "ends soon after the request";
    }
}

// A disk that fills up under a read-back: the port fails, says why, and what was there
// before stays as it was, with no partial file beside it.
TEST_F(CliRead, SaveOntoAFullDiskFailsThePortAndKeepsTheOldFile) {
    const struct {
        const char* kind;
        const char* name;
        const char* old;  // nullptr: no file there before
    } cases[] = {
        {"factory", "factory.ftc", nullptr},
        {"programs", "programs.bin", "the old package"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        sl_test::SmallDisk disk;
        // GTEST_SKIP returns from the whole test, so a machine without such a disk also skips the
        // remaining case.
        if (!disk.Mounted()) GTEST_SKIP() << "no small disk here: " << disk.Why();
        const std::string output = disk.PathOf(c.name);
        // The old file has to be written before Fill, while there is still room for it. The
        // listing is taken after Fill, so it contains whatever Fill put there.
        if (c.old) std::ofstream(output) << c.old;
        disk.Fill();
        const std::string listing = sl_test::FolderListing(disk.Path());
        // The records go to the fixture's folder and not to the full disk, so that the failure can
        // still be recorded. A database per kind lets each case expect exactly one record.
        const std::string db = folder_.PathOf(std::string(c.kind) + ".sqlite");

        const auto result = RunCli({"read", "--kind", c.kind, "--output", output, "--simulate", "1", "--records", db});
        EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
        EXPECT_EQ(result.out.find("saved"), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("error: Cannot Write File: " + output + ": No space left on device"),
                  std::string::npos)
            << result.out;
        // The same listing as before means that no temporary or partial file was left behind,
        // under whatever name.
        EXPECT_EQ(sl_test::FolderListing(disk.Path()), listing);
        if (c.old) {
            EXPECT_EQ(sl_test::ReadWholeFile(output), c.old);
        }

        const std::vector<records::UnitRecord> records =
            records::RecordStore(db, records::RecordStore::Access::ReadOnly).Query({});
        ASSERT_EQ(records.size(), 1u);
        // The data was read, but the unit counts as failed because its file could not be saved;
        // the record keeps the system's reason.
        EXPECT_EQ(records[0].result, records::UnitResult::Failed);
        EXPECT_EQ(records[0].statusText, "Save failed: No space left on device");
    }
}

// A folder that takes no file is found before any receiver is read.
TEST_F(CliRead, OutputIntoAMissingFolderFailsBeforeReading) {
    // A working sender is on the port, so an empty frame list at the end means that the program
    // did not ask, not that nobody was listening.
    SimulatedSender sender(SenderOptions{});
    sender.Start();
    const std::string output = folder_.PathOf("missing/out.bin");
    const auto result = RunCli({"read", "--kind", "programs", "--output", output, "--port", sender.DevicePath()});
    EXPECT_EQ(result.exitCode, 2) << result.out << result.err;
    // The whole error output is compared, not searched: this one line is all that may be printed
    // there.
    EXPECT_EQ(result.err, "--output " + output + ": cannot create a file in " + folder_.PathOf("missing") +
                              ": No such file or directory\n");
    EXPECT_TRUE(sender.Frames().empty()) << "the receiver was asked for data";
}

}  // namespace
