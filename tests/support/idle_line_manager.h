#pragma once
// Lines on serial devices that do not exist, for window tests that need lines and line
// records but no receiver: a line that is started reports "Cannot Open COM" (EvCannotOpen).
// Header-only.
#include <memory>
#include <string>
#include <vector>

#include "protocol/pccom_line_manager.h"

namespace sl_test {

// Installs a fresh manager with `count` such lines and returns it.
inline std::shared_ptr<VelmarToolSet::UpgradeLineManager> InstallIdleLines(int count) {
    std::vector<std::string> devices;
    for (int i = 0; i < count; ++i) devices.push_back("/nonexistent/ttyIdle" + std::to_string(i));
    auto manager = std::make_shared<VelmarToolSet::PCCOMLineManager>(devices);
    VelmarToolSet::InstallLineManager(manager);
    return manager;
}

}  // namespace sl_test
