// The main window's port grid cells and its reaction to every line notification.
#include <cstdint>

#include "gui/dialog_hooks.h"
#include "gui/upgrader_frame.h"
#include "gui/wx_text.h"
#include "app/upgrade_event.h"
#include "protocol/event_codes.h"
#include "protocol/line_manager.h"
#include "protocol/line_status.h"
#include "protocol/protocol_worker.h"
#include "protocol/status_text.h"

using namespace VelmarToolSet;

namespace {

bool IsRow(wxGrid* grid, int row) { return grid && row >= 0 && row < grid->GetNumberRows(); }

}  // namespace

void UpgraderFrame::SetLineStatus(int line, const std::string& text) {
    if (!IsRow(portGrid_, line)) return;
    portGrid_->SetCellValue(line, kStatusColumn, ToWxString(text));
}

void UpgraderFrame::SetLineStatusWithFile(int line, const std::string& prefix) {
    if (!IsRow(portGrid_, line)) return;
    // A line may have no current buffer; the file name is then passed as an empty string. Going
    // through SetLineStatus keeps the failing mark.
    const UpgradeBufPtr buffer = TheLineManager().Line(line)->CurrentBuffer();
    SetLineStatus(line, StatusWithFileName(prefix, buffer ? buffer->FileName : std::string()));
}

void UpgraderFrame::SetLineProgress(int line, unsigned value) {
    if (!IsRow(portGrid_, line)) return;
    const wxString text = value == 0 ? wxString() : wxString::Format("%u", ProgressPercent(value));
    portGrid_->SetCellValue(line, kProgressColumn, text);
}

void UpgraderFrame::SetLineCount(int line, int count) {
    if (!IsRow(portGrid_, line)) return;
    portGrid_->SetCellValue(line, kCountColumn, wxString::Format("%d", count));
}

void UpgraderFrame::OnLineText(int, std::string) {
    // The console window shows the text.
}

void UpgraderFrame::OnListChanged() {}

void UpgraderFrame::OnLineEvent(int line, int code, int value) {
    if (!IsRow(portGrid_, line)) return;
    switch (code) {
    case EvCannotOpen:
        baudRateChoice_->Enable(true);
        break;
    case EvUpgradeOk:
        OnImageFinished(line);
        return;
    case EvLinkLost:
        OnAutoRestart(line);
        return;
    case EvPortLost:
        SetLineStatus(line, *StatusForEvent(TheLineManager().Line(line), code, value).text);
        SetLineProgress(line, 0);
        if (HandlePortLost(*TheLineManager().Line(line)) == PortLostOutcome::Failed) baudRateChoice_->Enable(true);
        return;
    case EvConnected:
        if (value == kReconnected && !closing_)
            RestartAfterReconnect(*TheLineManager().Line(line), upgradeList_, PostUpgradeEvent,
                                  autoRestartBox_->GetValue());
        break;
    case EvReadProgress:
        SetLineStatus(line, "Reading flash ");
        portGrid_->SetCellValue(line, kProgressColumn, wxString::Format("%d", value));
        return;
    case EvReadFinished:
        SetLineStatus(line, value != 0 ? "Read Finished" : "Read Terminate");
        if (value != 0) SaveReadData(line, static_cast<uint32_t>(value));
        FreeReadBuffers(line);
        return;
    default:
        break;
    }
    // The upgrade codes: the same status texts and progress as the command-line tool.
    const LineStatus status = StatusForEvent(TheLineManager().Line(line), code, value);
    if (status.progress) SetLineProgress(line, *status.progress);
    if (status.text) SetLineStatus(line, *status.text);
}

void UpgraderFrame::OnImageFinished(int line) {
    const std::shared_ptr<UpgradeLine> upgradeLine = TheLineManager().Line(line);
    if (FinishImage(*upgradeLine) != ImageOutcome::SessionFinished) return;
    SetLineStatus(line, "Upgrade finished");
    SetLineCount(line, upgradeLine->CompletedUpgrades());
    if (!closing_ && !selectedLines_.IsRunning()) ShowMessageBox("All Upgrade Task finished", "Upgrade Event");
}

void UpgraderFrame::OnAutoRestart(int line) {
    if (closing_) return;
    if (RestartAfterLinkLost(*TheLineManager().Line(line), upgradeList_, PostUpgradeEvent, autoRestartBox_->GetValue()))
        baudRateChoice_->Enable(false);
}
