#pragma once
// One upgrade session over a group of lines, as the window's Start and the command-line
// tool's upgrade command run it: every line event becomes the row's status, progress and
// count; code 12 steps a line to its next image or ends its session; code 15 and a
// reconnect restart a line with auto restart; a lost port closes its line. It keeps each
// port's outcome and closes every line at the end. Runs on the thread that handles the
// lines' events.
#include <functional>
#include <string>
#include <vector>

#include "protocol/composite_line.h"
#include "protocol/event_codes.h"
#include "session/session_view.h"
#include "upgrade_data/upgrade_list.h"

namespace VelmarToolSet {

enum class PortOutcome { Working, Finished, Failed };

// Where the two front ends differ.
struct UpgradeSessionSettings {
    // "Cannot Open COM" followed by the operating system's reason (the command-line tool).
    bool explainOpenFailure = false;
    // "All Upgrade Task finished" only when auto restart is off, i.e. when sessions end
    // for good (the command-line tool, which would otherwise repeat it endlessly).
    bool announceOnlyWithoutAutoRestart = false;
};

class UpgradeSession {
public:
    // `group` and `list` are the front end's and must outlive the session; `autoRestart`
    // tells the Auto Restart wish at the moment a session starts.
    UpgradeSession(SessionView& view, CompositeUpgradeLine& group, const UpgradeList& list,
                   NotificationCallback poster, std::function<bool()> autoRestart,
                   UpgradeSessionSettings settings = {});

    // Sets the rate on the group and starts every member that is not running.
    void Start(int baudRate);

    // A line's event, on the driving thread.
    void OnLineEvent(int line, int code, int value);

    // Every line of the line manager finished its list or failed.
    bool AllDone() const;
    bool AnyFailed() const { return anyFailed_; }
    PortOutcome Outcome(int line) const;

    // The time is up: every port still working is stopped (its line closed), shows
    // "timed out" and counts as failed.
    void TimeOutUnfinished();

    // Closes every busy line of the line manager, waits until each is idle (calling
    // `drain` while it waits, so that posted events do not pile up) and joins its worker.
    // From then on events restart nothing and announce nothing.
    void CloseAll(const std::function<void()>& drain);

private:
    void SetOutcome(int line, PortOutcome outcome);
    void Restarted(int line);
    void OnImageFinished(int line);

    SessionView& view_;
    CompositeUpgradeLine& group_;
    const UpgradeList& list_;
    NotificationCallback poster_;
    std::function<bool()> autoRestart_;
    UpgradeSessionSettings settings_;
    std::vector<PortOutcome> outcomes_;  // by line index; missing entries are working
    bool anyFailed_ = false;
    bool closing_ = false;
};

// Why line `line`'s port does not open, as ": reason" (empty when it opens now or the
// system gives no reason). Call it after the worker has released the port.
std::string OpenFailureReason(int line);

}  // namespace VelmarToolSet
