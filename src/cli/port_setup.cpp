#include "cli/port_setup.h"

#include <string>

#include <CLI/CLI.hpp>

#include "cli/port_name_check.h"
#include "protocol/pccom_line_manager.h"
#include "serial/baud_rates.h"
#include "serial/port_arguments.h"
#include "sim/simulated_line_manager.h"

namespace cli {

void PortSetup::AddOptions(CLI::App& command) {
    // One device per --port: the files after it stay files.
    command.add_option("--port", ports,
                       "Serial port to use: a device or its /dev/serial/by-path or by-id name "
                       "(repeat for more lines, each port once); default: all found")
        ->allow_extra_args(false)
        ->check(PortNameCheck());
    // Two names for one device would put two lines on one port: a usage error (exit 2).
    command.parse_complete_callback([this] {
        const std::string problem = VelmarToolSet::PortArgumentsProblem(ports, deviceRoot);
        if (!problem.empty()) throw CLI::ValidationError(problem);
    });
    command.add_option("--device-root", deviceRoot, "Folder read instead of / for the device tree")
        ->group("");  // hidden: for tests
    command.add_option("--simulate", simulate, "Use N simulated receivers instead of serial devices")
        ->check(CLI::Range(0, 256))
        ->excludes("--port");
}

std::vector<std::unique_ptr<VelmarToolSet::SimulatedReceiver>> PortSetup::Install(
    const VelmarToolSet::ReceiverOptions& simulation) const {
    if (simulate > 0) return VelmarToolSet::InstallSimulatedLineManager(simulate, simulation);
    if (!ports.empty())
        VelmarToolSet::InstallLineManager(std::make_shared<VelmarToolSet::PCCOMLineManager>(ports, deviceRoot));
    else
        VelmarToolSet::InstallLineManager(VelmarToolSet::PCCOMLineManager::FromDiscovery(deviceRoot));
    return {};
}

CLI::Option* AddBaudRateOption(CLI::App& command, int& baudRate) {
    const auto& rates = VelmarToolSet::SupportedBaudRates();
    return command
        .add_option("--baud", baudRate,
                    "Baud rate (default " + std::to_string(VelmarToolSet::kDefaultBaudRate) +
                        "); with --simulate the simulated receivers keep to it "
                    "(without --baud they run at full speed)")
        ->check(CLI::IsMember(std::vector<int>(rates.begin(), rates.end())));
}

}  // namespace cli
