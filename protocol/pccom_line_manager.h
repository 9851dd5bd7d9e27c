#pragma once
// The line manager of real serial devices: line i is port name i.
#include <memory>
#include <string>
#include <vector>

#include "protocol/line_manager.h"

namespace VelmarToolSet {

class PCCOMLineManager : public UpgradeLineManager {
public:
    // One UpgradeLine and one UpgradeLineInfo per device, with the device's position as
    // line index. The devices are taken in the order given.
    explicit PCCOMLineManager(std::vector<std::string> portNames);

    std::string& PortName(int index, std::string& out) override;
    std::shared_ptr<UpgradeLine> Line(int index) override;
    std::shared_ptr<UpgradeLineInfo> LineInfo(int index) override;
    std::shared_ptr<Comm> CreateComm(int index) override;
    int Count() override;

private:
    std::vector<std::string> portNames_;
    std::vector<std::shared_ptr<UpgradeLine>> lines_;
    std::vector<std::shared_ptr<UpgradeLineInfo>> lineInfos_;
};

}  // namespace VelmarToolSet
