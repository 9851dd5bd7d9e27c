// Windows port names and the identity made from SetupAPI's strings: hardware ids, instance
// ids, location paths. Plain strings, so these run on every system.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "serial/setupapi_identity.h"
#include "support/case_name.h"

using namespace VelmarToolSet;

namespace {

const char* const kHub3Port2 = "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)#USB(2)";
const char* const kAcpiHub3Port2 = "ACPI(_SB_)#ACPI(PCI0)#ACPI(XHC_)#ACPI(RHUB)#ACPI(HS03)";

struct NameCase {
    const char* name;
    int number;
    const char* device;  // as it opens
};

TEST(WindowsPortNames, EveryFormOfAComPortOpensAlike) {
    const NameCase cases[] = {
        {"COM1", 1, "COM1"},
        {"com9", 9, "COM9"},
        {"COM10", 10, "\\\\.\\COM10"},
        {"com12", 12, "\\\\.\\COM12"},
        {"\\\\.\\COM12", 12, "\\\\.\\COM12"},
        {"\\\\.\\com3", 3, "COM3"},
        {"COM256", 0, "\\\\.\\COM256"},
        {"CNCA0", 0, "\\\\.\\CNCA0"},  // a virtual port driver's own name: a device all the same
        {"COM0", 0, "\\\\.\\COM0"},
        {"COM012", 0, "\\\\.\\COM012"},
        {"COM1X", 0, "\\\\.\\COM1X"},
        {"COM", 0, "\\\\.\\COM"},
        {"\\\\.\\CNCB0", 0, "\\\\.\\CNCB0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ComPortNumber(c.name), c.number);
        EXPECT_EQ(ComPortOpenName(c.name), c.device);
        EXPECT_TRUE(IsWindowsDeviceName(c.device));
    }
    EXPECT_FALSE(IsWindowsDeviceName("ttyUSB0"));
    EXPECT_FALSE(IsWindowsDeviceName(kHub3Port2));
    EXPECT_FALSE(IsWindowsDeviceName("\\\\.\\"));
}

TEST(SetupApiStrings, UsbIdFromHardwareAndInstanceIds) {
    const std::pair<const char*, const char*> cases[] = {
        {"USB\\VID_0403&PID_6001&REV_0600", "0403:6001"},
        {"FTDIBUS\\COMPORT&VID_0403&PID_6001", "0403:6001"},
        {"FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000", "0403:6001"},
        {"usb\\vid_1a86&pid_7523", "1a86:7523"},
        {"USB\\VID_2341&PID_0043&MI_00\\6&3A1B2C&0&0000", "2341:0043"},
        {"ACPI\\PNP0501", ""},
        {"USB\\VID_04&PID_6001", ""},        // too few digits
        {"USB\\VID_0403&PID_60G1", ""},      // not hex
        {"USB\\PID_6001&VID_0403", ""},      // product before vendor
        {"USB\\VID_0403", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(UsbIdFromDeviceId(c.first), c.second) << c.first;
}

TEST(SetupApiStrings, SerialNumberAndInterfaceFromInstanceIds) {
    struct Case {
        const char* id;
        const char* serial;
        int interface;
    };
    const Case cases[] = {
        {"USB\\VID_0403&PID_6001\\A50285BI", "A50285BI", -1},
        {"USB\\VID_2341&PID_0043\\75833353035351D0A1E1", "75833353035351D0A1E1", -1},
        // Windows makes one up when the device has none: it changes with the socket.
        {"USB\\VID_1A86&PID_7523\\5&2A3B4C5D&0&2", "", -1},
        {"USB\\VID_0403&PID_6010&MI_01\\6&1234ABCD&0&0001", "", 1},
        {"USB\\VID_0403&PID_6011&MI_0A\\6&1234ABCD&0&000A", "", 10},
        {"FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000", "", -1},
        {"ACPI\\PNP0501\\1", "", -1},
        {"USB\\ROOT_HUB30\\4&1B2C3D4E&0&0", "", -1},
        {"USB\\VID_0403&PID_6001", "", -1},
        {"USB\\VID_0403&PID_6001\\", "", -1},
        {"USB\\VID_0403&PID_6001\\A B", "", -1},
        {"", "", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SerialFromInstanceId(c.id), c.serial) << c.id;
        EXPECT_EQ(InterfaceFromInstanceId(c.id), c.interface) << c.id;
    }
}

TEST(SetupApiStrings, SocketFromLocationPaths) {
    struct Case {
        std::vector<std::string> paths;
        std::string socket;
    };
    const Case cases[] = {
        {{kHub3Port2, kAcpiHub3Port2}, kHub3Port2},
        {{kAcpiHub3Port2, kHub3Port2}, kHub3Port2},  // the PCI form names every hub on the way
        {{"pciroot(0)#pci(1400)#usbroot(0)#usb(3)"}, "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)"},
        {{"ACPIROOT(0)#ACPI(_SB_)#ACPI(UAR1)"}, "ACPIROOT(0)#ACPI(_SB_)#ACPI(UAR1)"},
        {{"", kHub3Port2}, kHub3Port2},
        {{}, ""},
        {{"PCIROOT(0)#PCI(1400) #USB(3)"}, ""},  // no blanks in a location path
        {{std::string(401, 'A')}, ""},
        {{std::string("PCIROOT(0)#\x01")}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(SocketFromLocationPaths(c.paths), c.socket) << c.socket;
}

struct IdentityCase {
    const char* what;
    SetupApiPort port;
    PortIdentity expected;
};

void PrintTo(const IdentityCase& c, std::ostream* out) { *out << c.what; }

PortIdentity Identity(std::string device, std::string byPath, std::string byId, std::string driver, std::string usbId,
                      std::string friendlyName) {
    PortIdentity identity;
    identity.device = std::move(device);
    identity.byPath = std::move(byPath);
    identity.byId = std::move(byId);
    identity.driver = std::move(driver);
    identity.usbId = std::move(usbId);
    identity.friendlyName = std::move(friendlyName);
    return identity;
}

const IdentityCase kIdentityCases[] = {
    {"FTDI adapter: its port is a child of the USB device",
     {"COM3",
      "USB Serial Port (COM3)",
      "FTDISER",
      {"FTDIBUS\\COMPORT&VID_0403&PID_6001"},
      {{"FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000", {}},
       {"USB\\VID_0403&PID_6001\\A50285BI", {kHub3Port2, kAcpiHub3Port2}},
       {"USB\\ROOT_HUB30\\4&1B2C3D4E&0&0", {"PCIROOT(0)#PCI(1400)#USBROOT(0)"}}}},
     Identity("COM3", kHub3Port2, "usb-0403-6001-A50285BI", "FTDISER", "0403:6001", "USB Serial Port (COM3)")},
    {"second port of a dual FTDI chip: the interface names the socket, the device the serial",
     {"COM12",
      "USB Serial Port (COM12)",
      "FTDISER",
      {"FTDIBUS\\COMPORT&VID_0403&PID_6010"},
      {{"FTDIBUS\\VID_0403+PID_6010+FT123B\\0000", {}},
       {"USB\\VID_0403&PID_6010&MI_01\\6&1234ABCD&0&0001", {"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(4)#USBMI(1)"}},
       {"USB\\VID_0403&PID_6010\\FT123", {"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(4)"}}}},
     Identity("\\\\.\\COM12", "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(4)#USBMI(1)", "usb-0403-6010-FT123-if01", "FTDISER",
              "0403:6010", "USB Serial Port (COM12)")},
    {"CH340 without a serial number: the socket only",
     {"COM5",
      "USB-SERIAL CH340 (COM5)",
      "CH341SER_A64",
      {"USB\\VID_1A86&PID_7523&REV_0264", "USB\\VID_1A86&PID_7523"},
      {{"USB\\VID_1A86&PID_7523\\5&2A3B4C5D&0&2", {"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)"}}}},
     Identity("COM5", "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)", "", "CH341SER_A64", "1a86:7523",
              "USB-SERIAL CH340 (COM5)")},
    {"built-in UART",
     {"COM1",
      "Communications Port (COM1)",
      "Serial",
      {"ACPI\\VEN_PNP&DEV_0501", "ACPI\\PNP0501"},
      {{"ACPI\\PNP0501\\1", {"ACPIROOT(0)#ACPI(_SB_)#ACPI(PCI0)#ACPI(LPCB)#ACPI(UAR1)"}}}},
     Identity("COM1", "ACPIROOT(0)#ACPI(_SB_)#ACPI(PCI0)#ACPI(LPCB)#ACPI(UAR1)", "", "Serial", "",
              "Communications Port (COM1)")},
    {"nothing known but the name", {"com7", "", "", {}, {}}, Identity("COM7", "", "", "", "", "")},
};

class SetupApiIdentityTest : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(SetupApiIdentityTest, NamesTheSocketAndTheAdapter) {
    const IdentityCase& c = GetParam();
    const PortIdentity identity = IdentityFromSetupApi(c.port);
    EXPECT_EQ(identity.device, c.expected.device);
    EXPECT_EQ(identity.byPath, c.expected.byPath);
    EXPECT_EQ(identity.byId, c.expected.byId);
    EXPECT_EQ(identity.driver, c.expected.driver);
    EXPECT_EQ(identity.usbId, c.expected.usbId);
    EXPECT_EQ(identity.friendlyName, c.expected.friendlyName);
    EXPECT_EQ(identity.StableName(), c.expected.byPath.empty() ? c.expected.device : c.expected.byPath);
}

INSTANTIATE_TEST_SUITE_P(Ports, SetupApiIdentityTest, ::testing::ValuesIn(kIdentityCases), sl_test::CaseNameFromWhat());

SetupApiPort UsbPort(const std::string& name, const std::string& socket, const std::string& serial) {
    return {name, "", "usbser", {"USB\\VID_2341&PID_0043"}, {{"USB\\VID_2341&PID_0043\\" + serial, {socket}}}};
}

std::vector<std::string> Devices(const std::vector<PortIdentity>& ports) {
    std::vector<std::string> devices;
    for (const auto& port : ports) devices.push_back(port.device);
    return devices;
}

TEST(MergePortIdentities, RegistryNamesSortedByNumberEachPortOnce) {
    const auto ports = MergePortIdentities({"COM3", "COM12", "COM1", "COM10", "COM2", "com3", ""}, {});
    EXPECT_EQ(Devices(ports), (std::vector<std::string>{"COM1", "COM2", "COM3", "\\\\.\\COM10", "\\\\.\\COM12"}));
    EXPECT_TRUE(MergePortIdentities({}, {UsbPort("COM4", kHub3Port2, "A1")}).empty())
        << "only the registry says which ports exist";
}

TEST(MergePortIdentities, EachPortTakesTheIdentityOfItsName) {
    const auto ports = MergePortIdentities({"COM4", "COM11"}, {UsbPort("com11", kHub3Port2, "A1")});
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0].device, "COM4");
    EXPECT_EQ(ports[0].StableName(), "COM4");
    EXPECT_EQ(ports[1].device, "\\\\.\\COM11");
    EXPECT_EQ(ports[1].byPath, kHub3Port2);
    EXPECT_EQ(ports[1].byId, "usb-2341-0043-A1");
}

TEST(MergePortIdentities, ANameTwoPortsShareTellsNeitherApart) {
    // Two ports behind one device node with a location path, and two adapters that report
    // the same serial number: such a name would put both ports on one line.
    const auto ports = MergePortIdentities(
        {"COM4", "COM5", "COM6"},
        {UsbPort("COM4", kHub3Port2, "SAME"), UsbPort("COM5", kHub3Port2, "B2"), UsbPort("COM6", "PCIROOT(0)#X", "SAME")});
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[0].byPath, "");
    EXPECT_EQ(ports[1].byPath, "");
    EXPECT_EQ(ports[2].byPath, "PCIROOT(0)#X");
    EXPECT_EQ(ports[0].byId, "");
    EXPECT_EQ(ports[1].byId, "usb-2341-0043-B2");
    EXPECT_EQ(ports[2].byId, "");
}

}  // namespace
