// Ports that keep their identity, over pseudo-terminals standing in for USB adapters in a
// made-up device tree: a line on a socket's by-path link gets its adapter back after a
// replug, even on a new tty; --port takes a by-path name; `ports` lists the identities
// and `ports --check` fails on a port that cannot be used.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/pccom_line_manager.h"
#include "protocol/port_hot_plug.h"
#include "protocol/protocol_worker.h"
#include "protocol/upgrade_line.h"
#include "serial/port_discovery.h"
#include "session/line_status.h"
#include "sim/pty_pair.h"
#include "sim/simulated_receiver.h"
#include "support/case_name.h"
#include "support/cli_runner.h"
#include "support/device_tree.h"
#include "support/line_event_log.h"
#include "support/package_builder.h"
#include "support/temp_folder.h"
#include "support/test_upgrade_image.h"
#include "upgrade_data/upgrade_list.h"

using namespace VelmarToolSet;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Only the bare link name, without a folder: SocketLink() puts the by-path folder in front of it,
// and the command-line test hands it to --port as it stands.
const std::string kSocket = "pci-0000:00:14.0-usb-0:2:1.0-port0";
const std::string kAdapter = "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";

// Each test gets its own temporary folder, which serves as the device root for discovery and for
// the command line, so ports of the real machine stay out of the results.
class PortReplugTest : public ::testing::Test {
protected:
    // The receiver's link is placed in this folder, and a link cannot be made in a folder that
    // does not exist, so this has to come before any receiver is built.
    void SetUp() override { fs::create_directories(folder_.Path() + "/dev/serial/by-path"); }
    // The installed manager outlives the test, so one without ports takes its place. The vector's
    // type is spelled out because the manager can also be built from device names, and bare braces
    // would fit both.
    void TearDown() override { InstallLineManager(std::make_shared<PCCOMLineManager>(std::vector<PortIdentity>{})); }

    std::string Root() const { return folder_.Path(); }
    std::string SocketLink() const { return Root() + "/dev/serial/by-path/" + kSocket; }

    sl_test::TempFolder folder_;
    // Built from folder_.Path(), so it must stay declared after folder_: members are initialized
    // in the order of declaration.
    sl_test::DeviceTree tree_{folder_.Path()};
};

TEST_F(PortReplugTest, AdapterBackInItsSocketOnANewTtyFinishesTheNextUnitOnItsLine) {
    ReceiverOptions options;
    options.linkPath = SocketLink();
    // 6000 is well below the 16000 bytes of payload, so the first unit cannot have its whole image
    // when the cable goes.
    options.closeAfterBytes = 6000;  // pulled in the middle of the first unit
    options.replugAfterMs = 500;
    options.receivers = 2;
    // 60 s is longer than any single wait below.
    options.pauseBetweenReceiversMs = 60000;  // the next unit comes on the new cable only
    SimulatedReceiver receiver(options);
    tree_.AddTty({"ttyUSB0", "ftdi_sio", "0403", "6001", ""});
    // The tree's ttyUSB0 and the socket's link must lead to the same pseudo-terminal, or discovery
    // could not match the adapter to its socket.
    tree_.LinkDevice("ttyUSB0", CurrentDevice(SocketLink()));
    receiver.Start();

    auto manager = PCCOMLineManager::FromDiscovery(Root());
    InstallLineManager(manager);
    ASSERT_EQ(manager->Count(), 1);
    // The line opens the link and not the tty behind it; that is what lets it open again after the
    // tty has changed.
    ASSERT_EQ(manager->OpenName(0), SocketLink());

    UpgradeList list;
    list.AddFile(folder_.Write("app.pck", sl_test::MakePackage(2, sl_test::PatternPayload(16000))));
    sl_test::LineEventLog log;
    std::shared_ptr<UpgradeLine> line = manager->Line(0);
    ASSERT_TRUE(line->Start(log.Callback(), list, true));

    ASSERT_TRUE(log.WaitFor(EvPortLost, 1, 20s));
    // The first opening of the port raises EvConnected too, so the whole event with its
    // kReconnected value is looked for instead of counting events by code.
    const sl_test::LineEvent reconnected{0, EvConnected, kReconnected};
    ASSERT_TRUE(sl_test::WaitUntil([&] {
        const auto events = log.Events();
        return std::find(events.begin(), events.end(), reconnected) != events.end();
    }, 20s));
    // The kernel gives the adapter a new number; udev points the socket's link at it.
    tree_.RemoveTty("ttyUSB0");
    tree_.AddTty({"ttyUSB1", "ftdi_sio", "0403", "6001", ""});
    // The link is resolved afresh here, since the device behind it may differ from the one before
    // the pull.
    tree_.LinkDevice("ttyUSB1", CurrentDevice(SocketLink()));
    // A socket that already has a line must not get a second one; the count of 1 further down
    // checks the same from the manager's side.
    EXPECT_TRUE(AddPluggedInPorts().empty()) << "the socket has its line";
    ASSERT_TRUE(RestartAfterReconnect(*line, list, log.Callback(), true));

    ASSERT_TRUE(log.WaitFor(EvUpgradeOk, 1, 30s)) << "the same line upgrades the next unit";
    // Two receivers were set up but one image is recorded: the unit whose cable was pulled leaves
    // none.
    ASSERT_EQ(receiver.ImageCount(), 1u);
    EXPECT_TRUE(receiver.Received()[0].reportedOk);
    EXPECT_EQ(manager->Count(), 1);
    std::string device;
    // The label follows the link to the present tty, while the identity on the next line keeps the
    // link itself.
    EXPECT_EQ(manager->PortName(0, device), CurrentDevice(SocketLink())) << "the label shows the current tty";
    EXPECT_EQ(manager->Identity(0).byPath, SocketLink());

    line->Close();
    // The bounded wait comes before the join, so a worker that does not stop fails the test here
    // and does not block it in JoinWorker.
    ASSERT_TRUE(sl_test::WaitUntil([&] { return line->IsIdle(); }, 15s));
    line->JoinWorker();
}

