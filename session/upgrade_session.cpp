#include "session/upgrade_session.h"

#include <memory>

#include "protocol/line_manager.h"
#include "protocol/protocol_worker.h"
#include "protocol/upgrade_line.h"
#include "serial/comm.h"
#include "session/line_status.h"

namespace VelmarToolSet {

UpgradeSession::UpgradeSession(SessionView& view, CompositeUpgradeLine& group, const UpgradeList& list,
                               NotificationCallback poster, std::function<bool()> autoRestart,
                               UpgradeSessionSettings settings)
    : view_(view),
      group_(group),
      list_(list),
      poster_(std::move(poster)),
      autoRestart_(std::move(autoRestart)),
      settings_(settings) {}

void UpgradeSession::Start(int baudRate) {
    group_.SetBaudRate(baudRate);
    group_.Start(poster_, list_, autoRestart_());
}

void UpgradeSession::OnLineEvent(int line, int code, int value) {
    if (line < 0 || line >= TheLineManager().Count()) return;
    const std::shared_ptr<UpgradeLine> upgradeLine = TheLineManager().Line(line);
    LineStatus status = StatusForEvent(upgradeLine, code, value);
    if (code == EvCannotOpen && settings_.explainOpenFailure) *status.text += OpenFailureReason(line);
    if (status.progress) view_.SetProgress(line, *status.progress);
    if (status.text) view_.SetStatus(line, *status.text);

    switch (code) {
    case EvCannotOpen:
        SetOutcome(line, PortOutcome::Failed);
        view_.PortFailed(line, code, *status.text);
        break;
    case EvUpgradeFailure:
        SetOutcome(line, PortOutcome::Failed);
        break;
    case EvUpgradeOk:
        OnImageFinished(line);
        break;
    case EvLinkLost:
        if (!closing_ && RestartAfterLinkLost(*upgradeLine, list_, poster_, autoRestart_())) Restarted(line);
        break;
    case EvPortLost:
        if (HandlePortLost(*upgradeLine) == PortLostOutcome::Failed) {
            SetOutcome(line, PortOutcome::Failed);
            view_.PortFailed(line, code, *status.text);
        }
        break;
    case EvConnected:
        if (value == kReconnected && !closing_ &&
            RestartAfterReconnect(*upgradeLine, list_, poster_, autoRestart_()))
            Restarted(line);
        break;
    default:
        break;
    }
}

void UpgradeSession::OnImageFinished(int line) {
    UpgradeLine& upgradeLine = *TheLineManager().Line(line);
    if (FinishImage(upgradeLine) != ImageOutcome::SessionFinished) return;
    view_.SetStatus(line, "Upgrade finished");
    view_.SetCount(line, upgradeLine.CompletedUpgrades());
    SetOutcome(line, PortOutcome::Finished);
    if (closing_ || group_.IsRunning()) return;
    if (settings_.announceOnlyWithoutAutoRestart && autoRestart_()) return;
    view_.ShowMessage("All Upgrade Task finished", "Upgrade Event");
}

void UpgradeSession::Restarted(int line) {
    SetOutcome(line, PortOutcome::Working);
    view_.SessionRestarted(line);
}

void UpgradeSession::SetOutcome(int line, PortOutcome outcome) {
    if (outcomes_.size() <= static_cast<size_t>(line)) outcomes_.resize(static_cast<size_t>(line) + 1, PortOutcome::Working);
    outcomes_[static_cast<size_t>(line)] = outcome;
    if (outcome == PortOutcome::Failed) anyFailed_ = true;
}

PortOutcome UpgradeSession::Outcome(int line) const {
    return line >= 0 && static_cast<size_t>(line) < outcomes_.size() ? outcomes_[static_cast<size_t>(line)]
                                                                    : PortOutcome::Working;
}

bool UpgradeSession::AllDone() const {
    for (int line = 0; line < TheLineManager().Count(); ++line)
        if (Outcome(line) == PortOutcome::Working) return false;
    return true;
}

void UpgradeSession::TimeOutUnfinished() {
    for (int line = 0; line < TheLineManager().Count(); ++line) {
        if (Outcome(line) != PortOutcome::Working) continue;
        TheLineManager().Line(line)->Close();
        view_.SetStatus(line, "timed out");
        SetOutcome(line, PortOutcome::Failed);
    }
}

void UpgradeSession::CloseAll(const std::function<void()>& drain) {
    closing_ = true;
    UpgradeLineManager& manager = TheLineManager();
    for (int i = 0; i < manager.Count(); ++i)
        if (!manager.Line(i)->IsIdle()) manager.Line(i)->Close();
    for (int i = 0; i < manager.Count(); ++i) {
        const std::shared_ptr<UpgradeLine> line = manager.Line(i);
        while (!line->IsIdle()) drain();
        line->JoinWorker();
    }
}

std::string OpenFailureReason(int line) {
    std::shared_ptr<Comm> port = TheLineManager().CreateComm(line);
    if (port->Open()) {
        port->Close();
        return "";
    }
    const std::string reason = port->LastError();
    return reason.empty() ? "" : ": " + reason;
}

}  // namespace VelmarToolSet
