// Port discovery on Windows: the registry's list, the names a user may give a port, and
// how a line finds the port in its socket. Under Wine the registry lists the ports of
// HKLM\Software\Wine\Ports (and the prefix's own COM1); SetupAPI knows nothing of them.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/pccom_line_manager.h"
#include "serial/port_arguments.h"
#include "serial/port_discovery.h"
#include "serial/port_doctor.h"
#include "serial/setupapi_identity.h"

using namespace VelmarToolSet;

namespace {

// A socket that no PC has: four hubs deep.
const char* const kEmptySocket = "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(9)#USB(9)#USB(9)#USB(9)";

TEST(PortDiscoveryWindows, ListsTheRegistrysPortsByNumberInTheFormThatOpens) {
    const std::vector<PortIdentity> ports = DiscoverPorts();
    int previous = 0;
    for (const auto& port : ports) {
        SCOPED_TRACE(port.device);
        EXPECT_EQ(ComPortOpenName(port.device), port.device);
        EXPECT_GE(ComPortNumber(port.device), previous);
        previous = ComPortNumber(port.device);
    }
}

TEST(PortDiscoveryWindows, EveryFormOfAPortNameResolvesToTheOneThatOpens) {
    const std::pair<const char*, const char*> cases[] = {
        {"COM12", "\\\\.\\COM12"},
        {"com12", "\\\\.\\COM12"},
        {"\\\\.\\COM12", "\\\\.\\COM12"},
        {"com3", "COM3"},
        {"CNCA0", "\\\\.\\CNCA0"},  // never a file of that name
        {kEmptySocket, kEmptySocket},
        {"usb-0403-6001-A50285BI", "usb-0403-6001-A50285BI"},
    };
    for (const auto& c : cases) EXPECT_EQ(ResolvePortName(c.first), c.second) << c.first;
}

TEST(PortDiscoveryWindows, APortIsFoundByAnyOfItsNames) {
    PortIdentity adapter;
    adapter.device = "COM3";
    adapter.byPath = "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)#USB(2)";
    adapter.byId = "usb-0403-6001-A50285BI";
    PortIdentity uart;
    uart.device = "\\\\.\\COM12";
    const std::vector<PortIdentity> ports{adapter, uart};

    for (const char* name : {"COM3", "pciroot(0)#pci(1400)#usbroot(0)#usb(3)#usb(2)", "USB-0403-6001-a50285bi"})
        EXPECT_EQ(IdentifyPort(ResolvePortName(name), ports).StableName(), adapter.byPath) << name;
    EXPECT_EQ(IdentifyPort(ResolvePortName("com12"), ports).StableName(), "\\\\.\\COM12");

    // Names of ports that are not here: the line waits for its socket or adapter.
    const PortIdentity socket = IdentifyPort(ResolvePortName("pciroot(0)#pci(1400)#usb(9)"), ports);
    EXPECT_EQ(socket.byPath, "PCIROOT(0)#PCI(1400)#USB(9)");
    EXPECT_EQ(socket.StableName(), socket.byPath);
    EXPECT_EQ(IdentifyPort("usb-1234-5678-X1", ports).byId, "usb-1234-5678-X1");
    EXPECT_EQ(IdentifyPort("\\\\.\\COM200", ports).StableName(), "\\\\.\\COM200");
}

TEST(PortDiscoveryWindows, AnEmptySocketOpensNoOtherPort) {
    PortIdentity gone;
    gone.device = "COM7";  // the number it had: another adapter may have it now
    gone.byPath = kEmptySocket;
    EXPECT_EQ(CurrentDevice(kEmptySocket), "");
    const std::string openName = PortOpenName(gone);
    EXPECT_EQ(openName, std::string("\\\\.\\") + kEmptySocket);
    const PortDiagnosis diagnosis = DiagnosePort(openName);
    EXPECT_EQ(diagnosis.kind, PortProblem::Vanished) << diagnosis.OneLine();

    PortIdentity plain;
    plain.device = "\\\\.\\COM15";
    EXPECT_EQ(PortOpenName(plain), "\\\\.\\COM15");
}

TEST(PortDiscoveryWindows, LinesOpenTheNamedPortsInTheFormThatOpens) {
    PCCOMLineManager manager(std::vector<std::string>{"com12", "COM3"});
    ASSERT_EQ(manager.Count(), 2);
    EXPECT_EQ(manager.OpenName(0), "\\\\.\\COM12");
    EXPECT_EQ(manager.OpenName(1), "COM3");
    std::string device;
    EXPECT_EQ(manager.PortName(0, device), "\\\\.\\COM12");
}

TEST(PortDiscoveryWindows, TwoFormsOfOneComPortAreOnePort) {
    EXPECT_NE(PortArgumentsProblem({"COM12", "\\\\.\\com12"}), "");
    EXPECT_NE(PortArgumentsProblem({"com3", "COM3"}), "");
    EXPECT_EQ(PortArgumentsProblem({"COM3", "COM13"}), "");
}

}  // namespace
