// Names of read-back saves: the port label, the proposed file name with port and time,
// and the extension added to a chosen name without one.
#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>

#include "protocol/line_manager.h"
#include "protocol/pccom_line_manager.h"
#include "session/read_back_session.h"
#include "support/system_texts.h"

namespace {

using namespace VelmarToolSet;

TEST(ReadBackFileNameTest, PortLabelIsTheRowLabelAndTheDevice) {
    const std::vector<std::string> devices = sl_test::SampleDeviceNames();
    // ReadBackPortLabel takes only an index, so the manager it asks has to be installed first. The
    // sample must hold at least two devices for the lines below.
    InstallLineManager(std::make_shared<PCCOMLineManager>(devices));
    EXPECT_EQ(ReadBackPortLabel(0), "COM1 (" + devices[0] + ")");
    EXPECT_EQ(ReadBackPortLabel(1), "COM2 (" + devices[1] + ")");
    // Labels count from 1, so index 5 gives COM6; without a device the brackets are left out.
    EXPECT_EQ(ReadBackPortLabel(5), "COM6") << "a line the manager does not have";
}

TEST(ReadBackFileNameTest, ProposedNameHoldsPortAndLocalTime) {
    std::tm when{};
    when.tm_year = 2026 - 1900;
    // tm_mon counts from 0, so 11 is December and appears as 12 in the name.
    when.tm_mon = 11;
    when.tm_mday = 15;
    when.tm_hour = 15;
    when.tm_min = 30;
    when.tm_sec = 12;
    // A negative value lets mktime work out whether daylight saving applies. As it reads the
    // fields as local time, the expected names hold in any time zone.
    when.tm_isdst = -1;
    const std::time_t stamp = std::mktime(&when);
    // Index 2 becomes COM3, and the kind picks the extension: .bin for Programs, .ftc for
    // FactoryDefault.
    EXPECT_EQ(ReadBackFileName(2, ReadKind::Programs, stamp), "COM3-20261215-153012.bin");
    EXPECT_EQ(ReadBackFileName(0, ReadKind::FactoryDefault, stamp), "COM1-20261215-153012.ftc");
}

TEST(ReadBackFileNameTest, ExtensionIsAddedOnlyWhenTheNameHasNone) {
    struct Case {
        const char* chosen;
        ReadKind kind;
        const char* saved;
    };
    // An extension the user typed is kept even if it is not the kind's own, as with out.txt. A dot
    // that starts the file name does not begin an extension.
    const Case cases[] = {
        {"/tmp/out", ReadKind::Programs, "/tmp/out.bin"},
        {"/tmp/out", ReadKind::FactoryDefault, "/tmp/out.ftc"},
        {"/tmp/out.bin", ReadKind::Programs, "/tmp/out.bin"},
        {"/tmp/out.txt", ReadKind::FactoryDefault, "/tmp/out.txt"},
        {"/tmp/v1.2/out", ReadKind::Programs, "/tmp/v1.2/out.bin"},  // the dot is the folder's
        {"/tmp/.hidden", ReadKind::Programs, "/tmp/.hidden.bin"},
        {"out", ReadKind::Programs, "out.bin"},
        {"/tmp/", ReadKind::Programs, "/tmp/"},  // no file name to extend
        {"", ReadKind::Programs, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(WithReadBackExtension(c.chosen, c.kind), c.saved) << c.chosen;
}

}  // namespace
