#include "protocol/pccom_line_manager.h"

#include <algorithm>

#include "protocol/upgrade_line.h"
#include "serial/pccom.h"
#include "serial/port_discovery.h"

namespace VelmarToolSet {

namespace {

// Whether a discovered port is the one a line already has: the same stable name, or the
// same device for a line that knows no stable name (a device number alone says nothing
// about a USB adapter, whose number the next adapter may get).
bool SamePort(const PortIdentity& line, const PortIdentity& found) {
    if (line.StableName() == found.StableName()) return true;
    return line.byPath.empty() && line.byId.empty() && line.device == found.device;
}

}  // namespace

PCCOMLineManager::PCCOMLineManager(std::vector<std::string> portNames, std::string root) : root_(std::move(root)) {
    const std::vector<PortIdentity> found = portNames.empty() ? std::vector<PortIdentity>{} : DiscoverPorts(root_);
    for (const auto& name : portNames) Append(IdentifyPort(ResolvePortName(name, root_), found, root_));
}

PCCOMLineManager::PCCOMLineManager(std::vector<PortIdentity> ports) {
    for (const auto& identity : ports) Append(identity);
}

std::shared_ptr<PCCOMLineManager> PCCOMLineManager::FromDiscovery(const std::string& root) {
    auto manager = std::make_shared<PCCOMLineManager>(DiscoverPorts(root));
    manager->root_ = root;
    manager->growable_ = true;
    return manager;
}

void PCCOMLineManager::Append(const PortIdentity& identity) {
    const int index = static_cast<int>(ports_.size());
    ports_.push_back({identity, std::make_shared<UpgradeLine>(index), std::make_shared<UpgradeLineInfo>(index)});
}

const PCCOMLineManager::Port& PCCOMLineManager::At(int index) const { return ports_[static_cast<size_t>(index)]; }

std::string PCCOMLineManager::OpenName(int index) {
    PortIdentity identity;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        identity = At(index).identity;
    }
    return PortOpenName(identity);  // may ask the system (Windows): not under our lock
}

std::string& PCCOMLineManager::PortName(int index, std::string& out) {
    PortIdentity identity;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        identity = At(index).identity;
    }
    out = CurrentDevice(identity.StableName());
    if (out.empty()) out = identity.device;  // gone: the device it was last seen as
    return out;
}

PortIdentity PCCOMLineManager::Identity(int index) {
    PortIdentity identity;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        identity = At(index).identity;
    }
    PortName(index, identity.device);
    return identity;
}

std::shared_ptr<UpgradeLine> PCCOMLineManager::Line(int index) {
    std::lock_guard<std::mutex> lock(mutex_);
    return At(index).line;
}

std::shared_ptr<UpgradeLineInfo> PCCOMLineManager::LineInfo(int index) {
    std::lock_guard<std::mutex> lock(mutex_);
    return At(index).info;
}

std::shared_ptr<Comm> PCCOMLineManager::CreateComm(int index) {
    const std::shared_ptr<UpgradeLine> line = Line(index);
    const int baudRate = line->CurrentBaudRate();  // takes the line lock: not under ours
    return std::make_shared<PCCOM>(baudRate, OpenName(index), root_);
}

int PCCOMLineManager::Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(ports_.size());
}

std::vector<int> PCCOMLineManager::AddNewPorts() {
    if (!growable_) return {};
    const std::vector<PortIdentity> found = DiscoverPorts(root_);  // no lock while reading the file system
    std::vector<int> added;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& port : found) {
        auto known = std::find_if(ports_.begin(), ports_.end(), [&](const Port& p) { return SamePort(p.identity, port); });
        if (known != ports_.end()) {
            known->identity = port;
            continue;
        }
        added.push_back(static_cast<int>(ports_.size()));
        Append(port);
    }
    return added;
}

}  // namespace VelmarToolSet
