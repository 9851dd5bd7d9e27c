#pragma once
// The command-line tool's upgrade session on every port at once: the main window's event
// flow without a window. It observes every line record, shows statuses through a
// ProgressDisplay, steps lines to their next image on code 12 and restarts them on
// code 15 with auto restart, and knows when every port is done.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/progress_display.h"
#include "protocol/composite_line.h"
#include "protocol/observer.h"

namespace cli {

class UpgradeRun : public VelmarToolSet::Observer {
public:
    UpgradeRun(ProgressDisplay& display, VelmarToolSet::UpgradeList list, bool autoRestart,
               VelmarToolSet::NotificationCallback poster);
    ~UpgradeRun() override;

    // Sets the rate and starts every line of the manager as one group.
    void Start(int baudRate);
    // Every port finished its list or failed.
    bool AllDone() const;
    bool AnyFailed() const;
    // The run's time is up: every port that has not finished is stopped (its line
    // closed), shows "timed out" and counts as failed.
    void TimeOutUnfinished();
    // Closes every busy line and waits until each is idle, dropping their last events.
    // `drain` is called while waiting, so that posted events do not pile up.
    void CloseAll(const std::function<void()>& drain);

    void OnLineText(int lineIndex, std::string text) override;
    void OnLineEvent(int lineIndex, int code, int value) override;
    void OnListChanged() override {}

private:
    enum class Outcome { Working, Finished, Failed };

    std::string OpenFailureReason(int line) const;

    ProgressDisplay& display_;
    VelmarToolSet::UpgradeList list_;
    bool autoRestart_;
    VelmarToolSet::NotificationCallback poster_;
    VelmarToolSet::CompositeUpgradeLine group_;
    std::vector<Outcome> outcomes_;
    bool anyFailed_ = false;
    bool attached_ = false;
};

}  // namespace cli
