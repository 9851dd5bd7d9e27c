#pragma once
// A line manager of fake ports for unit tests: `count` lines named "FAKE0", "FAKE1", ...;
// every CreateComm makes a FakeComm at the line's baud rate and keeps it for the test.
// Install() makes it the process-wide manager; the destructor closes and joins every
// line's worker, so a test leaves no thread behind.
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "protocol/line_manager.h"
#include "protocol/upgrade_line.h"
#include "support/fake_comm.h"

namespace sl_test {

using VelmarToolSet::Comm;
using VelmarToolSet::UpgradeLine;
using VelmarToolSet::UpgradeLineInfo;

class FakeLineManager : public VelmarToolSet::UpgradeLineManager {
public:
    explicit FakeLineManager(int count);
    ~FakeLineManager() override;

    // Makes a new manager of `count` lines the process-wide one.
    static std::shared_ptr<FakeLineManager> Install(int count);

    std::string& PortName(int index, std::string& out) override;
    std::shared_ptr<UpgradeLine> Line(int index) override;
    std::shared_ptr<UpgradeLineInfo> LineInfo(int index) override;
    std::shared_ptr<Comm> CreateComm(int index) override;
    int Count() override;

    // Called on every new port before it is handed out (script it, make Open fail, ...).
    void OnCreateComm(std::function<void(int index, FakeComm& port)> hook);
    // The ports created for a line so far, oldest first.
    std::vector<std::shared_ptr<FakeComm>> Ports(int index) const;
    std::shared_ptr<FakeComm> LastPort(int index) const;

    // Closes every busy line and joins its worker.
    void CloseAll();

private:
    std::vector<std::shared_ptr<UpgradeLine>> lines_;
    std::vector<std::shared_ptr<UpgradeLineInfo>> infos_;
    mutable std::mutex mutex_;
    std::vector<std::vector<std::shared_ptr<FakeComm>>> ports_;
    std::function<void(int, FakeComm&)> hook_;
};

}  // namespace sl_test
