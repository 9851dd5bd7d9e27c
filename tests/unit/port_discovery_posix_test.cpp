// Port discovery over a fake /sys/class/tty tree in a temporary folder (Linux).
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "serial/port_discovery_posix.h"

using namespace VelmarToolSet;
namespace fs = std::filesystem;

namespace {

// Each case lists made-up ttys and the device names expected from them. The fixture gives the case
// an empty root folder and deletes it afterwards, Make turns each tty into folders and links below
// that root, and DiscoverSerialPorts scans the result. The names are compared as a vector, so
// their order counts as well.
struct FakeTty {
    std::string name;
    bool hasDriver;
    const char* type;  // content of the `type` file; nullptr: no such file
};

struct DiscoveryCase {
    const char* what;
    std::vector<FakeTty> ttys;
    std::vector<std::string> expected;
};

class PortDiscoveryTest : public ::testing::TestWithParam<DiscoveryCase> {
protected:
    void SetUp() override {
        // Tests in one process share this path and run one after another, so leftovers are deleted
        // before the folder is made; the process id keeps simultaneous runs apart.
        root_ = fs::temp_directory_path() / ("sl-sysfs-" + std::to_string(getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    void Make(const FakeTty& tty) {
        const fs::path dir = root_ / tty.name;
        fs::create_directories(dir);
        if (tty.hasDriver) {
            // As in sysfs: device and driver are links to folders elsewhere.
            fs::create_directories(root_ / ".devices" / tty.name / "drv");
            fs::create_directory_symlink(root_ / ".devices" / tty.name, dir / "device");
            // The path passes through the device link just made, so this link lands under
            // .devices; with the two calls swapped its parent would not exist and the call would
            // throw.
            fs::create_directory_symlink(root_ / ".devices" / tty.name / "drv", dir / "device" / "driver");
        }
        if (tty.type) std::ofstream(dir / "type") << tty.type << "\n";
    }

    fs::path root_;
};

TEST_P(PortDiscoveryTest, FindsAndOrdersPorts) {
    const auto& c = GetParam();
    SCOPED_TRACE(c.what);
    for (const auto& tty : c.ttys) Make(tty);
    EXPECT_EQ(DiscoverSerialPorts(root_.string()), c.expected);
}

// Numbers compare as numbers: ttyUSB2 precedes ttyUSB10, which text order would reverse. The ttyS
// entries also depend on `type`: "4" is listed, while "0", "garbage" or no file is not.
const DiscoveryCase kCases[] = {
    {"empty folder", {}, {}},
    {"usb and acm adapters, sorted by number",
     {{"ttyUSB10", true, nullptr}, {"ttyUSB2", true, nullptr}, {"ttyACM0", true, nullptr}},
     {"/dev/ttyACM0", "/dev/ttyUSB2", "/dev/ttyUSB10"}},
    {"equal numbers ordered by name",
     {{"ttyUSB1", true, nullptr}, {"ttyACM1", true, nullptr}, {"ttyS1", true, "4"}},
     {"/dev/ttyACM1", "/dev/ttyS1", "/dev/ttyUSB1"}},
    {"legacy ports without a UART are left out",
     {{"ttyS0", true, "4"}, {"ttyS1", true, "0"}, {"ttyS2", true, nullptr}, {"ttyS3", true, "garbage"}},
     {"/dev/ttyS0"}},
    {"entries without a driver are left out",
     {{"ttyUSB0", false, nullptr}, {"ttyS0", false, "4"}, {"ttyACM3", true, nullptr}},
     {"/dev/ttyACM3"}},
    {"virtual terminals and other ttys are left out",
     {{"tty0", true, nullptr}, {"tty12", true, nullptr}, {"console", true, nullptr}, {"ptmx", true, nullptr},
      {"ttyprintk", true, nullptr}, {"ttyUSB0", true, nullptr}},
     {"/dev/ttyUSB0"}},
};

INSTANTIATE_TEST_SUITE_P(Sysfs, PortDiscoveryTest, ::testing::ValuesIn(kCases));

TEST(PortDiscovery, MissingFolderGivesNoPorts) {
    EXPECT_TRUE(DiscoverSerialPorts("/nonexistent/sys/class/tty").empty());
}

}  // namespace
