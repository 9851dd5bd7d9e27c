#include "cli/port_setup.h"

#include "protocol/pccom_line_manager.h"
#include "serial/baud_rates.h"
#include "sim/simulated_line_manager.h"

namespace cli {

void PortSetup::AddOptions(CLI::App& command) {
    // One device per --port: the files after it stay files.
    command.add_option("--port", ports, "Serial device to use (repeat for more lines); default: all found")
        ->allow_extra_args(false);
    command.add_option("--simulate", simulate, "Use N simulated receivers instead of serial devices")
        ->check(CLI::Range(0, 64))
        ->excludes("--port");
}

std::vector<std::unique_ptr<VelmarToolSet::SimulatedReceiver>> PortSetup::Install(
    const VelmarToolSet::ReceiverOptions& simulation) const {
    if (simulate > 0) return VelmarToolSet::InstallSimulatedLineManager(simulate, simulation);
    if (!ports.empty()) VelmarToolSet::InstallLineManager(std::make_shared<VelmarToolSet::PCCOMLineManager>(ports));
    return {};  // otherwise TheLineManager() discovers the ports on first use
}

void AddBaudRateOption(CLI::App& command, int& baudRate) {
    const auto& rates = VelmarToolSet::SupportedBaudRates();
    command.add_option("--baud", baudRate, "Baud rate (default 115200)")
        ->check(CLI::IsMember(std::vector<int>(rates.begin(), rates.end())));
}

}  // namespace cli
