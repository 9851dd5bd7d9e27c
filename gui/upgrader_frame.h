#pragma once
// The loader's main window: the port grid, file selection, Start, Read->, Conv Key,
// Auto Restart and the baud rate. Hears every line through its Observer interface.
#include <chrono>
#include <memory>
#include <string>

#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/frame.h>
#include <wx/grid.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include "app/upgrade_event.h"
#include "keyconv/key_tools_job.h"
#include "protocol/composite_line.h"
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
};

// Port grid columns.
enum PortGridColumn { kStatusColumn = 0, kProgressColumn = 1, kCountColumn = 2, kTickColumn = 3 };

class UpgraderFrame : public wxFrame, public VelmarToolSet::Observer {
    wxDECLARE_CLASS(UpgraderFrame);
    wxDECLARE_EVENT_TABLE();

public:
    UpgraderFrame(wxWindow* parent, wxWindowID id = ID_UPGRADER_FRAME,
                  const wxString& caption = _("Software Loader"),
                  const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(540, 680),
                  long style = wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX);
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

    // Index of the new image, 0 when a saved list was loaded, -1 on failure (after a box).
    int AddUpgradeFile(const char* path);
    // File dialog, then AddUpgradeFile; true when a file was added.
    bool SelectUpgradeFile();
    // Starts sessions on every selected line that is not running.
    void StartUpgrade();

    void SetLineStatus(int line, const std::string& text);
    void SetLineStatusWithFile(int line, const std::string& prefix);
    void SetLineProgress(int line, unsigned value);
    void SetLineCount(int line, int count);

    // Observer
    void OnLineText(int lineIndex, std::string text) override;
    void OnLineEvent(int lineIndex, int code, int value) override;
    void OnListChanged() override;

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

    void CreatePortGrid();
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
        void ShowMessage(const std::string& text, const std::string& caption) override;
        bool AskSavePath(int line, VelmarToolSet::ReadKind kind, std::string& path) override;
        void ReadBackSaved(int line, const std::string& path, size_t byteCount, const std::string& error) override;
        void PortFailed(int line, int code, const std::string& status) override;
        void SessionRestarted(int line) override;

    private:
        UpgraderFrame& frame_;
    };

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
    wxGrid* portGrid_ = nullptr;
    wxCheckBox* autoRestartBox_ = nullptr;
    wxComboBox* baudRateChoice_ = nullptr;
    bool closing_ = false;
    RowView view_{*this};
    VelmarToolSet::UpgradeSession upgradeSession_{view_, selectedLines_, upgradeList_, PostUpgradeEvent,
                                                  [this] { return autoRestartBox_->GetValue(); }};
    VelmarToolSet::ReadBackSession readBackSession_{view_, selectedLines_};
    // The running key tools, polled by the timer; null when none run.
    std::unique_ptr<VelmarToolSet::KeyToolsJob> keyToolsJob_;
    wxTimer keyToolsTimer_{this, ID_KEY_TOOLS_TIMER};
    std::chrono::milliseconds keyToolTimeLimit_ = VelmarToolSet::kKeyToolTimeLimit;
};

extern UpgraderFrame* TheMainFrame;
