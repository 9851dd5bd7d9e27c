// Port discovery with identities over a made-up sysfs and /dev/serial tree, and how a
// name the user gives (--port) is matched to a port.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/pccom_line_manager.h"
#include "serial/port_discovery.h"
#include "support/case_name.h"
#include "support/device_tree.h"
#include "support/temp_folder.h"

using namespace VelmarToolSet;
namespace fs = std::filesystem;

namespace {

// These two names differ only in one digit, 0:2 against 0:3, so a port that is given the wrong
// socket shows up as a wrong byPath.
const char* const kSocket2 = "pci-0000:00:14.0-usb-0:2:1.0-port0";
const char* const kSocket3 = "pci-0000:00:14.0-usb-0:3:1.0-port0";
const char* const kFtdiId = "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
const char* const kArduinoId = "usb-Arduino__www.arduino.cc__0043_75833353035351D0A1E1-if00";

// Expected identity; links by their name in by-path / by-id, devices by their tty name.
struct Expected {
    // An empty string means that the port must have no such name or id. Names here are bare; the
    // test puts the temporary root and the folder in front of them before it compares.
    std::string tty, byPath, byId, driver, usbId;
};

struct IdentityCase {
    const char* what;
    // The fields are used in the order tty name, driver, USB vendor, USB product and a last value
    // that only the on-board ports set. There "4" marks a port that is listed and "0" one that is
    // left out.
    std::vector<sl_test::FakeTtySpec> ttys;
    // A relative target counts from the folder of the link, so ../../ttyUSB0 in dev/serial/by-path
    // leads to dev/ttyUSB0 under the same root.
    std::vector<std::pair<std::string, std::string>> byPath;  // link name -> target
    std::vector<std::pair<std::string, std::string>> byId;
    std::vector<Expected> expected;
};

class PortIdentityTest : public ::testing::TestWithParam<IdentityCase> {
protected:
    // The folder must be declared before the tree: members are built in this order, and the tree
    // takes its root from folder_.Path(). They are destroyed in reverse, so the folder outlives
    // the tree.
    sl_test::TempFolder folder_;
    sl_test::DeviceTree tree_{folder_.Path()};
};

TEST_P(PortIdentityTest, DiscoversEachPortWithItsNames) {
    const IdentityCase& c = GetParam();
    SCOPED_TRACE(c.what);
    for (const auto& tty : c.ttys) tree_.AddTty(tty);
    for (const auto& link : c.byPath) tree_.AddByPath(link.first, link.second);
    for (const auto& link : c.byId) tree_.AddById(link.first, link.second);

    const std::vector<PortIdentity> ports = DiscoverPorts(folder_.Path());
    // This has to be an ASSERT, because the loop below uses the index of a found port to read
    // c.expected; with more ports than expected it would run past the end.
    ASSERT_EQ(ports.size(), c.expected.size());
    const std::string root = folder_.Path();
    for (size_t i = 0; i < ports.size(); ++i) {
        const Expected& e = c.expected[i];
        EXPECT_EQ(ports[i].device, root + "/dev/" + e.tty);
        // Without the test for an empty name, a port with no link would be compared with the bare
        // by-path folder instead of "".
        EXPECT_EQ(ports[i].byPath, e.byPath.empty() ? "" : root + "/dev/serial/by-path/" + e.byPath);
        EXPECT_EQ(ports[i].byId, e.byId.empty() ? "" : root + "/dev/serial/by-id/" + e.byId);
        EXPECT_EQ(ports[i].driver, e.driver);
        EXPECT_EQ(ports[i].usbId, e.usbId);
    }
}

// Expected ports stand in the order discovery must return them, whatever the order they are added
// in. In the last case ttyUSB10 is added first but ttyUSB2 must come first, since 2 is less than
// 10, and each must keep the socket whose link leads to it.
const IdentityCase kCases[] = {
    {"USB adapter with by-path and by-id links",
     {{"ttyUSB0", "ftdi_sio", "0403", "6001", ""}},
     {{kSocket2, "../../ttyUSB0"}},
     {{kFtdiId, "../../ttyUSB0"}},
     {{"ttyUSB0", kSocket2, kFtdiId, "ftdi_sio", "0403:6001"}}},
    {"ACM device with a by-id link only",
     {{"ttyACM0", "cdc_acm", "2341", "0043", ""}},
     {},
     {{kArduinoId, "../../ttyACM0"}},
     {{"ttyACM0", "", kArduinoId, "cdc_acm", "2341:0043"}}},
    {"on-board UART: no USB id; one without a UART is left out",
     {{"ttyS0", "serial8250", "", "", "4"}, {"ttyS1", "serial8250", "", "", "0"}},
     {},
     {},
     {{"ttyS0", "", "", "serial8250", ""}}},
    {"dangling links are left out, the port they do not lead to stays",
     {{"ttyUSB0", "ch341-uart", "1a86", "7523", ""}},
     {{kSocket3, "../../ttyUSB7"}},
     {{"usb-gone-if00-port0", "/nonexistent/ttyUSB9"}},
     {{"ttyUSB0", "", "", "ch341-uart", "1a86:7523"}}},
    {"two adapters in port order, each with its own socket",
     {{"ttyUSB10", "ftdi_sio", "0403", "6001", ""}, {"ttyUSB2", "pl2303", "067b", "2303", ""}},
     {{kSocket2, "../../ttyUSB10"}, {kSocket3, "../../ttyUSB2"}},
     {},
     {{"ttyUSB2", kSocket3, "", "pl2303", "067b:2303"}, {"ttyUSB10", kSocket2, "", "ftdi_sio", "0403:6001"}}},
};

INSTANTIATE_TEST_SUITE_P(Tree, PortIdentityTest, ::testing::ValuesIn(kCases), sl_test::CaseNameFromWhat());

// A root that does not exist must give an empty list; an exception from the file system would fail
// this test.
TEST(PortIdentity, MissingRootGivesNoPorts) { EXPECT_TRUE(DiscoverPorts("/nonexistent/root").empty()); }

// Holds one adapter that can be reached by its device, its socket link and its id link, so each
// test can ask which of the three a given name ends up as.
class PortNameTest : public ::testing::Test {
protected:
    void SetUp() override {
        tree_.AddTty({"ttyUSB0", "ftdi_sio", "0403", "6001", ""});
        // The paths returned here are the expected values of the tests below: what a bare link
        // name resolves to, and what a line opens.
        byPath_ = tree_.AddByPath(kSocket2, "../../ttyUSB0");
        byId_ = tree_.AddById(kFtdiId, "../../ttyUSB0");
    }
    std::string Root() const { return folder_.Path(); }

