/*
 * Drives the upgrade of a group of lines from the events their workers post. OnLineEvent turns an
 * event into status text, feeds the transfer meter and the recorder, settles the line's outcome,
 * may restart the line, and then ends its unit. Outcome and unit are kept apart: the outcome tells
 * how the line stands, while a unit is one receiver's upgrade, and a line may go through several.
 * Start sets the job before the workers begin, and CloseAll blocks restarts before it waits for
 * them.
 */
#include "session/upgrade_session.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "protocol/line_manager.h"
#include "protocol/protocol_worker.h"
#include "protocol/upgrade_line.h"
#include "serial/comm.h"
#include "session/line_status.h"

namespace VelmarToolSet {

namespace {

// A row's speed changes at most this often: fast enough to read as live, slow enough
// that many lines do not flood the front end.
constexpr auto kSpeedInterval = std::chrono::milliseconds(250);

// Codes after which the line sends nothing more for its receiver, with what they make
// of its unit.
std::optional<records::UnitResult> EndsUnit(int code) {
    switch (code) {
    case EvDisconnected:
    case EvUserCanceled:
        return records::UnitResult::Stopped;
    case EvCannotOpen:
    case EvUpgradeFailure:
    case EvLinkLost:  // the receiver went silent in the middle of its unit
        return records::UnitResult::Failed;
    case EvPortLost:
        return records::UnitResult::PortLost;
    // EvUpgradeOk lands here as well: it may report one image of several, so OnLineEvent looks at
    // the line's outcome to decide whether the unit is over.
    default:
        return std::nullopt;
    }
}

void Count(UnitCounts& counts, records::UnitResult result) {
    switch (result) {
    case records::UnitResult::Ok:
        ++counts.finished;
        return;
    case records::UnitResult::Failed:
        ++counts.failed;
        return;
    case records::UnitResult::PortLost:
        ++counts.lost;
        return;
    case records::UnitResult::Stopped:
        ++counts.stopped;
        return;
    case records::UnitResult::TimedOut:
        ++counts.timedOut;
        return;
    }
}

}  // namespace

UpgradeSession::UpgradeSession(SessionView& view, CompositeUpgradeLine& group, const UpgradeList& list,
                               NotificationCallback poster, std::function<bool()> autoRestart,
                               UpgradeSessionSettings settings)
    : view_(view),
      group_(group),
      list_(list),
      poster_(std::move(poster)),
      autoRestart_(std::move(autoRestart)),
      settings_(std::move(settings)) {
    // An empty std::function would throw when called. The tracks' meters get this same clock, so
    // speed figures and the display interval share one time base.
    if (!settings_.clock) settings_.clock = TransferMeter::Clock::now;
}

void UpgradeSession::Start(int baudRate) {
    SetBaudRate(baudRate);
    // Set before the workers start, so that the first unit's record already names its job.
    recorder_.SetJob(JobFingerprintOf(list_));
    group_.Start(poster_, list_, autoRestart_());
}

void UpgradeSession::OnLineEvent(int line, int code, int value) {
    if (line < 0 || line >= TheLineManager().Count()) return;
    // Done at each event because a line's info may have been replaced; it costs little when the
    // line is already watched.
    recorder_.Watch(line);
    const std::shared_ptr<UpgradeLine> upgradeLine = TheLineManager().Line(line);
    LineStatus status = StatusForEvent(upgradeLine, code, value);
    bool sessionFinished = false;
    const bool waitingForPort = code == EvCannotOpen && value == kWaitingForPort;
    // This and the next line write through the optional, so StatusForEvent must give a text for
    // EvCannotOpen.
    if (code == EvCannotOpen && settings_.explainOpenFailure) *status.text += OpenFailureReason(line);
    if (waitingForPort) *status.text += "; waiting for the port";
    if (status.progress) view_.SetProgress(line, *status.progress);
    // The text has to be stored before the switch and EndUnit: SetOutcome copies it for the
    // summary and the record takes it as its status.
    if (status.text) ShowStatus(line, *status.text);
    // Metered before the switch, so that a finished image's bytes are counted by the time EndUnit
    // reads them.
    MeterEvent(line, code, value, *upgradeLine);

    switch (code) {
    case EvCannotOpen:
        // A line that waits for its port has not failed yet, as one that waits for its device.
        if (waitingForPort) break;
        SetOutcome(line, PortOutcome::Failed);
        view_.PortFailed(line, code, *status.text);
        break;
    case EvUpgradeFailure:
        SetOutcome(line, PortOutcome::Failed);
        break;
    case EvUpgradeOk:
        sessionFinished = OnImageFinished(line);
        break;
    case EvLinkLost:
        // While closing, a restart would set going again a line that CloseAll is waiting for.
        if (!closing_ && RestartAfterLinkLost(*upgradeLine, list_, poster_, autoRestart_())) Restarted(line);
        break;
    case EvPortLost:
        // When the loss is not final the outcome stays as it was, so a port that comes back can go
        // on through EvConnected.
        if (HandlePortLost(*upgradeLine) == PortLostOutcome::Failed) {
            SetOutcome(line, PortOutcome::Failed);
            view_.PortFailed(line, code, *status.text);
        }
        break;
    case EvConnected:
        ShowPortWarning(line, *upgradeLine);
        if (value == kReconnected && !closing_ &&
            RestartAfterReconnect(*upgradeLine, list_, poster_, autoRestart_()))
            Restarted(line);
        break;
    default:
        break;
    }
    if (waitingForPort) return;  // nothing began, nothing ends
    // A lost link ends the unit as failed even if the line was restarted above; the next header
    // sent then begins a new unit. After EvUpgradeOk the unit ends if the outcome is Finished, so
    // an image with others still to follow leaves it open.
    if (const std::optional<records::UnitResult> result = EndsUnit(code))
        EndUnit(line, *result);
    else if (code == EvUpgradeOk && Outcome(line) == PortOutcome::Finished)
        EndUnit(line, records::UnitResult::Ok);
    // Last, with this line's unit ended: the window's message box runs the event loop, and
    // what that delivers (the receiver going quiet after its upgrade) must not end the unit
    // that has just finished as a failure.
    if (sessionFinished) AnnounceIfAllFinished();
}

void UpgradeSession::MeterEvent(int line, int code, int value, UpgradeLine& upgradeLine) {
    TransferMeter& meter = Track(line).meter;
    switch (code) {
    case EvHeaderSent: {
        // The line may have no current buffer by the time the event is handled; the meter then
        // starts an image of 0 bytes and the recorder lists none.
        const UpgradeBufPtr buffer = upgradeLine.CurrentBuffer();
        meter.ImageStarted(buffer ? buffer->Header.PayloadLength : 0);
        // Begin comes before the image, which the recorder would otherwise drop. For a later image
        // of the same unit it does nothing.
        recorder_.Begin(line);
        if (buffer) recorder_.ImageStarted(line, *buffer);
        // Forced, so that the old image's figures do not stay on the row for up to another
        // interval.
        ShowSpeed(line, true);
        return;
    }
    case EvBlockSent:
        // The worker reports the 32-bit offset through an int.
        meter.BlockSent(static_cast<uint32_t>(value));
        // The cast to 32 bits has to come before the widening: offset 0x80000000 arrives as a
        // negative int, and widened directly it would become a number near 2^64.
        recorder_.BlockSent(line, static_cast<uint32_t>(value));
        break;
    case EvUpgradeOk:
        meter.ImageFinished();
        break;
    default:
        break;
    }
    ShowSpeed(line, false);
}

void UpgradeSession::ShowSpeed(int line, bool force) {
    LineTrack& track = Track(line);
    if (!track.meter.UnitRunning()) return;
    const TransferMeter::Clock::time_point now = settings_.clock();
    if (!force && now - track.speedShownAt < kSpeedInterval) return;
    std::string text = track.meter.Text();
    // The time is noted even when the text turns out unchanged, so the next attempt waits its full
    // interval too.
    track.speedShownAt = now;
    if (text == track.speedShown) return;
    track.speedShown = std::move(text);
    view_.SetSpeed(line, track.speedShown);
}

void UpgradeSession::ShowPortWarning(int line, UpgradeLine& upgradeLine) {
    const std::string warning = upgradeLine.PortWarning();
    LineTrack& track = Track(line);
    // A port reopened after a loss, or a new session on it, says the same again: once is enough.
    if (warning.empty() || warning == track.warningShown) return;
    track.warningShown = warning;
    view_.PortWarning(line, warning);
}

void UpgradeSession::EndUnit(int line, records::UnitResult result) {
    LineTrack& track = Track(line);
    // Stops the unit's clock first, so that the average in the record and the one Summary gives
    // later cover the same time.
    track.meter.UnitEnded();
    const std::optional<records::UnitRecord> record =
        recorder_.End(line, result, track.status, track.meter.UnitBytes(), track.meter.AverageRate());
    // No record means no unit was running, as when "Disconnected" follows a unit that has already
    // ended; nothing is counted twice.
    if (record) {
        Count(track.units, record->result);
        // A later unit that finishes on the same port does not make up for this one.
        if (records::IsFailure(record->result)) anyFailed_ = true;
        view_.UnitRecorded(line, *record);
    }
    // An empty text means the speed cell is already clear, which spares the view a needless call.
    if (track.speedShown.empty()) return;
    track.speedShown.clear();
    view_.SetSpeed(line, "");
}

// Recomputes the speeds without waiting for an event: a stalled line sends none, yet its rate has
// to fall as the window moves on.
void UpgradeSession::RefreshSpeeds() {
    for (size_t line = 0; line < tracks_.size(); ++line) ShowSpeed(static_cast<int>(line), false);
}

// Entries are made on first use up to the index asked for. The line must not be negative: cast to
// size_t it would be huge and the loop would go on growing the container.
UpgradeSession::LineTrack& UpgradeSession::Track(int line) {
    while (tracks_.size() <= static_cast<size_t>(line)) tracks_.emplace_back(settings_.clock);
    return tracks_[static_cast<size_t>(line)];
}

void UpgradeSession::ShowStatus(int line, const std::string& text) {
    Track(line).status = text;
    view_.SetStatus(line, text);
}

PortSummary UpgradeSession::Summary(int line) const {
    PortSummary summary;
    summary.outcome = Outcome(line);
    // A line without an entry yet gives the default summary; being const, this cannot create one
    // through Track.
    if (line < 0 || static_cast<size_t>(line) >= tracks_.size()) return summary;
    const LineTrack& track = tracks_[static_cast<size_t>(line)];
    summary.timedOut = track.timedOut;
    // A line still working shows its current text, a settled one the text it had when its outcome
    // was set.
    summary.status = summary.outcome == PortOutcome::Working ? track.status : track.statusAtOutcome;
    summary.transferred = track.meter.UnitSeen();
    summary.elapsed = track.meter.Elapsed();
    summary.bytes = track.meter.UnitBytes();
    summary.averageRate = track.meter.AverageRate();
    summary.units = track.units;
    return summary;
}

bool UpgradeSession::OnImageFinished(int line) {
    UpgradeLine& upgradeLine = *TheLineManager().Line(line);
    // With images still to send, outcome and status stay untouched and the caller keeps the unit
    // open.
    if (FinishImage(upgradeLine) != ImageOutcome::SessionFinished) return false;
    // Shown before SetOutcome, which copies the current status as the one the line finished with.
    ShowStatus(line, "Upgrade finished");
    view_.SetCount(line, upgradeLine.CompletedUpgrades());
    SetOutcome(line, PortOutcome::Finished);
    return true;
}

// Reached after a line finished its session; the message waits until no line of the group runs any
// more.
void UpgradeSession::AnnounceIfAllFinished() {
    if (closing_ || group_.IsRunning()) return;
    if (settings_.announceOnlyWithoutAutoRestart && autoRestart_()) return;
    view_.ShowMessage("All Upgrade Task finished", "Upgrade Event");
}

// Back to Working, so that AllDone waits for this line again and TimeOutUnfinished may end it.
void UpgradeSession::Restarted(int line) {
    SetOutcome(line, PortOutcome::Working);
    Track(line).timedOut = false;
    view_.SessionRestarted(line);
}

void UpgradeSession::SetOutcome(int line, PortOutcome outcome) {
    if (outcomes_.size() <= static_cast<size_t>(line)) outcomes_.resize(static_cast<size_t>(line) + 1, PortOutcome::Working);
    outcomes_[static_cast<size_t>(line)] = outcome;
    // Later texts ("Disconnected" as the line closes) would hide why it ended.
    Track(line).statusAtOutcome = Track(line).status;
    // Stays set when the line is restarted and later finishes.
    if (outcome == PortOutcome::Failed) anyFailed_ = true;
}

PortOutcome UpgradeSession::Outcome(int line) const {
    return line >= 0 && static_cast<size_t>(line) < outcomes_.size() ? outcomes_[static_cast<size_t>(line)]
                                                                    : PortOutcome::Working;
}

// A worker may still run after its line's outcome is settled; such a line does not count as busy,
// and SetBaudRate may change its rate.
bool UpgradeSession::LineBusy(UpgradeLine& line) const {
    return line.IsRunning() && Outcome(line.LineIndex()) == PortOutcome::Working;
}

bool UpgradeSession::AnyLineBusy() const {
    const auto& members = group_.Members();
    return std::any_of(members.begin(), members.end(), [this](const auto& line) { return LineBusy(*line); });
}

// A busy line keeps the rate it is transferring at.
void UpgradeSession::SetBaudRate(int baudRate) {
    for (const auto& line : group_.Members())
        if (!LineBusy(*line)) line->SetBaudRate(baudRate);
}

// Goes over the manager's lines, not just the group's. A line that has reported nothing counts as
// Working and holds this at false.
bool UpgradeSession::AllDone() const {
    for (int line = 0; line < TheLineManager().Count(); ++line)
        if (Outcome(line) == PortOutcome::Working) return false;
    return true;
}

void UpgradeSession::TimeOutUnfinished() {
    for (int line = 0; line < TheLineManager().Count(); ++line) {
        if (Outcome(line) != PortOutcome::Working) continue;
        TheLineManager().Line(line)->Close();
        // Ended before "timed out" is shown, so the record keeps the last status the line reported
        // itself. A line that met no receiver leaves no record.
        EndUnit(line, records::UnitResult::TimedOut);
        Track(line).timedOut = true;
        // The status before it stays in the summary: it tells where the port got stuck.
        view_.SetStatus(line, "timed out");
        // Settling the outcome takes the line out of AllDone's wait and keeps a second call from
        // timing it out again.
        SetOutcome(line, PortOutcome::Failed);
    }
}

void UpgradeSession::CloseAll(const std::function<void()>& drain) {
    // Set before any line closes, because events handled while draining could otherwise restart a
    // line or raise the message that all finished.
    closing_ = true;
    UpgradeLineManager& manager = TheLineManager();
    // Closing goes first for the whole set, so the workers wind down side by side instead of one
    // after another.
    for (int i = 0; i < manager.Count(); ++i)
        if (!manager.Line(i)->IsIdle()) manager.Line(i)->Close();
    // The wait calls drain until the line is idle and has no pause of its own; the worker is
    // joined after that.
    for (int i = 0; i < manager.Count(); ++i) {
        const std::shared_ptr<UpgradeLine> line = manager.Line(i);
        while (!line->IsIdle()) drain();
        line->JoinWorker();
    }
    // The drained events reach no one: a receiver still working was stopped by the close.
    for (int i = 0; i < manager.Count(); ++i)
        if (recorder_.Running(i)) EndUnit(i, records::UnitResult::Stopped);
}

}  // namespace VelmarToolSet
