/*
 * Serves a fixed set of lines whose ports live in memory, and remembers each port so a test can
 * script it and look at it later. Lines and their records are made once in the constructor and
 * share an index from 0 to count - 1, which is not checked. The mutex guards only the port lists
 * and the hook, since ports may be created on another thread than the test's.
 */
#include "support/fake_line_manager.h"

#include <string>

namespace sl_test {

FakeLineManager::FakeLineManager(int count) : ports_(static_cast<size_t>(count)) {
    for (int i = 0; i < count; ++i) {
        lines_.push_back(std::make_shared<UpgradeLine>(i));
        infos_.push_back(std::make_shared<UpgradeLineInfo>(i));
    }
}

FakeLineManager::~FakeLineManager() { CloseAll(); }

std::shared_ptr<FakeLineManager> FakeLineManager::Install(int count) {
    auto manager = std::make_shared<FakeLineManager>(count);
    VelmarToolSet::InstallLineManager(manager);
    return manager;
}

std::string& FakeLineManager::PortName(int index, std::string& out) {
    out = "FAKE" + std::to_string(index);
    return out;
}

std::shared_ptr<UpgradeLine> FakeLineManager::Line(int index) { return lines_[static_cast<size_t>(index)]; }

std::shared_ptr<UpgradeLineInfo> FakeLineManager::LineInfo(int index) { return infos_[static_cast<size_t>(index)]; }

std::shared_ptr<Comm> FakeLineManager::CreateComm(int index) {
    auto port = std::make_shared<FakeComm>(Line(index)->CurrentBaudRate());
    std::lock_guard<std::mutex> lock(mutex_);
    // The hook runs with the mutex held, so it must not call Ports, LastPort or OnCreateComm,
    // which would deadlock. The new port is not listed yet at this point.
    if (hook_) hook_(index, *port);
    ports_[static_cast<size_t>(index)].push_back(port);
    return port;
}

int FakeLineManager::Count() { return static_cast<int>(lines_.size()); }

void FakeLineManager::OnCreateComm(std::function<void(int, FakeComm&)> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    hook_ = std::move(hook);
}

std::vector<std::shared_ptr<FakeComm>> FakeLineManager::Ports(int index) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ports_[static_cast<size_t>(index)];
}

// Null until the line has created its first port.
std::shared_ptr<FakeComm> FakeLineManager::LastPort(int index) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto& ports = ports_[static_cast<size_t>(index)];
    return ports.empty() ? nullptr : ports.back();
}

// Each worker is joined before the next line is closed. The destructor calls this while the
// members still exist.
void FakeLineManager::CloseAll() {
    for (auto& line : lines_) {
        line->Close();
        line->JoinWorker();
    }
}

}  // namespace sl_test