    sl_test::TempFolder folder_;
    sl_test::DeviceTree tree_{folder_.Path()};
    std::string byPath_, byId_;
};

TEST_F(PortNameTest, BareNamesAreLinksThenDevices) {
    EXPECT_EQ(ResolvePortName(kSocket2, Root()), byPath_);
    EXPECT_EQ(ResolvePortName(kFtdiId, Root()), byId_);
    // No link has this name, so it is taken as a device under the root's dev folder.
    EXPECT_EQ(ResolvePortName("ttyUSB0", Root()), Root() + "/dev/ttyUSB0");
    EXPECT_EQ(ResolvePortName("/dev/ttyS3", Root()), "/dev/ttyS3") << "a path is taken as it is";
    // With no root given the lookup uses the system's own tree. The made-up socket has no link
    // there, so the name is treated like a device name and gets /dev/ in front.
    EXPECT_EQ(ResolvePortName(kSocket2), "/dev/" + std::string(kSocket2)) << "not in the real tree";
}

TEST_F(PortNameTest, EveryNameOfAPortOpensItsSocketLink) {
    // Whatever the user names, the line opens the socket's link, which survives a replug.
    for (const std::string& name : {Root() + "/dev/ttyUSB0", byPath_, byId_, std::string(kSocket2), std::string(kFtdiId)}) {
        SCOPED_TRACE(name);
        PCCOMLineManager manager(std::vector<std::string>{name}, Root());
        ASSERT_EQ(manager.Count(), 1);
        EXPECT_EQ(manager.OpenName(0), byPath_);
        // The identity is complete whichever name was given: a line named by its device still
        // learns its id link and USB id from discovery.
        const PortIdentity identity = manager.Identity(0);
        EXPECT_EQ(identity.byId, byId_);
        EXPECT_EQ(identity.usbId, "0403:6001");
        std::string device;
        EXPECT_EQ(manager.PortName(0, device), Root() + "/dev/ttyUSB0") << "the device, not the link";
    }
}

TEST_F(PortNameTest, ALinkElsewhereStaysTheStableNameWhileItsTargetChanges) {
    // A bench's own link to a device that discovery does not list (a pseudo-terminal).
    const std::string first = folder_.Write("pts-3", "");
    const std::string second = folder_.Write("pts-4", "");
    const std::string link = folder_.PathOf("slot1");
    fs::create_symlink(first, link);
    PCCOMLineManager manager(std::vector<std::string>{link}, Root());
    EXPECT_EQ(manager.OpenName(0), link);
    // Identity follows the link each time it is asked, so the same manager reports another device
    // once the link has a new target.
    EXPECT_EQ(manager.Identity(0).device, first);
    EXPECT_EQ(manager.Identity(0).StableName(), link);
    fs::remove(link);  // the port is lost ...
    // Nothing on disk carries the name at this moment, so it has to come from what the manager was
    // given at the start.
    EXPECT_EQ(manager.Identity(0).StableName(), link);
    fs::create_symlink(second, link);  // ... and comes back under another number
    EXPECT_EQ(manager.Identity(0).device, second);
    EXPECT_EQ(manager.Identity(0).StableName(), link);
}

TEST_F(PortNameTest, UnknownNamesStayAsGiven) {
    PCCOMLineManager manager(std::vector<std::string>{"/nonexistent/ttyX"}, Root());
    EXPECT_EQ(manager.OpenName(0), "/nonexistent/ttyX");
    std::string device;
    EXPECT_EQ(manager.PortName(0, device), "/nonexistent/ttyX");
    // A path that matches no discovered port must not be passed off as a socket link.
    EXPECT_EQ(manager.Identity(0).byPath, "");
}

}  // namespace
