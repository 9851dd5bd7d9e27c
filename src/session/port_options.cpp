#include "session/port_options.h"

#include <CLI/CLI.hpp>

#include "serial/baud_rates.h"
#include "serial/port_arguments.h"

namespace VelmarToolSet {

CLI::Validator PortNameCheck() { return CLI::Validator(PortNameProblem, "PORT"); }

void PortOptions::AddOptions(CLI::App& command) {
    command
        .add_option("--port,-p", ports,
                    "Serial port to use: a device or its /dev/serial/by-path or by-id name "
                    "(repeat for more lines, each port once); default: all found")
        ->allow_extra_args(false)  // one device per --port, so the files after it stay files
        ->check(PortNameCheck());
    // Two names for one device would put two lines on one port: a usage error.
    command.parse_complete_callback([this] {
        const std::string problem = PortArgumentsProblem(ports, deviceRoot);
        if (!problem.empty()) throw CLI::ValidationError(problem);
    });
    command.add_option("--simulate", simulate, "Run N simulated receivers instead of the serial ports")
        ->check(CLI::Range(1, 256))
        ->excludes("--port");
}

void PortOptions::AddBaudOption(CLI::App& command, const std::string& defaultRate) {
    const auto& rates = SupportedBaudRates();
    command
        .add_option("--baud,-b", baudRate,
                    "Baud rate (default: " + defaultRate +
                        "); with --simulate the simulated receivers keep to it "
                        "(without --baud they run at full speed)")
        ->check(CLI::IsMember(std::vector<int>(rates.begin(), rates.end())));
}

void PortOptions::AddDeviceRootOption(CLI::App& command) {
    command.add_option("--device-root", deviceRoot, "Folder read instead of / for the device tree")->group("");
}

}  // namespace VelmarToolSet
