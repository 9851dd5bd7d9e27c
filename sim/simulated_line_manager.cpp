#include "sim/simulated_line_manager.h"

#include "protocol/pccom_line_manager.h"

namespace VelmarToolSet {

std::vector<std::unique_ptr<SimulatedReceiver>> InstallSimulatedLineManager(int count,
                                                                            const ReceiverOptions& options) {
    auto receivers = StartSimulatedReceivers(count, options);
    InstallLineManager(std::make_shared<PCCOMLineManager>(DevicePaths(receivers)));
    return receivers;
}

}  // namespace VelmarToolSet
