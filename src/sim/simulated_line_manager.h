#pragma once
// --simulate N: N simulated receivers, installed as the process's line manager (line i
// talks to receiver i): over pseudo-terminals a PCCOMLineManager of their devices, over
// in-memory cables (Windows) a MemoryLineManager of their ports. Also the lines that the
// port options of both programs choose (session/port_options.h).
#include <memory>
#include <string>
#include <vector>

#include "sim/memory_port.h"
#include "sim/simulated_receiver.h"

namespace VelmarToolSet {

// Where the PC side of one simulator's cable is.
struct SimulatedPort {
    std::string device;                    // the device a PCCOM opens (a pseudo-terminal)
    std::shared_ptr<MemoryPort> inMemory;  // the in-memory port, when the cable is one
};

// A SimulatedReceiver's or SimulatedSender's port.
template <class Simulator>
SimulatedPort PortOf(const Simulator& simulator) {
    return {simulator.DevicePath(), simulator.InMemoryPort()};
}

// Installs the line manager of these ports, line i on port i. All ports are of one kind;
// std::invalid_argument when they are not.
void InstallSimulatedLines(const std::vector<SimulatedPort>& ports);

// Starts the receivers and installs the line manager of their ports. The caller keeps
// the receivers alive for as long as the lines may use them.
std::vector<std::unique_ptr<SimulatedReceiver>> InstallSimulatedLineManager(int count,
                                                                            const ReceiverOptions& options = {});

// The lines of --simulate, --port and discovery: `simulated` receivers with `simulation`
// when above 0 (returned; kept alive as above), else the devices named in `ports`, else
// the serial ports discovered; --port names and discovery look below `deviceRoot`.
std::vector<std::unique_ptr<SimulatedReceiver>> InstallPortLines(int simulated, const std::vector<std::string>& ports,
                                                                 const std::string& deviceRoot,
                                                                 const ReceiverOptions& simulation = {});

}  // namespace VelmarToolSet
