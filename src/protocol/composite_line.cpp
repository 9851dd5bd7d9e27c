#include "protocol/composite_line.h"

#include <algorithm>

namespace VelmarToolSet {

bool CompositeUpgradeLine::Start(NotificationCallback callback, UpgradeList list, bool autoRestart) {
    {
        // Each new worker asks for the lock at once: held across the lines, they wait for
        // it once rather than taking it from this thread at every line (hundreds of lines).
        std::lock_guard<std::recursive_mutex> lock(ManagerMutex());
        for (auto& line : members_)
            if (!line->IsRunning()) line->StartUnreaped(callback, list, autoRestart);
    }
    for (auto& line : members_) line->ReapFinishedWorkers();
    return true;
}

bool CompositeUpgradeLine::StartSingle(NotificationCallback callback, UpgradeBufPtr buffer) {
    for (auto& line : members_)
        if (!line->IsRunning()) line->StartSingle(callback, buffer);
    return true;
}

bool CompositeUpgradeLine::Connect(NotificationCallback callback) {
    for (auto& line : members_) line->Connect(callback);
    return true;
}

void CompositeUpgradeLine::QueueBuffer(UpgradeBufPtr buffer) {
    for (auto& line : members_)
        if (!line->IsRunning()) line->QueueBuffer(buffer);
}

void CompositeUpgradeLine::Stop() {
    for (auto& line : members_) line->Stop();
}

void CompositeUpgradeLine::Close() {
    for (auto& line : members_) line->Close();
}

bool CompositeUpgradeLine::IsRunning() {
    return std::any_of(members_.begin(), members_.end(), [](auto& line) { return line->IsRunning(); });
}

void CompositeUpgradeLine::SetAutoRestart(bool flag) {
    for (auto& line : members_) line->SetAutoRestart(flag);
}

void CompositeUpgradeLine::SetBaudRate(int baudRate) {
    for (auto& line : members_) line->SetBaudRate(baudRate);
}

// Member i reads back into jobs[i]; a member without a job has nowhere to put the data
// and is left alone.
bool CompositeUpgradeLine::StartRead(NotificationCallback callback,
                                     const std::vector<std::shared_ptr<ReadBackJob>>& jobs) {
    for (size_t i = 0; i < members_.size() && i < jobs.size(); ++i)
        if (jobs[i]) members_[i]->StartRead(callback, jobs[i]);
    return true;
}

void CompositeUpgradeLine::AddLine(const std::shared_ptr<UpgradeLine>& line) {
    if (!line || std::find(members_.begin(), members_.end(), line) != members_.end()) return;
    members_.push_back(line);
}

void CompositeUpgradeLine::RemoveLine(const std::shared_ptr<UpgradeLine>& line) {
    auto found = std::find(members_.begin(), members_.end(), line);
    if (found != members_.end()) members_.erase(found);
}

int CompositeUpgradeLine::IndexOf(int lineIndex) const {
    for (size_t i = 0; i < members_.size(); ++i)
        if (members_[i]->LineIndex() == lineIndex) return static_cast<int>(i);
    return -1;
}

}  // namespace VelmarToolSet
