// software-loader-cli ports: the lines this program would use, as "index device".
#include <iostream>
#include <memory>

#include "cli/command_registry.h"
#include "cli/port_setup.h"
#include "protocol/line_manager.h"

namespace cli {
namespace {

int ListPorts(const PortSetup& setup) {
    auto receivers = setup.Install();
    auto& manager = VelmarToolSet::TheLineManager();
    if (manager.Count() == 0) {
        std::cerr << "No serial ports found\n";
        return kExitOk;
    }
    std::string name;
    for (int i = 0; i < manager.Count(); ++i) std::cout << i << "\t" << manager.PortName(i, name) << "\n";
    return kExitOk;
}

const RegisterCommand registration([](CLI::App& app) -> std::function<int()> {
    auto setup = std::make_shared<PortSetup>();
    CLI::App* command = app.add_subcommand("ports", "List the serial ports (line index and device)");
    setup->AddOptions(*command);
    return [setup] { return ListPorts(*setup); };
});

}  // namespace
}  // namespace cli
