// The main window's port grid cells and its reaction to every line notification.
#include <cstdint>

#include "gui/dialog_hooks.h"
#include "gui/upgrader_frame.h"
#include "gui/wx_text.h"
#include "app/upgrade_event.h"
#include "protocol/event_codes.h"
#include "protocol/line_manager.h"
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
    const uint32_t unsignedValue = static_cast<uint32_t>(value);
    switch (code) {
    case EvDisconnected:
        SetLineStatus(line, "Disconnected");
        SetLineProgress(line, 0);
        break;
    case EvConnected:
        SetLineStatus(line, "Connected");
        break;
    case EvCannotOpen:
        SetLineStatus(line, "Cannot Open COM");
        baudRateChoice_->Enable(true);
        break;
    case EvReady:
        SetLineStatus(line, "PC is ready, please restart the STB");
        break;
    case EvHeaderSent:
        SetLineStatus(line, "Connection established");
        break;
    case EvProgramming:
        SetLineStatusWithFile(line, "Programing flash ");
        SetLineProgress(line, ProgrammingProgress(unsignedValue));
        break;
    case EvBlockSent: {
        SetLineStatusWithFile(line, "Transmitting data ");
        const UpgradeBufPtr buffer = TheLineManager().Line(line)->CurrentBuffer();
        SetLineProgress(line, TransmitProgress(unsignedValue, buffer ? buffer->Header.PayloadLength : 0));
        break;
    }
    case EvInvalidFrame:
        SetLineStatus(line, "InvalidFrame\r\n");
        break;
    case EvUpgradeOk:
        OnImageFinished(line);
        break;
    case EvUpgradeFailure:
        SetLineStatus(line, "Upgrade failed");
        break;
    case EvUserCanceled:
        SetLineProgress(line, 0);
        SetLineStatus(line, "User canceled");
        break;
    case EvLinkLost:
        OnAutoRestart(line);
        break;
    case EvReadProgress:
        SetLineStatus(line, "Reading flash ");
        portGrid_->SetCellValue(line, kProgressColumn, wxString::Format("%d", value));
        break;
    case EvReadFinished:
        SetLineStatus(line, value != 0 ? "Read Finished" : "Read Terminate");
        if (value != 0) SaveReadData(line, unsignedValue);
        FreeReadBuffers(line);
        break;
    default:
        break;  // 5, 6, 11, 17 and unknown codes show nothing
    }
}

void UpgraderFrame::OnImageFinished(int line) {
    const std::shared_ptr<UpgradeLine> upgradeLine = TheLineManager().Line(line);
    if (!upgradeLine->IsRunning()) return;
    if (upgradeLine->NextBuffer()) return;  // the line goes on with its next image

    SetLineStatus(line, "Upgrade finished");
    upgradeLine->SetCompletedUpgrades(upgradeLine->CompletedUpgrades() + 1);
    SetLineCount(line, upgradeLine->CompletedUpgrades());
    if (!closing_ && !selectedLines_.IsRunning()) ShowMessageBox("All Upgrade Task finished", "Upgrade Event");
}

void UpgraderFrame::OnAutoRestart(int line) {
    if (closing_ || upgradeList_.Count() == 0) return;
    const std::shared_ptr<UpgradeLine> upgradeLine = TheLineManager().Line(line);
    if (upgradeLine->IsRunning() || !upgradeLine->AutoRestart()) return;
    upgradeLine->Start(PostUpgradeEvent, upgradeList_, autoRestartBox_->GetValue());
    baudRateChoice_->Enable(false);
}
