// The adapter's latency timer, over pseudo-terminals standing in for FTDI adapters in a
// made-up device tree whose latency_timer the simulated receiver's adapter model obeys:
// the program sets it to 1 ms while the port is open and puts the old value back, keeps
// working where it cannot and says so once, and `ports` shows and checks it.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "serial/latency_timer.h"
#include "serial/pccom.h"
#include "sim/simulated_receiver.h"
#include "sim/simulated_sender.h"
#include "support/case_name.h"
#include "support/cli_runner.h"
#include "support/device_tree.h"
#include "support/package_builder.h"
#include "support/temp_folder.h"
#include "support/test_upgrade_image.h"

using namespace VelmarToolSet;
namespace fs = std::filesystem;

namespace {

// The tests below claim that a warning comes exactly once, which a plain find could not tell from
// a repeated one.
size_t Occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The temporary folder plays the device root, both for a PCCOM opened in the test and for the tool
// run with --device-root. Both therefore see the same adapter and the same timer file, which the
// tests read back to see what was written.
class LatencyTimerTest : public ::testing::Test {
protected:
    std::string Root() const { return folder_.Path(); }
    std::string TimerFile() const { return tree_.LatencyTimerFile("ttyUSB0"); }

    // An FTDI adapter ttyUSB0 with this timer, a simulated receiver behind it.
    void PlugAdapter(const std::string& timer) {
        ReceiverOptions options;
        // The simulated adapter and the port under test share this one file, so a value that the
        // port writes reaches the adapter's model.
        options.latencyTimerFile = TimerFile();
        receiver_ = std::make_unique<SimulatedReceiver>(options);
        tree_.AddTty({"ttyUSB0", "ftdi_sio", "0403", "6001", ""}, timer);
        // The link needs the receiver's device path, so the receiver is built before the tree
        // entry, but it is started only once the tty and its link are in place.
        device_ = tree_.LinkDevice("ttyUSB0", receiver_->DevicePath());
        receiver_->Start();
    }

    // Needs PlugAdapter first, and a port opened by the test must be closed again, so that the
    // tool alone reads the receiver's requests.
    sl_test::CliResult Upgrade() const {
        const std::string package = folder_.Write("app.pck", sl_test::MakePackage(2, sl_test::PatternPayload(8000)));
        return sl_test::RunCli({"upgrade", "--device-root", Root(), "--port", "ttyUSB0", package});
    }

