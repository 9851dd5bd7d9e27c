// The process-wide line manager.
#include <mutex>
#include <vector>

#include "protocol/line_manager.h"
#include "protocol/pccom_line_manager.h"

namespace VelmarToolSet {

namespace {

struct ManagerSlot {
    std::mutex mutex;
    std::shared_ptr<UpgradeLineManager> current;
    // Replaced managers stay alive: a worker of one of their lines may still be inside
    // a call through the reference TheLineManager() gave out.
    std::vector<std::shared_ptr<UpgradeLineManager>> retired;
};

// Never destroyed: worker threads that are still running at process exit may call
// TheLineManager(), and the lines' destructors would wait for them.
ManagerSlot& Slot() {
    static ManagerSlot* slot = new ManagerSlot;
    return *slot;
}

}  // namespace

UpgradeLineManager& TheLineManager() {
    ManagerSlot& slot = Slot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    if (!slot.current) slot.current = PCCOMLineManager::FromDiscovery();
    return *slot.current;
}

void InstallLineManager(std::shared_ptr<UpgradeLineManager> manager) {
    ManagerSlot& slot = Slot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    if (slot.current) slot.retired.push_back(std::move(slot.current));
    slot.current = std::move(manager);
}

}  // namespace VelmarToolSet
