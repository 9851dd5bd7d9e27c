// The line manager of serial devices and the process-wide accessor.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/upgrade_line.h"
#include "serial/pccom.h"
#include "protocol/pccom_line_manager.h"
#include "support/system_texts.h"

using namespace VelmarToolSet;

namespace {

// Checks that PCCOMLineManager makes one line for each device name, in the order given, and that a
// port it creates takes its name and rate from that line. The last test covers the process-wide
// manager, which InstallLineManager sets and TheLineManager returns.
TEST(PCCOMLineManager, LineIndexIsThePositionOfTheDevice) {
    const std::vector<std::string> devices = sl_test::SampleDeviceNames();
    PCCOMLineManager manager(devices);
    ASSERT_EQ(manager.Count(), 3);
    for (int i = 0; i < 3; ++i) {
        std::string out = "old";
        // The name is written over the old text, and the result is a reference to the caller's own
        // string.
        EXPECT_EQ(&manager.PortName(i, out), &out);
        EXPECT_EQ(out, devices[static_cast<size_t>(i)]);
        EXPECT_EQ(manager.Line(i)->LineIndex(), i);
        EXPECT_EQ(manager.LineInfo(i)->LineIndex(), i);
        EXPECT_EQ(manager.Line(i), manager.Line(i)) << "the same line every time";
    }
}

TEST(PCCOMLineManager, NoDevicesNoLines) { EXPECT_EQ(PCCOMLineManager(std::vector<std::string>{}).Count(), 0); }

TEST(PCCOMLineManager, CreateCommMakesANewClosedPortAtTheLinesRate) {
    const std::vector<std::string> devices = sl_test::SampleDeviceNames();
    PCCOMLineManager manager(devices);
    manager.Line(1)->SetBaudRate(9600);  // an idle line only stores it

    auto first = std::dynamic_pointer_cast<PCCOM>(manager.CreateComm(1));
    auto second = std::dynamic_pointer_cast<PCCOM>(manager.CreateComm(1));
    // The cast gives null for another kind of port, so this stops the test before the pointers are
    // used.
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->PortName(), devices[1]);
    EXPECT_EQ(first->BaudRate(), 9600);
    EXPECT_FALSE(first->IsOpen());
    EXPECT_EQ(std::dynamic_pointer_cast<PCCOM>(manager.CreateComm(0))->BaudRate(), 115200);
}

TEST(TheLineManager, IsTheInstalledManagerUntilReplaced) {
    auto first = std::make_shared<PCCOMLineManager>(std::vector<std::string>{"/dev/a"});
    InstallLineManager(first);
    EXPECT_EQ(&TheLineManager(), first.get());

    auto second = std::make_shared<PCCOMLineManager>(std::vector<std::string>{"/dev/b", "/dev/c"});
    InstallLineManager(second);
    // The test still holds the first manager, so the second cannot have the same address and the
    // comparison tells them apart.
    EXPECT_EQ(&TheLineManager(), second.get());
    EXPECT_EQ(TheLineManager().Count(), 2);
}

}  // namespace
