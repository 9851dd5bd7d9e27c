#include "upgrade_data/upgrade_list.h"

#include <stdexcept>

#include "upgrade_data/observer.h"
#include "upgrade_data/data_type.h"

namespace VelmarToolSet {

int UpgradeList::AddFile(const std::string& path) {
    for (const auto& buffer : Buffers) {
        if (buffer->FileName == path) throw FileAlreadyAdded();
    }
    auto added = std::make_shared<UpgradeBuf_ID>();
    if (!added->LoadFromFile(path)) throw std::invalid_argument("Invalid Rs232 File");

    const uint8_t type = added->Header.DataType;
    for (const auto& buffer : Buffers) {
        if (buffer->Header.DataType == type && OnWarning) {
            OnWarning("Warning: File of that DataType has been added before", "Adding Fie Warning");
        }
    }

    // A BOOTER image goes first, a SYSCONFIG image right behind it, all others at the end.
    size_t position = Buffers.size();
    if (type == kDataTypeBooter) {
        position = 0;
    } else if (type == kDataTypeSysconfig) {
        position = (!Buffers.empty() && Buffers.front()->Header.DataType == kDataTypeBooter) ? 1 : 0;
    }
    Buffers.insert(Buffers.begin() + static_cast<std::ptrdiff_t>(position), std::move(added));
    NotifyChanged();
    return static_cast<int>(position);
}

void UpgradeList::NotifyChanged() {
    // A copy: an observer may detach itself while it is told.
    const std::vector<Observer*> observers = Observers;
    for (Observer* observer : observers) observer->OnListChanged();
}

}  // namespace VelmarToolSet
