// software-loader-cli ports: the lines this program would use, one row each: line index,
// device, by-path and by-id names, driver, USB vendor:product, the adapter's latency timer
// (where the system reports one), and whether this user can open the port. With --check,
// the port doctor's verdict and advice for every port (a latency timer above 2 ms is
// warned of, with its cost at the line's rate); the exit code is 1 when any port cannot
// be used, or when there is no port at all. With --json, one JSON object per port instead: line, device, by_path, by_id,
// driver, usb (null when unknown), latency_timer_ms (null when unknown), can_open, and
// the doctor's problem (empty for a usable port), advice, and warning (hardware flow
// control switched on, a long latency timer; empty when there is none).
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "cli/command_registry.h"
#include "cli/json_events.h"
#include "protocol/line_manager.h"
#include "protocol/pccom_line_manager.h"
#include "protocol/upgrade_line.h"
#include "serial/port_doctor.h"
#include "session/port_options.h"
#include "sim/simulated_line_manager.h"

namespace cli {
namespace {

struct PortsOptions {
    VelmarToolSet::PortOptions setup;
    bool check = false;
    bool json = false;
};

nlohmann::ordered_json OrNull(const std::string& text) { return text.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(text); }

nlohmann::ordered_json LatencyOrNull(const VelmarToolSet::PortIdentity& identity) {
    return identity.latencyTimerMs ? nlohmann::ordered_json(*identity.latencyTimerMs) : nlohmann::ordered_json(nullptr);
}

std::string LatencyCell(const VelmarToolSet::PortIdentity& identity) {
    return identity.latencyTimerMs ? std::to_string(*identity.latencyTimerMs) + " ms" : "-";
}

// The name a line opens, which is what the doctor must try.
std::string OpenName(VelmarToolSet::UpgradeLineManager& manager, int line) {
    if (auto* devices = dynamic_cast<VelmarToolSet::PCCOMLineManager*>(&manager)) return devices->OpenName(line);
    std::string name;
    return manager.PortName(line, name);
}

// A link's own name is what tells sockets and adapters apart; its folder is always the same.
std::string LinkName(const std::string& link) {
    return link.empty() ? "-" : std::filesystem::path(link).filename().string();
}

void PrintTable(const std::vector<std::vector<std::string>>& rows) {
    std::vector<size_t> widths;
    for (const auto& row : rows)
        for (size_t c = 0; c < row.size(); ++c) {
            if (widths.size() <= c) widths.push_back(0);
            widths[c] = std::max(widths[c], row[c].size());
        }
    for (const auto& row : rows) {
        std::string text;
        for (size_t c = 0; c < row.size(); ++c) {
            text += row[c];
            if (c + 1 < row.size()) text += std::string(widths[c] - row[c].size() + 2, ' ');
        }
        std::cout << text << "\n";
    }
}

int ListPorts(const PortsOptions& options) {
    const VelmarToolSet::PortOptions& setup = options.setup;
    auto receivers = VelmarToolSet::InstallPortLines(setup.simulate, setup.ports, setup.deviceRoot);
    auto& manager = VelmarToolSet::TheLineManager();
    const int count = manager.Count();
    if (count == 0) {
        std::cerr << "No serial ports found\n";
        return options.check ? kExitFailure : kExitOk;  // nothing a check could pass
    }
    std::vector<std::vector<std::string>> rows{
        {"line", "device", "by-path", "by-id", "driver", "usb", "latency", "can open"}};
    int unusable = 0;
    for (int i = 0; i < count; ++i) {
        const VelmarToolSet::PortIdentity identity = manager.Identity(i);
        VelmarToolSet::PortDiagnosis diagnosis =
            VelmarToolSet::DiagnosePort(OpenName(manager, i), options.setup.deviceRoot);
        VelmarToolSet::AddLatencyTimerWarning(diagnosis, identity, manager.Line(i)->CurrentBaudRate());
        if (!diagnosis.Usable()) ++unusable;
        if (options.json) {
            std::cout << JsonLine({{"line", i},
                                   {"device", identity.device},
                                   {"by_path", OrNull(identity.byPath)},
                                   {"by_id", OrNull(identity.byId)},
                                   {"driver", OrNull(identity.driver)},
                                   {"usb", OrNull(identity.usbId)},
                                   {"latency_timer_ms", LatencyOrNull(identity)},
                                   {"can_open", diagnosis.Usable()},
                                   {"problem", diagnosis.Usable() ? "" : diagnosis.problem},
                                   {"advice", diagnosis.advice},
                                   {"warning", diagnosis.warning}})
                      << "\n";
            continue;
        }
        if (options.check) {
            std::cout << i << "  " << identity.device << ": " << diagnosis.Verdict() << "\n";
            if (!diagnosis.advice.empty()) std::cout << "    " << diagnosis.advice << "\n";
            continue;
        }
        rows.push_back({std::to_string(i), identity.device, LinkName(identity.byPath), LinkName(identity.byId),
                        identity.driver.empty() ? "-" : identity.driver,
                        identity.usbId.empty() ? "-" : identity.usbId, LatencyCell(identity),
                        diagnosis.Usable() ? "yes" : diagnosis.problem});
    }
    if (!options.check) {
        if (!options.json) PrintTable(rows);
        return kExitOk;
    }
    if (unusable > 0) {
        std::cerr << unusable << " of " << count << " ports cannot be used\n";
        return kExitFailure;
    }
    return kExitOk;
}

const RegisterCommand registration([](CLI::App& app) -> std::function<int()> {
    auto options = std::make_shared<PortsOptions>();
    CLI::App* command = app.add_subcommand("ports", "List the serial ports: line, device, stable names, driver, "
                                                    "USB id and whether this user can open each");
    options->setup.AddOptions(*command);
    options->setup.AddDeviceRootOption(*command);
    command->add_flag("--check", options->check,
                      "Say for every port why it cannot be opened and what to do; exit 1 if any cannot or there is none");
    command->add_flag("--json", options->json, "Print one JSON object per port");
    return [options] { return ListPorts(*options); };
});

}  // namespace
}  // namespace cli
