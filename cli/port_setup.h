#pragma once
// The port options shared by the commands that drive lines:
//   --port DEVICE (repeatable): exactly these devices, in this order, as lines 0, 1, ...
//   --simulate N: N simulated receivers on pseudo-terminals instead of devices
// Without either, the discovered serial ports.
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "sim/simulated_receiver.h"

namespace cli {

struct PortSetup {
    std::vector<std::string> ports;
    int simulate = 0;

    void AddOptions(CLI::App& command);

    // Installs the line manager that the options ask for. The returned receivers (for
    // --simulate) must outlive every use of the lines.
    std::vector<std::unique_ptr<VelmarToolSet::SimulatedReceiver>> Install(
        const VelmarToolSet::ReceiverOptions& simulation = {}) const;
};

// --baud RATE, one of the supported rates (default 115200).
void AddBaudRateOption(CLI::App& command, int& baudRate);

}  // namespace cli