    sl_test::TempFolder folder_;
    // Built from folder_'s path, so it must stay declared after folder_: members are initialized
    // in the order of their declaration.
    sl_test::DeviceTree tree_{folder_.Path()};
    std::unique_ptr<SimulatedReceiver> receiver_;
    std::string device_;
};

TEST_F(LatencyTimerTest, OneMillisecondWhileThePortIsOpenAndTheOldValueAfterClose) {
    PlugAdapter("16");
    PCCOM port(115200, device_, Root());
    ASSERT_TRUE(port.Open()) << port.LastError();
    EXPECT_EQ(ReadLatencyTimer(TimerFile()), 1);
    EXPECT_EQ(port.PortWarning(), "");
    unsigned char byte = 0;
    EXPECT_EQ(port.Read(&byte, 1), 1u) << "the receiver's header requests come through the adapter";
    port.Close();
    // The 16 that PlugAdapter wrote is back as soon as Close returns; the port object still exists
    // here, so this does not depend on its destructor.
    EXPECT_EQ(ReadLatencyTimer(TimerFile()), 16);

    const sl_test::CliResult run = Upgrade();
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    // Stays at one because the port opened above only read a byte and sent no image; the tool's
    // run delivers the only one.
    EXPECT_EQ(receiver_->ImageCount(), 1u);
    EXPECT_EQ(run.out.find("latency timer"), std::string::npos) << run.out;
    EXPECT_EQ(ReadLatencyTimer(TimerFile()), 16) << "put back when the tool closed the port";
}

TEST_F(LatencyTimerTest, ATimerOfOneIsLeftAsItIs) {
    PlugAdapter("1");
    PCCOM port(115200, device_, Root());
    ASSERT_TRUE(port.Open()) << port.LastError();
    port.Close();
    // Compares the file's whole text, not just the number, so a rewrite in another form would show
    // as well.
    EXPECT_EQ(sl_test::ReadWholeFile(TimerFile()), "1\n");
}

// `expected` is the text that both the port's own warning and the tool's output must contain; the
// tool puts "COM1: warning: " before it.
struct UnwritableCase {
    const char* what;
    bool needsNonRoot;  // file modes bind only other users than root
    std::string expected;
};

class UnwritableTimerTest : public LatencyTimerTest, public ::testing::WithParamInterface<UnwritableCase> {};

TEST_P(UnwritableTimerTest, PortStillWorksAndTheToolSaysOnceWhatItCosts) {
    const UnwritableCase& c = GetParam();
    // Root would write the read-only file without an error, so no warning would come and the case
    // would fail for the wrong reason.
    if (c.needsNonRoot && ::geteuid() == 0) GTEST_SKIP() << "root writes a read-only file";
    PlugAdapter("16");
    if (c.needsNonRoot) {
        fs::permissions(TimerFile(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    } else {
        // A folder where the file was: nobody writes it, root included; its timer cannot
        // be read either, so the adapter keeps FTDI's 16 ms.
        fs::remove(TimerFile());
        // The file has to be removed first, since a folder cannot be created under a name that a
        // file still holds.
        fs::create_directory(TimerFile());
    }

    PCCOM port(115200, device_, Root());
    ASSERT_TRUE(port.Open()) << port.LastError();
    EXPECT_NE(port.PortWarning().find(c.expected), std::string::npos) << port.PortWarning();
    // The warning must also carry the command that sets the timer by hand, with the path of this
    // very file.
    EXPECT_NE(port.PortWarning().find("echo 1 | sudo tee " + TimerFile()), std::string::npos) << port.PortWarning();
    port.Close();

    const sl_test::CliResult run = Upgrade();
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(receiver_->ImageCount(), 1u);
    EXPECT_EQ(Occurrences(run.out, "COM1: warning: " + c.expected), 1u) << run.out;
    // Both cases expect the same cost, because both reckon with 16 ms: the read-only file still
    // tells its value, and for the folder FTDI's default is assumed.
    EXPECT_NE(run.out.find("up to 8.2 s per MB at 115200 baud (8 %)"), std::string::npos) << run.out;
}

// A read-back opens its port the same way, and says the same once.
TEST_F(LatencyTimerTest, AReadBackSaysWhatTheTimerCostsToo) {
    // PlugAdapter would put a receiver behind the adapter, but a read-back needs a device that
    // sends, so this test builds the tree entry itself. receiver_ stays null here, and Upgrade's
    // checks on it do not apply.
    SenderOptions options;
    options.factoryData = MakeDemoFactoryBlock();
    SimulatedSender sender(options);
    sender.Start();
    tree_.AddTty({"ttyUSB0", "ftdi_sio", "0403", "6001", ""}, "16");
    fs::remove(TimerFile());
    fs::create_directory(TimerFile());  // nobody writes it, root included
    tree_.LinkDevice("ttyUSB0", sender.DevicePath());

    const sl_test::CliResult read = sl_test::RunCli({"read", "--device-root", Root(), "--port", "ttyUSB0", "--kind",
                                                     "factory", "--output", folder_.PathOf("factory.ftc")});
    EXPECT_EQ(read.exitCode, 0) << read.out << read.err;
    EXPECT_EQ(Occurrences(read.out, "COM1: warning: latency timer (16 ms on FTDI adapters) on ttyUSB0 could not be "
                                    "set to 1 ms (is a directory)"),
              1u)
        << read.out;
}

// The wording shows whether the old value could be read: "16 ms on FTDI adapters" is the general
// default, used for the folder, while "latency timer 16 ms" was read from the file. The first case
// runs for root too.
const UnwritableCase kUnwritableCases[] = {
    {"folder in place of the file", false,
     "latency timer (16 ms on FTDI adapters) on ttyUSB0 could not be set to 1 ms (is a directory)"},
    {"read-only file", true, "latency timer 16 ms on ttyUSB0 could not be set to 1 ms (permission denied)"},
};

INSTANTIATE_TEST_SUITE_P(Unwritable, UnwritableTimerTest, ::testing::ValuesIn(kUnwritableCases),
                         sl_test::CaseNameFromWhat());

struct PortsCase {
    const char* what;
    std::string timer;
    std::vector<std::string> inList;
    std::vector<std::string> inCheck;
    bool warned;
};

class PortsLatencyTest : public LatencyTimerTest, public ::testing::WithParamInterface<PortsCase> {};

TEST_P(PortsLatencyTest, ListsTheTimerAndCheckWarnsAboveTwoMilliseconds) {
    const PortsCase& c = GetParam();
    PlugAdapter(c.timer);
    const sl_test::CliResult list = sl_test::RunCli({"ports", "--device-root", Root()});
    EXPECT_EQ(list.exitCode, 0) << list.out << list.err;
    for (const auto& text : c.inList) EXPECT_NE(list.out.find(text), std::string::npos) << text << "\n" << list.out;

    const sl_test::CliResult check = sl_test::RunCli({"ports", "--check", "--device-root", Root()});
    EXPECT_EQ(check.exitCode, 0) << "a slow port is still usable\n" << check.out << check.err;
    for (const auto& text : c.inCheck) EXPECT_NE(check.out.find(text), std::string::npos) << text << "\n" << check.out;
    // Compared as two truth values, so a case with `warned` false fails if the check mentions the
    // timer at all.
    EXPECT_EQ(check.out.find("latency timer") != std::string::npos, c.warned) << check.out;
}

// The cases lie on both sides of the limit: 2 ms still passes and 16 ms is warned about. Texts are
// searched for anywhere in the output, so the /sys path matches even with the test's root in front
// of it. An adapter without a timer shows "-" in its column.
const PortsCase kPortsCases[] = {
    {"FTDI default",
     "16",
     {"16 ms"},
     {"ok, but latency timer 16 ms: up to 8.2 s per MB at 115200 baud (8 %)",
      "/sys/bus/usb-serial/devices/ttyUSB0/latency_timer (the package's udev rule"},
     true},
    {"two milliseconds pass", "2", {"2 ms"}, {": ok"}, false},
    {"set by the udev rule", "1", {"1 ms"}, {": ok"}, false},
    {"driver without a timer", "", {"0403:6001  -  "}, {": ok"}, false},
};

INSTANTIATE_TEST_SUITE_P(Ports, PortsLatencyTest, ::testing::ValuesIn(kPortsCases), sl_test::CaseNameFromWhat());

}  // namespace
