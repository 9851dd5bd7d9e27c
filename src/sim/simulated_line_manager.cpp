/*
 * Chooses the process's line manager from simulated ports, named devices or discovery and installs
 * it. InstallPortLines picks the source; for simulation it goes through
 * InstallSimulatedLineManager, which starts the receivers, collects their ports and lets
 * InstallSimulatedLines pick the manager for that kind of port.
 */
#include "sim/simulated_line_manager.h"

#include <algorithm>
#include <stdexcept>

#include "protocol/pccom_line_manager.h"
#include "sim/memory_line_manager.h"

namespace VelmarToolSet {

void InstallSimulatedLines(const std::vector<SimulatedPort>& ports) {
    const auto inMemory = [](const SimulatedPort& port) { return port.inMemory != nullptr; };
    // all_of is true for an empty list, so without the empty() test a list without ports would get
    // a MemoryLineManager; it gets a PCCOMLineManager with no devices.
    if (!ports.empty() && std::all_of(ports.begin(), ports.end(), inMemory)) {
        std::vector<std::shared_ptr<MemoryPort>> memoryPorts;
        for (const auto& port : ports) memoryPorts.push_back(port.inMemory);
        InstallLineManager(std::make_shared<MemoryLineManager>(std::move(memoryPorts)));
        return;
    }
    // Past the test above, one in-memory port is enough to prove a mix.
    if (std::any_of(ports.begin(), ports.end(), inMemory))
        throw std::invalid_argument("simulated lines: in-memory ports and devices cannot be mixed");
    // The receivers' devices as they are: no discovery of the PC's own ports, no growth.
    std::vector<PortIdentity> devices;
    for (const auto& port : ports) {
        devices.emplace_back();
        devices.back().device = port.device;
    }
    InstallLineManager(std::make_shared<PCCOMLineManager>(std::move(devices)));
}

std::vector<std::unique_ptr<SimulatedReceiver>> InstallSimulatedLineManager(int count,
                                                                            const ReceiverOptions& options) {
    // If installing throws, destroying this vector stops and joins the receivers already started.
    auto receivers = StartSimulatedReceivers(count, options);
    std::vector<SimulatedPort> ports;
    for (const auto& receiver : receivers) ports.push_back(PortOf(*receiver));
    InstallSimulatedLines(ports);
    return receivers;
}

std::vector<std::unique_ptr<SimulatedReceiver>> InstallPortLines(int simulated, const std::vector<std::string>& ports,
                                                                 const std::string& deviceRoot,
                                                                 const ReceiverOptions& simulation) {
    // Simulation wins over named ports; the other two branches return an empty list.
    if (simulated > 0) return InstallSimulatedLineManager(simulated, simulation);
    if (!ports.empty())
        InstallLineManager(std::make_shared<PCCOMLineManager>(ports, deviceRoot));
    else
        InstallLineManager(PCCOMLineManager::FromDiscovery(deviceRoot));
    return {};
}

}  // namespace VelmarToolSet
