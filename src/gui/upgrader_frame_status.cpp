// The main window's port grid cells and its reaction to every line notification.
#include "gui/dialog_hooks.h"
#include "gui/upgrader_frame.h"
#include "gui/wx_text.h"
#include "protocol/event_codes.h"
#include "protocol/line_manager.h"
#include "protocol/status_text.h"
#include "protocol/upgrade_line.h"

using namespace VelmarToolSet;

namespace {

bool IsRow(wxGrid* grid, int row) { return grid && row >= 0 && row < grid->GetNumberRows(); }

}  // namespace

void UpgraderFrame::SetLineStatus(int line, const std::string& text) {
    if (!IsRow(portGrid_, line)) return;
    portGrid_->SetCellValue(line, kStatusColumn, ToWxString(StatusWithMark(text, FailingInARow(line))));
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

void UpgraderFrame::SetLineSpeed(int line, const std::string& text) {
    if (!IsRow(portGrid_, line)) return;
    portGrid_->SetCellValue(line, kSpeedColumn, ToWxString(text));
}

void UpgraderFrame::OnLineText(int, std::string) {
    // The console window shows the text.
}

void UpgraderFrame::OnListChanged() {}

void UpgraderFrame::OnLineEvent(int line, int code, int value) {
    if (!IsRow(portGrid_, line)) return;
    if (code == EvConnected) openFailures_.erase(line);  // the port opens now
    // A port lost while reading ends the read-back (its record), not an upgrade session.
    if (code == EvReadProgress || code == EvReadFinished || (code == EvPortLost && readBackSession_.HoldsJob(line)))
        readBackSession_.OnLineEvent(line, code, value);
    else
        upgradeSession_.OnLineEvent(line, code, value);
}

void UpgraderFrame::RowView::SetReadProgress(int line, unsigned percent) {
    // The raw percentage, and 0 as a zero (unlike SetLineProgress).
    if (IsRow(frame_.portGrid_, line))
        frame_.portGrid_->SetCellValue(line, kProgressColumn, wxString::Format("%u", percent));
}

void UpgraderFrame::RowView::ShowMessage(const std::string& text, const std::string& caption) {
    ShowMessageBox(ToWxString(text), ToWxString(caption));
}

void UpgraderFrame::RowView::PortFailed(int line, int code, const std::string& status) {
    if (code != EvCannotOpen) return;  // a lost port leaves the rate of the others' transfers alone
    frame_.openFailures_[line] = status;
    // A port that does not open may want another rate, but only while nothing transfers.
    if (!frame_.upgradeSession_.AnyLineBusy()) frame_.baudRateChoice_->Enable(true);
}

void UpgraderFrame::RowView::SessionRestarted(int line) {
    frame_.openFailures_.erase(line);
    frame_.baudRateChoice_->Enable(false);
}
