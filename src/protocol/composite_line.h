#pragma once
#include <memory>
#include <vector>

#include "protocol/upgrade_line.h"

namespace VelmarToolSet {

// A group of lines behind the line interface; used on the GUI thread only.
class CompositeUpgradeLine : public UpgradeLineBase {
public:
    bool Start(NotificationCallback callback, UpgradeList list, bool autoRestart) override;
    bool StartSingle(NotificationCallback callback, UpgradeBufPtr buffer) override;
    bool Connect(NotificationCallback callback) override;
    void QueueBuffer(UpgradeBufPtr buffer) override;
    void Stop() override;
    void Close() override;
    bool IsRunning() override;
    void SetAutoRestart(bool flag) override;
    void SetBaudRate(int baudRate) override;

    bool StartRead(NotificationCallback callback, const std::vector<std::shared_ptr<ReadBackJob>>& jobs);

    void AddLine(const std::shared_ptr<UpgradeLine>& line);
    void RemoveLine(const std::shared_ptr<UpgradeLine>& line);
    int IndexOf(int lineIndex) const;
    int Count() const { return static_cast<int>(members_.size()); }
    const std::vector<std::shared_ptr<UpgradeLine>>& Members() const { return members_; }

private:
    std::vector<std::shared_ptr<UpgradeLine>> members_;
};

}  // namespace VelmarToolSet
