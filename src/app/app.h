#pragma once
// The application object: start-up, and the GUI-thread end of every line notification.
#include <memory>
#include <string>
#include <vector>

#include <wx/app.h>

#include "gui/upgrade_event.h"
#include "gui/grid_refresh_coalescer.h"
#include "platform/stop_signals.h"

class RavenflasherApp : public wxApp {
    wxDECLARE_CLASS(RavenflasherApp);
    wxDECLARE_EVENT_TABLE();

public:
    // `commandLine`: the program's own words (program name first) as the C strings
    // they came in; when empty, the toolkit's argv is used.
    explicit RavenflasherApp(std::vector<std::string> commandLine = {});

    bool OnInit() override;
    int OnExit() override;
    // An exception the window did not handle goes on to main, which reports it as every
    // other failure of the program (the toolkit would print its own text and exit 255).
    void OnUnhandledException() override;

    // The directory that holds the running executable, "" when it cannot be found.
    static std::string FindAppDirectory(const std::string& argv0, const std::string& currentDir);

    // Set by OnInit; never changed afterwards.
    std::string AppDirectory;

private:
    void OnUpgradeEvent(wxUpgradeEvent& event);
    void OnLineStatusEvent(wxLineStatusEvent& event);
    // Ctrl-C and SIGTERM close the main window as its close box does (lines stopped,
    // running units recorded as stopped, settings saved). Open dialogs are ended first,
    // and no dialog waits for an answer from then on.
    void CloseOnStopSignal();
    // Closes the main window unless a dialog is still open; then OnIdle tries again.
    void CloseWhenNoDialog();
    void OnIdle(wxIdleEvent& event);
    void OnMainWindowClosing(wxCloseEvent& event);
    std::vector<std::string> CommandLineWords() const;
    // The main window's port grid is redrawn once per hold, not once per event.
    void HoldGridRefresh();

    std::vector<std::string> commandLine_;
    std::unique_ptr<GridRefreshCoalescer> gridRefresh_;  // made on first use, once the toolkit runs
    std::unique_ptr<VelmarToolSet::StopSignals> stopSignals_;  // from OnInit to OnExit
    bool closeRequested_ = false;  // by a stop signal, not yet done
};
