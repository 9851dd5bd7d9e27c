#pragma once
// The loader's main window: the port grid, file selection, Start, Read->, Conv Key,
// Auto Restart and the baud rate. Hears every line through its Observer interface.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/frame.h>
#include <wx/grid.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include "gui/upgrade_event.h"
#include "keyconv/key_tools_job.h"
#include "protocol/composite_line.h"
#include "records/station_records.h"
#include "records/yield_tracker.h"
#include "upgrade_data/observer.h"
#include "session/read_back_session.h"
#include "session/session_view.h"
#include "session/upgrade_session.h"
#include "upgrade_data/upgrade_list.h"

class PrintingFrame;

// Control identifiers.
enum {
    ID_UPGRADER_FRAME = 10000,
    ID_UPGRADER_PANEL = 10001,
    ID_BROWSE_BUTTON = 10002,
    ID_PORT_GRID = 10003,
    ID_CONV_KEY_BUTTON = 10005,
    ID_START_BUTTON = 10006,
    ID_AUTO_RESTART_BOX = 10007,
    ID_BAUD_RATE_CHOICE = 10014,
    ID_READ_BUTTON = 10018,
    ID_READ_KIND_CHOICE = 10021,
    ID_KEY_TOOLS_TIMER = 10030,
    ID_HOT_PLUG_TIMER = 10031,
    ID_SPEED_TIMER = 10032,
};

// Port grid columns.
enum PortGridColumn {
    kStatusColumn = 0,
    kProgressColumn = 1,
    kSpeedColumn = 2,
    kCountColumn = 3,
    kTickColumn = 4,
    kPortGridColumns = 5
};

// A row's status text, with "3 failures in a row — check the cable" after it for a port
// whose last units all failed (upgrader_frame_yield.cpp).
std::string StatusWithMark(const std::string& status, bool failingInARow);

// How often the window looks for adapters plugged in while it runs.
constexpr int kHotPlugIntervalMs = 1000;
// How often a sending port's speed is shown again, so a stalled port's rate falls.
constexpr int kSpeedRefreshIntervalMs = 250;

