#pragma once
// The port options both programs take, declared here once: --port NAME (repeatable),
// --simulate N and --baud RATE, with their checks.
//   --port NAME: exactly these ports, in this order, as lines 0, 1, ...; a NAME is a
//     device (/dev/ttyUSB0), a /dev/serial/by-path or by-id link, or the bare name of such
//     a link. A line opens its port by the stable link name, so an adapter plugged back
//     into the same socket comes back on its line. An empty or blank name, an option in
//     the name's place and two names for one device are usage errors.
//   --simulate N: N simulated receivers instead of the devices (1 to 256).
//   --baud RATE: one of the supported rates; simulated receivers keep to it.
// Without --port or --simulate, the discovered serial ports. The lines themselves are
// installed by InstallPortLines (sim/simulated_line_manager.h), which both programs call.
//
// The hidden option --device-root DIR (software-loader-cli only) makes discovery, --port
// names and the port doctor read DIR/sys/class/tty, DIR/dev/serial/... and DIR/proc
// instead of the system's (for tests with a made-up device tree).
#include <string>
#include <vector>

namespace CLI {
class App;
class Validator;
}  // namespace CLI

namespace VelmarToolSet {

struct PortOptions {
    std::vector<std::string> ports;  // --port, in line order
    int simulate = 0;                // --simulate; 0: none
    int baudRate = 0;                // --baud; 0: not given
    std::string deviceRoot = "/";    // --device-root

    // --port and --simulate.
    void AddOptions(CLI::App& command);
    // --baud; `defaultRate` says what the program takes without it.
    void AddBaudOption(CLI::App& command, const std::string& defaultRate);
    // --device-root, hidden: for tests.
    void AddDeviceRootOption(CLI::App& command);

    // --baud's rate, else `fallback`.
    int BaudRateOr(int fallback) const { return baudRate != 0 ? baudRate : fallback; }
};

// The check of every --port value (PortNameProblem), also where --port filters records.
CLI::Validator PortNameCheck();

}  // namespace VelmarToolSet
