/*
 * Drives one upgrade session over the manager's lines and keeps an outcome per line, stored at the
 * line's own index. The constructor registers the object as an observer, Start launches the group,
 * and the events then reach OnLineEvent, which updates the display and moves outcomes between
 * Working, Finished and Failed. AllDone reads those outcomes. `list_`, `poster_` and
 * `autoRestart_` are kept because restarts need them again.
 */
#include "cli/upgrade_run.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "protocol/line_manager.h"
#include "protocol/line_status.h"
#include "protocol/protocol_worker.h"
#include "protocol/upgrade_line.h"
#include "serial/comm.h"

using namespace VelmarToolSet;

namespace cli {

UpgradeRun::UpgradeRun(ProgressDisplay& display, UpgradeList list, bool autoRestart, NotificationCallback poster)
    : display_(display), list_(std::move(list)), autoRestart_(autoRestart), poster_(std::move(poster)) {
    UpgradeLineManager& manager = TheLineManager();
    outcomes_.assign(static_cast<size_t>(manager.Count()), Outcome::Working);
    for (int i = 0; i < manager.Count(); ++i) {
        manager.LineInfo(i)->Observers.push_back(this);
        group_.AddLine(manager.Line(i));
    }
    attached_ = true;
}

// The line records hold a plain pointer to this object, so it must come off their lists before it
// goes; a missing entry is tolerated.
UpgradeRun::~UpgradeRun() {
    if (!attached_) return;
    UpgradeLineManager& manager = TheLineManager();
    for (int i = 0; i < manager.Count(); ++i) {
        auto& observers = manager.LineInfo(i)->Observers;
        auto found = std::find(observers.begin(), observers.end(), this);
        if (found != observers.end()) observers.erase(found);
    }
}

void UpgradeRun::Start(int baudRate) {
    group_.SetBaudRate(baudRate);
    group_.Start(poster_, list_, autoRestart_);
}

// Also true with no lines at all. A restart can turn it false again, as it sets a line back to
// Working.
bool UpgradeRun::AllDone() const {
    return std::none_of(outcomes_.begin(), outcomes_.end(), [](Outcome o) { return o == Outcome::Working; });
}

// Stays true once set, even if the line that failed is restarted and then finishes.
bool UpgradeRun::AnyFailed() const { return anyFailed_; }

void UpgradeRun::TimeOutUnfinished() {
    for (size_t line = 0; line < outcomes_.size(); ++line) {
        if (outcomes_[line] != Outcome::Working) continue;
        TheLineManager().Line(static_cast<int>(line))->Close();
        display_.SetStatus(static_cast<int>(line), "timed out");
        outcomes_[line] = Outcome::Failed;
        anyFailed_ = true;
    }
}

// Busy lines are all told to close before the first wait, so they can shut down side by side and
// not one after another. The wait has no pause of its own: its pace is that of `drain`, and each
// worker is joined only once its line is idle.
void UpgradeRun::CloseAll(const std::function<void()>& drain) {
    UpgradeLineManager& manager = TheLineManager();
    for (int i = 0; i < manager.Count(); ++i)
        if (!manager.Line(i)->IsIdle()) manager.Line(i)->Close();
    for (int i = 0; i < manager.Count(); ++i) {
        while (!manager.Line(i)->IsIdle()) drain();
        manager.Line(i)->JoinWorker();
    }
}

void UpgradeRun::OnLineText(int, std::string) {}

void UpgradeRun::OnLineEvent(int line, int code, int value) {
    if (line < 0 || line >= static_cast<int>(outcomes_.size())) return;
    std::shared_ptr<UpgradeLine> upgradeLine = TheLineManager().Line(line);
    LineStatus status = StatusForEvent(upgradeLine, code, value);
    if (code == EvCannotOpen) *status.text += OpenFailureReason(line);
    if (status.text) display_.SetStatus(line, *status.text);
    if (status.progress) display_.SetProgress(line, *status.progress);

    switch (code) {
    case EvCannotOpen:
    case EvUpgradeFailure:
        outcomes_[static_cast<size_t>(line)] = Outcome::Failed;
        anyFailed_ = true;
        break;
    case EvUpgradeOk:
        // Any other result leaves the line Working, as its list is not through yet.
        if (FinishImage(*upgradeLine) != ImageOutcome::SessionFinished) break;
        display_.SetStatus(line, "Upgrade finished");
        display_.SetCount(line, upgradeLine->CompletedUpgrades());
        outcomes_[static_cast<size_t>(line)] = Outcome::Finished;
        if (!group_.IsRunning() && !autoRestart_) display_.Message("All Upgrade Task finished");
        break;
    case EvLinkLost:
        // Restarting replaces an earlier Finished or Failed, so AllDone waits for this line again.
        if (RestartAfterLinkLost(*upgradeLine, list_, poster_, autoRestart_))
            outcomes_[static_cast<size_t>(line)] = Outcome::Working;
        break;
    case EvPortLost:
        if (HandlePortLost(*upgradeLine) == PortLostOutcome::Failed) {
            outcomes_[static_cast<size_t>(line)] = Outcome::Failed;
            anyFailed_ = true;
            display_.Message("COM" + std::to_string(line + 1) + ": " + *status.text);
        }
        break;
    case EvConnected:
        if (value == kReconnected && RestartAfterReconnect(*upgradeLine, list_, poster_, autoRestart_))
            outcomes_[static_cast<size_t>(line)] = Outcome::Working;
        break;
    default:
        break;
    }
}

// The worker has ended and released the port: a fresh attempt tells why it did not open.
std::string UpgradeRun::OpenFailureReason(int line) const {
    // The probe shuts the port again at once; if it opens now, the earlier reason can no longer be
    // found and the status gets no addition.
    std::shared_ptr<Comm> port = TheLineManager().CreateComm(line);
    if (port->Open()) {
        port->Close();
        return "";
    }
    const std::string reason = port->LastError();
    return reason.empty() ? "" : ": " + reason;
}

}  // namespace cli
