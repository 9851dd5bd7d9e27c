// Adapters plugged in while the program runs: new sockets become new lines, an adapter
// back in its old socket stays on its line. Over a made-up device tree.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/pccom_line_manager.h"
#include "protocol/port_hot_plug.h"
#include "protocol/upgrade_line.h"
#include "support/device_tree.h"
#include "support/temp_folder.h"

using namespace VelmarToolSet;

namespace {

// Adapters are plugged into and pulled from a made-up device tree, and the tests check which lines
// the manager gains. A by-path name built from the socket number identifies a socket, while the
// tty name may change between plugs. Some tests go through the installed manager and
// AddPluggedInPorts; the threaded one calls AddNewPorts on its own manager.
std::string Socket(int n) { return "pci-0000:00:14.0-usb-0:" + std::to_string(n) + ":1.0-port0"; }

class HotPlugTest : public ::testing::Test {
protected:
    // Every adapter gets the same ids, so the socket link is what tells two of them apart. The
    // link target climbs from dev/serial/by-path to dev.
    void Plug(int socket, const std::string& tty) {
        tree_.AddTty({tty, "ftdi_sio", "0403", "6001", ""});
        tree_.AddByPath(Socket(socket), "../../" + tty);
    }
    void Unplug(int socket, const std::string& tty) {
        tree_.RemoveTty(tty);
        std::remove((folder_.Path() + "/dev/serial/by-path/" + Socket(socket)).c_str());
    }
    // The installed manager outlives a test, so an empty one replaces it before the folder it
    // refers to is destroyed.
    void TearDown() override { InstallLineManager(std::make_shared<PCCOMLineManager>(std::vector<PortIdentity>{})); }

    // Must stay declared before tree_, whose initializer reads this folder's path.
    sl_test::TempFolder folder_;
    sl_test::DeviceTree tree_{folder_.Path()};
};

TEST_F(HotPlugTest, NewSocketGetsOneNewLineAndTheSameSocketNone) {
    Plug(2, "ttyUSB0");
    auto manager = PCCOMLineManager::FromDiscovery(folder_.Path());
    InstallLineManager(manager);
    ASSERT_EQ(manager->Count(), 1);
    EXPECT_TRUE(AddPluggedInPorts().empty()) << "nothing new";

    Plug(3, "ttyUSB1");
    EXPECT_EQ(AddPluggedInPorts(), std::vector<int>{1});
    ASSERT_EQ(manager->Count(), 2);
    EXPECT_EQ(manager->Identity(1).byPath, folder_.Path() + "/dev/serial/by-path/" + Socket(3));
    EXPECT_EQ(manager->Line(1)->LineIndex(), 1);
    EXPECT_TRUE(AddPluggedInPorts().empty()) << "added once only";

    // The first adapter is pulled and comes back into its socket under a new number.
    Unplug(2, "ttyUSB0");
    EXPECT_TRUE(AddPluggedInPorts().empty());
    Plug(2, "ttyUSB2");
    EXPECT_TRUE(AddPluggedInPorts().empty()) << "its line reopens it";
    EXPECT_EQ(manager->Count(), 2);
    std::string device;
    EXPECT_EQ(manager->PortName(0, device), folder_.Path() + "/dev/ttyUSB2");
}

TEST_F(HotPlugTest, FixedPortsAndSimulatedLinesDoNotGrow) {
    const std::string device = tree_.AddTty({"ttyUSB0", "ftdi_sio", "0403", "6001", ""});
    InstallLineManager(std::make_shared<PCCOMLineManager>(std::vector<std::string>{device}, folder_.Path()));
    Plug(3, "ttyUSB1");
    EXPECT_TRUE(AddPluggedInPorts().empty());
    EXPECT_EQ(TheLineManager().Count(), 1);
}

TEST_F(HotPlugTest, WorkersReadLinesWhileLinesAreAdded) {
    auto manager = PCCOMLineManager::FromDiscovery(folder_.Path());
    std::atomic<bool> stop{false};
    std::atomic<int> wrongIndex{0};
    std::thread worker([&] {
        std::string name;
        while (!stop) {
            // Lines are only added here, so each index below this count stays valid even if the
            // manager grows during the loop.
            const int count = manager->Count();
            for (int i = 0; i < count; ++i) {
                if (manager->Line(i)->LineIndex() != i || manager->LineInfo(i)->LineIndex() != i) ++wrongIndex;
                manager->PortName(i, name);
                (void)manager->Identity(i);
            }
        }
    });
    for (int n = 0; n < 24; ++n) {
        Plug(n + 1, "ttyUSB" + std::to_string(n));
        EXPECT_EQ(manager->AddNewPorts(), std::vector<int>{n});
    }
    stop = true;
    worker.join();
    EXPECT_EQ(manager->Count(), 24);
    EXPECT_EQ(wrongIndex.load(), 0);
}

}  // namespace