class UpgraderFrame : public wxFrame, public VelmarToolSet::Observer {
    wxDECLARE_CLASS(UpgraderFrame);
    wxDECLARE_EVENT_TABLE();

public:
    UpgraderFrame(wxWindow* parent, wxWindowID id = ID_UPGRADER_FRAME,
                  const wxString& caption = _("Software Loader"),
                  const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(540, 680),
                  long style = wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxMAXIMIZE_BOX | wxCLOSE_BOX |
                               wxRESIZE_BORDER);
    ~UpgraderFrame() override;

    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                const wxSize& size, long style);
    void CreateControls();

    // Start-up wiring.
    void SetConsoleWindow(PrintingFrame* console) { console_ = console; }
    PrintingFrame* ConsoleWindow() const { return console_; }
    VelmarToolSet::CompositeUpgradeLine& SelectedLines() { return selectedLines_; }
    VelmarToolSet::UpgradeList& FileList() { return upgradeList_; }
    wxGrid* PortGrid() const { return portGrid_; }
    wxCheckBox* AutoRestartBox() const { return autoRestartBox_; }
    wxComboBox* BaudRateChoice() const { return baudRateChoice_; }
    wxComboBox* ReadKindChoice() const { return readKindChoice_; }
    wxStaticText* FileLabel() const { return fileLabel_; }
    wxStaticText* NoPortsLabel() const { return noPortsLabel_; }

    // Index of the new image, 0 when a saved list was loaded, -1 on failure (after a box).
    int AddUpgradeFile(const char* path);
    // File dialog, then AddUpgradeFile; true when a file was added.
    bool SelectUpgradeFile();
    // Starts sessions on every selected line that is not running.
    void StartUpgrade();

    void SetLineStatus(int line, const std::string& text);
    void SetLineStatusWithFile(int line, const std::string& prefix);
    // A status text a read-back worker handed over (it keeps a failed save's reason shown).
    void OnReadBackStatus(int line, const std::string& text);
    void SetLineProgress(int line, unsigned value);
    void SetLineCount(int line, int count);
    void SetLineSpeed(int line, const std::string& text);

    // What hovering over a row shows: the port's device and stable names, and why it did
    // not open when it did not.
    std::string RowToolTip(int row) const;
    // The row's tooltip over column `col`: the Count cell adds the port's recent yield.
    std::string CellToolTip(int row, int col) const;

    // Production records (upgrader_frame_yield.cpp): from now on each unit is written to
    // the SQLite file at `path` off the GUI thread, stamped with `station`, and sent on to
    // the records server `server` when one is given; each port's yield is tracked from
    // what the file already holds. What the writer has to say (records off, waiting for
    // a busy or full file, written again) shows in a message box; the upgrades go on.
    // With a server, the status line shows how many units wait for it and why.
    void KeepRecords(const std::string& path, const std::string& station = "", const std::string& server = "");
    // The station's name in the window's title.
    void ShowStation(const std::string& station);
    // The status line's text; "" without a records server.
    std::string RecordsStatusText() const;
    // Flushes the records queued so far (tests).
    void FlushRecords();
    // Ends the records when the window closes (after the last unit ended): what could not
    // be written, and where it waits, shows in one box.
    void FinishRecords();
    // The port's last units all failed: its row is coloured and its status says so.
    bool FailingInARow(int line) const { return failingLines_.count(line) != 0; }

    // Rows for lines the line manager gained while the window runs: label, count 0, and
    // ticked unless the saved settings untick that line.
    void AddPortRows(const std::vector<int>& lines);
    // The no-ports line shows while the grid has no row.
    void ShowWhetherPortsExist();
    // Asks for adapters plugged in since the last look and adds their rows (the timer's work).
    void CheckPluggedInPorts();
    // Where CheckPluggedInPorts learns of new lines (tests); AddPluggedInPorts by default.
    void SetPluggedInPortSource(std::function<std::vector<int>()> source) { pluggedInPorts_ = std::move(source); }

    // Observer
    void OnLineText(int lineIndex, std::string text) override;
    void OnLineEvent(int lineIndex, int code, int value) override;
    void OnListChanged() override;

    // The grid and boxes as the sessions see them.
    VelmarToolSet::SessionView& Rows() { return view_; }

    // Read-back entries still held (tests).
    size_t ReadBackEntryCount() const { return readBackSession_.JobCount(); }

    // Key conversion (conv_key_ui.cpp): true while its tools run; how long each may run.
    bool KeyConversionRunning() const { return keyToolsJob_ != nullptr; }
    void SetKeyToolTimeLimit(std::chrono::milliseconds limit) { keyToolTimeLimit_ = limit; }

