#include "sim/simulated_line_manager.h"

#include "protocol/pccom_line_manager.h"

namespace VelmarToolSet {

std::vector<std::unique_ptr<SimulatedReceiver>> InstallSimulatedLineManager(int count,
                                                                            const ReceiverOptions& options) {
    auto receivers = StartSimulatedReceivers(count, options);
    // The receivers' devices as they are: no discovery of the PC's own ports, no growth.
    std::vector<PortIdentity> ports;
    for (const auto& path : DevicePaths(receivers)) {
        ports.emplace_back();
        ports.back().device = path;
    }
    InstallLineManager(std::make_shared<PCCOMLineManager>(std::move(ports)));
    return receivers;
}

}  // namespace VelmarToolSet
