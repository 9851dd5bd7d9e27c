// The main window's operating logic: files, ticks, Start, Auto Restart, baud rate, grid
// mouse actions and the orderly close.
#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>

#include "app/config/ravenflash_config.h"
#include "app/upgrade_event.h"
#include "gui/dialog_hooks.h"
#include "gui/printing_frame.h"
#include "gui/upgrader_frame.h"
#include "gui/wx_text.h"
#include "protocol/line_manager.h"
#include "protocol/upgrade_line.h"

using namespace VelmarToolSet;

namespace {

// Indexed by the baud-rate choice's selection.
constexpr int kBaudRates[] = {110, 300, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

// Polls `done` on the GUI thread, resting between polls so that the wait costs no CPU;
// the workers it waits for never need the GUI thread to finish.
template <typename Condition>
void WaitUntil(Condition done) {
    while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// Erases at most one entry, the first match, and leaves the list alone when the observer is not in
// it. OnClose relies on that: it calls this for every line without first checking who was added
// there.
void RemoveFirst(std::vector<Observer*>& observers, Observer* observer) {
    const auto found = std::find(observers.begin(), observers.end(), observer);
    if (found != observers.end()) observers.erase(found);
}

}  // namespace

int UpgraderFrame::SelectedBaudRate() const {
    const int selection = baudRateChoice_->GetSelection();
    if (selection < 0 || selection >= static_cast<int>(WXSIZEOF(kBaudRates))) return kBaudRates[9];
    return kBaudRates[selection];
}

int UpgraderFrame::AddUpgradeFile(const char* path) {
    std::string packageError;
    try {
        return upgradeList_.AddFile(path);
    } catch (const std::exception& error) {
        packageError = error.what();
    }

    // Not a package: maybe a saved upgrade list.
    std::string archiveError;
    try {
        upgradeList_.LoadArchiveFile(path);
        return upgradeList_.Count() > 0 ? 0 : -1;
    } catch (const std::exception& error) {
        archiveError = error.what();
    }

    if (std::string(path).find(".pck") != std::string::npos)
        ShowMessageBox(ToWxString(archiveError), "Load Package Error");
    else
        ShowMessageBox(ToWxString(packageError), "Open Rs232 Error");
    return -1;
}

// False both when the dialog is dismissed and when the file was not added (index -1), so
// OnStartClicked can stop on either.
bool UpgraderFrame::SelectUpgradeFile() {
    wxString path;
    const bool chosen = ShowFileDialog(
        this, _("Select a rs232 file to add to upgrade file list"), wxEmptyString,
        "All Support files (*.rs232;*.pck;*.bin)|*.rs232;*.pck;*.bin|RS232 file (*.rs232)|*.rs232|"
        "Package file (*.pck)|*.pck|BIN files (*.bin)|*.bin|All files (*.*)|*",
        wxFD_OPEN, path);
    if (!chosen) return false;
    fileLabel_->SetLabel(path);
    return AddUpgradeFile(ToStdString(path).c_str()) != -1;
}

void UpgraderFrame::StartUpgrade() {
    selectedLines_.SetBaudRate(SelectedBaudRate());
    selectedLines_.Start(PostUpgradeEvent, upgradeList_, autoRestartBox_->GetValue());
    baudRateChoice_->Enable(false);
}

void UpgraderFrame::OnBrowseClicked(wxCommandEvent&) { SelectUpgradeFile(); }

void UpgraderFrame::OnStartClicked(wxCommandEvent&) {
    // The dialog opens only when the list is empty; with a file already listed the right side of
    // && is not evaluated and the upgrade starts at once.
    if (upgradeList_.Count() == 0 && !SelectUpgradeFile()) return;
    StartUpgrade();
}

void UpgraderFrame::OnCellChange(wxGridEvent& event) {
    if (event.GetCol() != kTickColumn) return;
    const int row = event.GetRow();
    if (row < 0 || row >= TheLineManager().Count()) return;
    const wxString tick = portGrid_->GetCellValue(row, kTickColumn);
    // The tick cell holds "1" when set and is empty when cleared; other text leaves the selection
    // as it was.
    if (tick == "1")
        selectedLines_.AddLine(TheLineManager().Line(row));
    else if (tick.empty())
        selectedLines_.RemoveLine(TheLineManager().Line(row));
}

void UpgraderFrame::OnAutoRestartClicked(wxCommandEvent&) {
    selectedLines_.SetAutoRestart(autoRestartBox_->GetValue());
}

void UpgraderFrame::OnBaudRateSelected(wxCommandEvent&) { selectedLines_.SetBaudRate(SelectedBaudRate()); }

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
    UpgradeLineManager& manager = TheLineManager();
    const int lineCount = manager.Count();

    for (int i = 0; i < lineCount; ++i) {
        const std::shared_ptr<UpgradeLine> line = manager.Line(i);
        if (!line->IsIdle()) line->Close();
    }
    CancelReadBacks();
    StopKeyConversion();
    for (int i = 0; i < lineCount; ++i) {
        const std::shared_ptr<UpgradeLine> line = manager.Line(i);
        WaitUntil([&line] { return line->IsIdle(); });
    }
    WaitUntil([this] { return !AnyReadBackRunning(); });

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
        ShowMessageBox(ToWxString(error.what()), "Save config failed");
    }

    Destroy();
}