TEST_F(PortReplugTest, CliUpgradeTakesABarePathName) {
    ReceiverOptions options;
    options.linkPath = SocketLink();
    SimulatedReceiver receiver(options);
    receiver.Start();
    const std::string package = folder_.Write("app.pck", sl_test::MakePackage(2, sl_test::PatternPayload(8000)));

    // --device-root makes the command look the bare name up in the made-up tree.
    const sl_test::CliResult run =
        sl_test::RunCli({"upgrade", "--device-root", Root(), "--port", kSocket, package});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Upgrade finished"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("COM1 (" + CurrentDevice(SocketLink()) + ")"), std::string::npos) << run.out;
    EXPECT_EQ(receiver.ImageCount(), 1u);
}

TEST_F(PortReplugTest, PortsListsEachPortsIdentity) {
    // Has to live until the command has run: the "yes" under "can open" depends on this
    // pseudo-terminal still being there.
    PtyPair adapter;
    tree_.AddTty({"ttyUSB0", "ftdi_sio", "0403", "6001", ""});
    tree_.LinkDevice("ttyUSB0", adapter.SlavePath());
    tree_.AddByPath(kSocket, "../../ttyUSB0");
    tree_.AddById(kAdapter, "../../ttyUSB0");
    tree_.AddTty({"ttyS0", "serial8250", "", "", "4"});  // no device node: cannot be opened

    const sl_test::CliResult run = sl_test::RunCli({"ports", "--device-root", Root()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> lines;
    // Each line ends at its '\n', and text after the last one is dropped. The expected three are
    // the heading and two ports.
    for (size_t at = 0, end; (end = run.out.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(run.out.substr(at, end - at));
    ASSERT_EQ(lines.size(), 3u) << run.out;
    // Cells are parted by two or more spaces, so a single space stays inside its cell: "latency
    // can open" gives "latency" and "can open". For the last cell end is npos, and substr cuts the
    // huge count down to the end of the text.
    auto words = [](const std::string& text) {
        std::vector<std::string> result;
        for (size_t at = 0; at < text.size();) {
            const size_t end = text.find("  ", at);
            result.push_back(text.substr(at, end - at));
            if (end == std::string::npos) break;
            at = text.find_first_not_of(' ', end);
        }
        return result;
    };
    EXPECT_EQ(words(lines[0]),
              (std::vector<std::string>{"line", "device", "by-path", "by-id", "driver", "usb", "latency", "can open"}));
    EXPECT_EQ(words(lines[1]), (std::vector<std::string>{"0", Root() + "/dev/ttyS0", "-", "-", "serial8250", "-", "-",
                                                         "gone (" + std::string(std::strerror(ENOENT)) + ")"}));
    EXPECT_EQ(words(lines[2]),
              (std::vector<std::string>{"1", adapter.SlavePath(), kSocket, kAdapter, "ftdi_sio", "0403:6001", "-", "yes"}));
}

struct CheckCase {
    const char* what;
    bool modemManager;  // a fake ModemManager holds the adapter
    bool pulledSocket;  // a second socket's link leads nowhere
    int exitCode;
    std::vector<std::string> inOutput;
};

class PortsCheckTest : public PortReplugTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(PortsCheckTest, ExitsOneWhenAnyPortCannotBeUsed) {
    const CheckCase& c = GetParam();
    PtyPair adapter;
    tree_.AddTty({"ttyUSB0", "ftdi_sio", "0403", "6001", ""});
    const std::string device = tree_.LinkDevice("ttyUSB0", adapter.SlavePath());
    tree_.AddByPath(kSocket, "../../ttyUSB0");
    // The number 812 comes back in the expected text as "PID 812".
    if (c.modemManager) tree_.AddProcess(812, "ModemManager", 11, adapter.SlavePath());
    if (c.pulledSocket) tree_.AddTty({"ttyUSB1", "ftdi_sio", "0403", "6001", ""});  // no node behind it

    const sl_test::CliResult run = sl_test::RunCli({"ports", "--check", "--device-root", Root()});
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    // Each fragment must occur somewhere in the output; their order is not checked.
    for (const auto& text : c.inOutput) EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
}

// "0  " is the line number with the gap after it, which shows that the usable port was listed. In
// the last case ttyUSB0 is still usable, so a single bad port is enough for exit code 1.
const CheckCase kCheckCases[] = {
    {"every port usable", false, false, 0, {"0  " }},
    {"held by ModemManager", true, false, 1, {"in use by ModemManager (PID 812)", "systemctl"}},
    {"one adapter gone", false, true, 1, {"ttyUSB1: gone", "plug the adapter in again"}},
};

// Test names cannot hold spaces, so the names are made from the `what` texts by a helper.
INSTANTIATE_TEST_SUITE_P(Check, PortsCheckTest, ::testing::ValuesIn(kCheckCases), sl_test::CaseNameFromWhat());

}  // namespace
