// The main window's rows as ports: the tooltip that names a row's port (and why it did
// not open, what a slow adapter costs, and over the Count cell its recent yield), new rows for adapters plugged in while the window runs, and the speeds of
// ports that are sending, shown again as time passes.
#include <wx/grid.h>

#include "settings/ravenflash_config.h"
#include "gui/printing_frame.h"
#include "gui/upgrader_frame.h"
#include "gui/wx_text.h"
#include "protocol/line_manager.h"
#include "protocol/upgrade_line.h"
#include "serial/port_identity.h"
#include "session/line_label.h"

using namespace VelmarToolSet;

std::string UpgraderFrame::RowToolTip(int row) const {
    if (row < 0 || row >= portGrid_->GetNumberRows() || row >= TheLineManager().Count()) return "";
    std::string text = DescribePort(TheLineManager().Identity(row));
    const auto failure = openFailures_.find(row);
    if (failure != openFailures_.end() && !failure->second.empty()) text += "\n" + failure->second;
    const auto warning = portWarnings_.find(row);
    if (warning != portWarnings_.end()) text += "\n" + warning->second;
    return text;
}

std::string UpgraderFrame::CellToolTip(int row, int col) const {
    std::string text = RowToolTip(row);
    if (col == kCountColumn && !text.empty()) text += "\n" + records::DescribeYield(yields_.Yield(RecordsPortName(row)));
    return text;
}

void UpgraderFrame::OnGridMotion(wxMouseEvent& event) {
    event.Skip();
    auto* window = dynamic_cast<wxWindow*>(event.GetEventObject());
    if (!window) return;
    int x = 0;
    int y = 0;
    portGrid_->CalcUnscrolledPosition(event.GetX(), event.GetY(), &x, &y);
    ShowRowToolTip(window, portGrid_->YToRow(y), portGrid_->XToCol(x));
}

void UpgraderFrame::ShowRowToolTip(wxWindow* window, int row, int col) {
    const auto shown = toolTipRows_.find(window);
    const std::string text = CellToolTip(row, col);
    // Set again only for another row or a changed text, so the tip does not flicker.
    if (shown != toolTipRows_.end() && shown->second == row && window->GetToolTipText() == ToWxString(text)) return;
    toolTipRows_[window] = row;
    if (text.empty())
        window->UnsetToolTip();
    else
        window->SetToolTip(ToWxString(text));
}

void UpgraderFrame::OnHotPlugTimer(wxTimerEvent&) {
    if (!closing_) CheckPluggedInPorts();
}

void UpgraderFrame::OnSpeedTimer(wxTimerEvent&) {
    if (!closing_) upgradeSession_.RefreshSpeeds();
}

void UpgraderFrame::CheckPluggedInPorts() {
    if (!pluggedInPorts_) return;
    const std::vector<int> added = pluggedInPorts_();
    if (!added.empty()) AddPortRows(added);
}

void UpgraderFrame::AddPortRows(const std::vector<int>& lines) {
    UpgradeLineManager& manager = TheLineManager();
    const std::vector<bool>& saved = TheConfig.OperationSelectedCOM;
    for (int line : lines) {
        // Rows follow line indices: only the next index can become a row.
        if (line != portGrid_->GetNumberRows() || line >= manager.Count()) continue;
        portGrid_->AppendRows(1);
        portGrid_->SetRowLabelValue(line, ToWxString(LineLabel(line)));
        SetLineCount(line, 0);

        auto info = manager.LineInfo(line);
        info->Observers.push_back(this);
        if (console_) info->Observers.push_back(console_);

        // Ticked as at start-up with no saved choice, unless the settings untick this line.
        const bool ticked = static_cast<size_t>(line) >= saved.size() || saved[static_cast<size_t>(line)];
        if (ticked) {
            selectedLines_.AddLine(manager.Line(line));
            portGrid_->SetCellValue(line, kTickColumn, "1");
        }
    }
    if (console_) console_->AddNewPorts();
    ShowWhetherPortsExist();
}

void UpgraderFrame::ShowWhetherPortsExist() {
    const bool none = portGrid_->GetNumberRows() == 0;
    if (noPortsLabel_->IsShown() == none) return;
    noPortsLabel_->Show(none);
    panel_->Layout();
}
