#pragma once
// One upgrade session over a group of lines, as the window's Start and the command-line
// tool's upgrade command run it: every line event becomes the row's status, progress and
// count; EvUpgradeOk steps a line to its next image or ends its session; EvLinkLost and a
// reconnect restart a line with auto restart; a lost port closes its line. It keeps each
// port's outcome and closes every line at the end. It meters each line's transfer and
// shows its speed and time left, and hands each unit's record to the view. Runs on the thread that handles the lines' events.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "protocol/composite_line.h"
#include "protocol/event_codes.h"
#include "session/port_failure.h"
#include "session/session_view.h"
#include "session/transfer_meter.h"
#include "session/unit_recorder.h"
#include "upgrade_data/upgrade_list.h"

namespace VelmarToolSet {

class UpgradeLine;

enum class PortOutcome { Working, Finished, Failed };

// Where the two front ends differ.
struct UpgradeSessionSettings {
    // "Cannot Open COM" followed by the operating system's reason (the command-line tool).
    bool explainOpenFailure = false;
    // "All Upgrade Task finished" only when auto restart is off, i.e. when sessions end
    // for good (the command-line tool, which would otherwise repeat it endlessly).
    bool announceOnlyWithoutAutoRestart = false;
    // The clock of the transfer meters; empty: the steady clock.
    TransferMeter::Now clock;
};

// How a port's units (receivers that took part) ended over the run; with auto restart a
// port serves many.
struct UnitCounts {
    int finished = 0;
    int failed = 0;
    int lost = 0;  // the port went away under it (cable pulled, adapter gone)
    int stopped = 0;
    int timedOut = 0;
};

// What a port did, for a summary at the end of a run.
struct PortSummary {
    PortOutcome outcome = PortOutcome::Working;
    bool timedOut = false;
    // The status shown when the port finished or failed (the one before "timed out"), or
    // the current one while it works.
    std::string status;
    bool transferred = false;  // a receiver took a header: the figures below count
    std::chrono::steady_clock::duration elapsed{};  // from the first header to the end
    uint64_t bytes = 0;                             // image bytes sent
    std::optional<double> averageRate;              // bytes per second over `elapsed`
    UnitCounts units;
};

class UpgradeSession {
public:
    // `group` and `list` are the front end's and must outlive the session; `autoRestart`
    // tells the Auto Restart wish at the moment a session starts.
    UpgradeSession(SessionView& view, CompositeUpgradeLine& group, const UpgradeList& list,
                   NotificationCallback poster, std::function<bool()> autoRestart,
                   UpgradeSessionSettings settings = {});

    // Sets the rate on the group's idle members and starts every member that is not running.
    void Start(int baudRate);
    // Sets the rate on the group's members that are not busy: a transfer under way keeps
    // the rate it began with.
    void SetBaudRate(int baudRate);
    // A member of the group runs and has neither finished nor failed.
    bool AnyLineBusy() const;

    // A line's event, on the driving thread.
    void OnLineEvent(int line, int code, int value);

    // Every line of the line manager finished its list or failed.
    bool AllDone() const;
    // A port failed, or a unit failed, was lost or timed out (even when a later unit on
    // its port finished).
    bool AnyFailed() const { return anyFailed_; }
    PortOutcome Outcome(int line) const;

    // The time is up: every port still working is stopped (its line closed), shows
    // "timed out" and counts as failed.
    void TimeOutUnfinished();

    // Shows the speed of every line that is sending, at most a few times a second per
    // line. Events do it for their own line; call this now and then as well, so that a
    // stalled line shows its speed falling.
    void RefreshSpeeds();

    // The line's last (or current) receiver: its outcome, time and average speed; and how
    // all of the line's units ended.
    PortSummary Summary(int line) const;

    // Closes every busy line of the line manager, waits until each is idle (calling
    // `drain` while it waits, so that posted events do not pile up) and joins its worker.
    // From then on events restart nothing and announce nothing.
    void CloseAll(const std::function<void()>& drain);

private:
    bool LineBusy(UpgradeLine& line) const;
    void SetOutcome(int line, PortOutcome outcome);
    void Restarted(int line);
    // The line's last image finished its session: true when this event did it.
    bool OnImageFinished(int line);
    // "All Upgrade Task finished" once no line runs.
    void AnnounceIfAllFinished();
    void ShowStatus(int line, const std::string& text);
    void MeterEvent(int line, int code, int value, UpgradeLine& upgradeLine);
    void ShowSpeed(int line, bool force);
    // The port's warning from its opening, unless the view has it already.
    void ShowPortWarning(int line, UpgradeLine& upgradeLine);
    // Ends the line's unit: its meter stops and, when a receiver took part, it leaves its record.
    void EndUnit(int line, records::UnitResult result);

    // A line's transfer meter and what the session last showed for it.
    struct LineTrack {
        explicit LineTrack(const TransferMeter::Now& clock) : meter(clock) {}
        TransferMeter meter;
        std::string speedShown;
        TransferMeter::Clock::time_point speedShownAt{};
        std::string status;
        std::string statusAtOutcome;  // the status when the port finished or failed
        bool timedOut = false;
        UnitCounts units;
        std::string warningShown;
    };
    LineTrack& Track(int line);

    SessionView& view_;
    CompositeUpgradeLine& group_;
    const UpgradeList& list_;
    NotificationCallback poster_;
    std::function<bool()> autoRestart_;
    UpgradeSessionSettings settings_;
    std::vector<PortOutcome> outcomes_;  // by line index; missing entries are working
    std::vector<LineTrack> tracks_;  // by line index, grown on demand
    UnitRecorder recorder_{records::UnitKind::Upgrade};
    bool anyFailed_ = false;
    bool closing_ = false;
};

}  // namespace VelmarToolSet
