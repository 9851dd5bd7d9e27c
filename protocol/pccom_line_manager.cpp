#include "protocol/pccom_line_manager.h"

#include "protocol/upgrade_line.h"
#include "serial/pccom.h"

namespace VelmarToolSet {

PCCOMLineManager::PCCOMLineManager(std::vector<std::string> portNames) : portNames_(std::move(portNames)) {
    for (int i = 0; i < static_cast<int>(portNames_.size()); ++i) {
        lines_.push_back(std::make_shared<UpgradeLine>(i));
        lineInfos_.push_back(std::make_shared<UpgradeLineInfo>(i));
    }
}

std::string& PCCOMLineManager::PortName(int index, std::string& out) {
    out = portNames_[static_cast<size_t>(index)];
    return out;
}

std::shared_ptr<UpgradeLine> PCCOMLineManager::Line(int index) { return lines_[static_cast<size_t>(index)]; }

std::shared_ptr<UpgradeLineInfo> PCCOMLineManager::LineInfo(int index) {
    return lineInfos_[static_cast<size_t>(index)];
}

std::shared_ptr<Comm> PCCOMLineManager::CreateComm(int index) {
    const int baudRate = lines_[static_cast<size_t>(index)]->CurrentBaudRate();
    return std::make_shared<PCCOM>(baudRate, portNames_[static_cast<size_t>(index)]);
}

int PCCOMLineManager::Count() { return static_cast<int>(portNames_.size()); }

}  // namespace VelmarToolSet