private:
    void OnClose(wxCloseEvent& event);
    void OnEraseBackground(wxEraseEvent& event);
    void OnBrowseClicked(wxCommandEvent& event);
    void OnStartClicked(wxCommandEvent& event);
    void OnReadClicked(wxCommandEvent& event);
    void ConvertKeys(wxCommandEvent& event);
    void OnKeyToolsTimer(wxTimerEvent& event);
    void OnCellLeftClick(wxGridEvent& event);
    void OnCellLeftDClick(wxGridEvent& event);
    void OnCellChange(wxGridEvent& event);
    void OnAutoRestartClicked(wxCommandEvent& event);
    void OnBaudRateSelected(wxCommandEvent& event);
    void OnHotPlugTimer(wxTimerEvent& event);
    void OnSpeedTimer(wxTimerEvent& event);
    void OnGridMotion(wxMouseEvent& event);

    void CreatePortGrid();
    // Status column wide enough for the longest status text in the grid's font.
    int StatusColumnWidth() const;
    // Minimum and opening sizes: every row shown up to the screen's height.
    void FitToPorts();
    void ShowRowToolTip(wxWindow* window, int row, int col = -1);
    // Records the unit and marks or unmarks its port (upgrader_frame_yield.cpp).
    void OnUnitRecorded(int line, const records::UnitRecord& record);
    void MarkFailingPort(int line, bool failing);
    // The port's name in records and yields: its stable name (UnitRecord::PortName).
    static std::string RecordsPortName(int line);
    int SelectedBaudRate() const;

    // The port grid, message boxes and save dialogs as the sessions see them
    // (upgrader_frame_status.cpp, read_back_ui.cpp).
    class RowView : public VelmarToolSet::SessionView {
    public:
        explicit RowView(UpgraderFrame& frame) : frame_(frame) {}
        void SetStatus(int line, const std::string& text) override { frame_.SetLineStatus(line, text); }
        void SetProgress(int line, unsigned value) override { frame_.SetLineProgress(line, value); }
        void SetReadProgress(int line, unsigned percent) override;
        void SetCount(int line, int count) override { frame_.SetLineCount(line, count); }
        void SetSpeed(int line, const std::string& text) override { frame_.SetLineSpeed(line, text); }
        void ShowMessage(const std::string& text, const std::string& caption) override;
        bool AskSavePath(int line, VelmarToolSet::ReadKind kind, std::string& path) override;
        void ReadBackSaved(int line, const std::string& path, size_t fileSize, const std::string& error) override;
        void PortFailed(int line, int code, const std::string& status) override;
        void SessionRestarted(int line) override;
        void PortWarning(int line, const std::string& text) override { frame_.portWarnings_[line] = text; }
        void UnitRecorded(int line, const records::UnitRecord& record) override { frame_.OnUnitRecorded(line, record); }

    private:
        UpgraderFrame& frame_;
    };

    static VelmarToolSet::UpgradeSessionSettings WindowSessionSettings() {
        VelmarToolSet::UpgradeSessionSettings settings;
        settings.explainOpenFailure = true;
        return settings;
    }

    // Key conversion (conv_key_ui.cpp): the tools' outcome, then the output dialog.
    void FinishKeyConversion();
    // Kills a running key tool and waits for its worker (closing).
    void StopKeyConversion();

    PrintingFrame* console_ = nullptr;
    VelmarToolSet::CompositeUpgradeLine selectedLines_;
    VelmarToolSet::UpgradeList upgradeList_;
    wxPanel* panel_ = nullptr;
    wxBoxSizer* topSizer_ = nullptr;
    wxButton* browseButton_ = nullptr;
    wxButton* startButton_ = nullptr;
    wxButton* readButton_ = nullptr;
    wxComboBox* readKindChoice_ = nullptr;
    wxButton* convKeyButton_ = nullptr;
    wxStaticText* fileLabel_ = nullptr;
    wxStaticText* noPortsLabel_ = nullptr;
    wxGrid* portGrid_ = nullptr;
    wxCheckBox* autoRestartBox_ = nullptr;
    wxComboBox* baudRateChoice_ = nullptr;
    bool closing_ = false;
    records::YieldTracker yields_;
    std::set<int> failingLines_;
    // Before the sessions, so that units recorded while they close are still written.
    std::unique_ptr<records::StationRecords> records_;
    // While FinishRecords runs, the records' last news (from their threads) is kept here.
    std::mutex closingNewsMutex_;
    bool collectClosingNews_ = false;
    std::vector<std::string> closingNews_;
    // What the status line shows of the records server (GUI thread).
    records::ServerBacklog unitsWaiting_;
    std::string serverTrouble_;  // why the server takes no units; "" while it does
    void ShowRecordsStatus();
    RowView view_{*this};
    // The row's status explains why a port did not open; the tooltip repeats it.
    VelmarToolSet::UpgradeSession upgradeSession_{view_, selectedLines_, upgradeList_, PostUpgradeEvent,
                                                  [this] { return autoRestartBox_->GetValue(); },
                                                  WindowSessionSettings()};
    VelmarToolSet::ReadBackSession readBackSession_{view_, selectedLines_};
    // The running key tools, polled by the timer; null when none run.
    std::unique_ptr<VelmarToolSet::KeyToolsJob> keyToolsJob_;
    wxTimer keyToolsTimer_{this, ID_KEY_TOOLS_TIMER};
    std::chrono::milliseconds keyToolTimeLimit_ = VelmarToolSet::kKeyToolTimeLimit;
    // Rows whose port did not open: the status that says why, for the tooltip.
    std::map<int, std::string> openFailures_;
    // Rows whose port works slower than it could: what it costs, for the tooltip.
    std::map<int, std::string> portWarnings_;
    // The row whose tooltip is set on each grid window (-1: none), so moving within a row
    // does not reset it.
    std::map<wxWindow*, int> toolTipRows_;
    std::function<std::vector<int>()> pluggedInPorts_;
    wxTimer hotPlugTimer_{this, ID_HOT_PLUG_TIMER};
    wxTimer speedTimer_{this, ID_SPEED_TIMER};
};

extern UpgraderFrame* TheMainFrame;
