// The main window's operating logic: files, ticks, Start, Auto Restart, baud rate, grid
// mouse actions and the orderly close.
#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>

#include "settings/ravenflash_config.h"
#include "gui/upgrade_event.h"
#include "gui/dialog_hooks.h"
#include "gui/printing_frame.h"
#include "gui/upgrader_frame.h"
#include "gui/wx_text.h"
#include "protocol/line_manager.h"
#include "protocol/upgrade_line.h"
#include "serial/baud_rates.h"
#include "session/add_upgrade_file.h"

using namespace VelmarToolSet;

namespace {

// Indexed by the baud-rate choice's selection.
constexpr const auto& kBaudRates = SupportedBaudRates();

void RemoveFirst(std::vector<Observer*>& observers, Observer* observer) {
    const auto found = std::find(observers.begin(), observers.end(), observer);
    if (found != observers.end()) observers.erase(found);
}

}  // namespace

int UpgraderFrame::SelectedBaudRate() const {
    const int selection = baudRateChoice_->GetSelection();
    if (selection < 0 || selection >= static_cast<int>(kBaudRates.size())) return kDefaultBaudRate;
    return kBaudRates[static_cast<size_t>(selection)];
}

int UpgraderFrame::AddUpgradeFile(const char* path) {
    const AddFileOutcome added = VelmarToolSet::AddUpgradeFile(upgradeList_, path);
    if (!added.message.empty() || !added.caption.empty())
        ShowErrorBox(ToWxString(added.message), ToWxString(added.caption));
    // The label names the file that was taken, whether it came from the dialog or the
    // command line; a refused one leaves the previous name.
    if (added.index != -1) fileLabel_->SetLabel(ToWxString(path));
    return added.index;
}

bool UpgraderFrame::SelectUpgradeFile() {
    wxString path;
    const bool chosen = ShowFileDialog(
        this, _("Select a rs232 file to add to upgrade file list"), wxEmptyString,
        "All Support files (*.rs232;*.pck;*.bin)|*.rs232;*.pck;*.bin|RS232 file (*.rs232)|*.rs232|"
        "Package file (*.pck)|*.pck|BIN files (*.bin)|*.bin|All files (*.*)|*",
        wxFD_OPEN, path);
    if (!chosen) return false;
    return AddUpgradeFile(ToStdString(path).c_str()) != -1;
}

void UpgraderFrame::StartUpgrade() {
    upgradeSession_.Start(SelectedBaudRate());
    baudRateChoice_->Enable(false);
}

void UpgraderFrame::OnBrowseClicked(wxCommandEvent&) { SelectUpgradeFile(); }

void UpgraderFrame::OnStartClicked(wxCommandEvent&) {
    if (upgradeList_.Count() == 0 && !SelectUpgradeFile()) return;
    StartUpgrade();
}

void UpgraderFrame::OnCellChange(wxGridEvent& event) {
    if (event.GetCol() != kTickColumn) return;
    const int row = event.GetRow();
    if (row < 0 || row >= TheLineManager().Count()) return;
    const wxString tick = portGrid_->GetCellValue(row, kTickColumn);
    if (tick == "1")
        selectedLines_.AddLine(TheLineManager().Line(row));
    else if (tick.empty())
        selectedLines_.RemoveLine(TheLineManager().Line(row));
}

void UpgraderFrame::OnAutoRestartClicked(wxCommandEvent&) {
    selectedLines_.SetAutoRestart(autoRestartBox_->GetValue());
}

void UpgraderFrame::OnBaudRateSelected(wxCommandEvent&) { upgradeSession_.SetBaudRate(SelectedBaudRate()); }

void UpgraderFrame::OnCellLeftClick(wxGridEvent& event) {
    portGrid_->SetSelectionMode(wxGrid::wxGridSelectCells);
    portGrid_->SetGridCursor(event.GetRow(), event.GetCol());
    event.Skip();
}

void UpgraderFrame::OnCellLeftDClick(wxGridEvent& event) {
    if (console_) console_->ShowLine(event.GetRow());
}

void UpgraderFrame::OnClose(wxCloseEvent&) {
    closing_ = true;  // late notifications restart nothing and open no box
    hotPlugTimer_.Stop();
    speedTimer_.Stop();
    UpgradeLineManager& manager = TheLineManager();
    const int lineCount = manager.Count();

    readBackSession_.CancelAll();
    StopKeyConversion();
    // The workers it waits for never need the GUI thread to finish; the rest between
    // polls keeps the wait from costing CPU.
    upgradeSession_.CloseAll([] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); });
    readBackSession_.WaitAll();
    FinishRecords();  // every unit has ended

    for (int i = 0; i < lineCount; ++i) {
        std::vector<Observer*>& observers = manager.LineInfo(i)->Observers;
        RemoveFirst(observers, this);
        if (console_) RemoveFirst(observers, console_);
    }
    RemoveFirst(upgradeList_.Observers, this);

    TheConfig.AutoRestart = autoRestartBox_->GetValue();
    TheConfig.BaudRateIndex = baudRateChoice_->GetSelection();
    TheConfig.OperationSelectedCOM.clear();
    for (int row = 0; row < portGrid_->GetNumberRows(); ++row)
        TheConfig.OperationSelectedCOM.push_back(portGrid_->GetCellValue(row, kTickColumn) == "1");
    try {
        TheConfig.Save();
    } catch (const std::exception& error) {
        ShowErrorBox(ToWxString(error.what()), "Save config failed");
    }

    Destroy();
}
