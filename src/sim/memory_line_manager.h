#pragma once
// The line manager of in-memory serial lines: line i is port i, and its serial port
// object is a MemoryComm on that port. The set of lines is fixed.
#include <memory>
#include <string>
#include <vector>

#include "protocol/line_manager.h"
#include "sim/memory_port.h"

namespace VelmarToolSet {

class MemoryLineManager : public UpgradeLineManager {
public:
    explicit MemoryLineManager(std::vector<std::shared_ptr<MemoryPort>> ports);

    std::string& PortName(int index, std::string& out) override;
    std::shared_ptr<UpgradeLine> Line(int index) override;
    std::shared_ptr<UpgradeLineInfo> LineInfo(int index) override;
    std::shared_ptr<Comm> CreateComm(int index) override;
    int Count() override;

private:
    std::vector<std::shared_ptr<MemoryPort>> ports_;
    std::vector<std::shared_ptr<UpgradeLine>> lines_;
    std::vector<std::shared_ptr<UpgradeLineInfo>> infos_;
};

}  // namespace VelmarToolSet
