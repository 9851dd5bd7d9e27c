#pragma once
// The port options shared by the commands that drive lines:
//   --port NAME (repeatable): exactly these ports, in this order, as lines 0, 1, ...; a
//     NAME is a device (/dev/ttyUSB0), a /dev/serial/by-path or by-id link, or the bare
//     name of such a link. A line opens its port by the stable link name, so an adapter
//     plugged back into the same socket comes back on its line.
//   --simulate N: N simulated receivers on pseudo-terminals instead of devices
// Without either, the discovered serial ports.
//
// The hidden option --device-root DIR makes discovery, --port names and the port doctor
// read DIR/sys/class/tty, DIR/dev/serial/... and DIR/proc instead of the system's (for
// tests with a made-up device tree). It is the one place the tool sets that root.
#include <memory>
#include <string>
#include <vector>

#include "cli/cli11_fwd.h"
#include "sim/simulated_receiver.h"

namespace cli {

struct PortSetup {
    std::vector<std::string> ports;
    int simulate = 0;
    std::string deviceRoot = "/";

    void AddOptions(CLI::App& command);

    // Installs the line manager that the options ask for. The returned receivers (for
    // --simulate) must outlive every use of the lines.
    std::vector<std::unique_ptr<VelmarToolSet::SimulatedReceiver>> Install(
        const VelmarToolSet::ReceiverOptions& simulation = {}) const;
};

// --baud RATE, one of the supported rates (default kDefaultBaudRate).
CLI::Option* AddBaudRateOption(CLI::App& command, int& baudRate);

}  // namespace cli
