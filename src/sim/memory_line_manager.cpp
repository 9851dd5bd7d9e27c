/*
 * Builds one line and one info object per port up front, sharing the port's index; serial port
 * objects are made on demand.
 */
#include "sim/memory_line_manager.h"

#include "protocol/upgrade_line.h"
#include "sim/memory_comm.h"

namespace VelmarToolSet {

MemoryLineManager::MemoryLineManager(std::vector<std::shared_ptr<MemoryPort>> ports) : ports_(std::move(ports)) {
    for (size_t i = 0; i < ports_.size(); ++i) {
        lines_.push_back(std::make_shared<UpgradeLine>(static_cast<int>(i)));
        infos_.push_back(std::make_shared<UpgradeLineInfo>(static_cast<int>(i)));
    }
}

// A negative index turns into a huge size_t, so at() throws std::out_of_range for it as well.
std::string& MemoryLineManager::PortName(int index, std::string& out) {
    out = ports_.at(static_cast<size_t>(index))->Name();
    return out;
}

std::shared_ptr<UpgradeLine> MemoryLineManager::Line(int index) { return lines_.at(static_cast<size_t>(index)); }

std::shared_ptr<UpgradeLineInfo> MemoryLineManager::LineInfo(int index) {
    return infos_.at(static_cast<size_t>(index));
}

// The object comes unopened, with the line's rate as of this call.
std::shared_ptr<Comm> MemoryLineManager::CreateComm(int index) {
    return std::make_shared<MemoryComm>(Line(index)->CurrentBaudRate(), ports_.at(static_cast<size_t>(index)));
}

int MemoryLineManager::Count() { return static_cast<int>(lines_.size()); }

}  // namespace VelmarToolSet
