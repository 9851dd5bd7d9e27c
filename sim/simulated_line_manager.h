#pragma once
// --simulate N: N simulated receivers on pseudo-terminals, installed as the process's
// line manager (line i talks to receiver i).
#include <memory>
#include <vector>

#include "sim/simulated_receiver.h"

namespace VelmarToolSet {

// Starts the receivers and installs a PCCOMLineManager of their devices. The caller
// keeps the receivers alive for as long as the lines may use them.
std::vector<std::unique_ptr<SimulatedReceiver>> InstallSimulatedLineManager(int count,
                                                                            const ReceiverOptions& options = {});

}  // namespace VelmarToolSet
