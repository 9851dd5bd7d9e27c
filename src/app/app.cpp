#include "app/app.h"

#include <wx/filefn.h>

#include "app/command_word.h"
#include "settings/config_location.h"
#include "app/startup.h"
#include "gui/dialog_hooks.h"
#include "gui/upgrader_frame.h"
#include "protocol/line_manager.h"
#include "protocol/upgrade_line.h"

wxIMPLEMENT_CLASS(RavenflasherApp, wxApp);

wxBEGIN_EVENT_TABLE(RavenflasherApp, wxApp)
    EVT_UPGRADE(RavenflasherApp::OnUpgradeEvent)
    EVT_LINE_STATUS(RavenflasherApp::OnLineStatusEvent)
    EVT_IDLE(RavenflasherApp::OnIdle)
wxEND_EVENT_TABLE()

namespace {

bool IsLine(int lineIndex) { return lineIndex >= 0 && lineIndex < VelmarToolSet::TheLineManager().Count(); }

}  // namespace

RavenflasherApp::RavenflasherApp(std::vector<std::string> commandLine) : commandLine_(std::move(commandLine)) {}

bool RavenflasherApp::OnInit() {
    AddImageHandlers();
    const std::vector<std::string> words = CommandLineWords();
    AppDirectory = FindAppDirectory(words.empty() ? std::string() : words[0], wxGetCwd().ToStdString());
    // Caught before any line starts; a signal during start-up closes the window once the
    // event loop runs. CallAfter may be called from any thread.
    stopSignals_ = std::make_unique<VelmarToolSet::StopSignals>(
        [this] { CallAfter(&RavenflasherApp::CloseOnStopSignal); });
    UpgraderFrame* frame = StartApplication(ConfigFilePath(AppDirectory), words);
    // Bound handlers run before the window's own close handler.
    frame->Bind(wxEVT_CLOSE_WINDOW, &RavenflasherApp::OnMainWindowClosing, this);
    frame->Show(true);
    return true;
}

int RavenflasherApp::OnExit() {
    stopSignals_.reset();  // its thread posts to this object: gone before it is
    return wxApp::OnExit();
}

void RavenflasherApp::OnUnhandledException() {
    throw;  // called while the toolkit handles the exception: rethrows that one
}

void RavenflasherApp::CloseOnStopSignal() {
    closeRequested_ = true;
    EndDialogs();
    CloseWhenNoDialog();
}

void RavenflasherApp::CloseWhenNoDialog() {
    // An open dialog runs a nested event loop above the window code that opened it: the
    // window closes once that code has returned.
    if (!closeRequested_ || OpenDialogCount() > 0) return;
    closeRequested_ = false;
    if (TheMainFrame == nullptr || TheMainFrame->IsBeingDeleted()) return;  // already closed
    TheMainFrame->Close(true);
}

void RavenflasherApp::OnIdle(wxIdleEvent& event) {
    CloseWhenNoDialog();
    // Only for the moment until the ended dialog's code has returned.
    if (closeRequested_) event.RequestMore();
    event.Skip();
}

void RavenflasherApp::OnMainWindowClosing(wxCloseEvent& event) {
    // However the close came about, a stop signal from now on ends the program at once.
    if (stopSignals_) stopSignals_->BeginStopping();
    event.Skip();
}

std::string RavenflasherApp::FindAppDirectory(const std::string& argv0, const std::string& currentDir) {
    return ::FindAppDirectory(argv0, currentDir);
}

std::vector<std::string> RavenflasherApp::CommandLineWords() const {
    if (!commandLine_.empty()) return commandLine_;
    std::vector<std::string> words;
    for (int i = 0; i < argc; ++i) words.push_back(CommandWordText(argv[i]));
    return words;
}

void RavenflasherApp::HoldGridRefresh() {
    if (TheMainFrame == nullptr || TheMainFrame->IsBeingDeleted()) return;
    if (!gridRefresh_) gridRefresh_ = std::make_unique<GridRefreshCoalescer>();
    gridRefresh_->Hold(TheMainFrame->PortGrid());
}

void RavenflasherApp::OnUpgradeEvent(wxUpgradeEvent& event) {
    if (!IsLine(event.LineIndex)) return;
    HoldGridRefresh();
    VelmarToolSet::TheLineManager().LineInfo(event.LineIndex)->Notify(event.Code, event.Value);
    UpgradeEventHandled(event);
}

void RavenflasherApp::OnLineStatusEvent(wxLineStatusEvent& event) {
    if (!IsLine(event.LineIndex) || TheMainFrame == nullptr || TheMainFrame->IsBeingDeleted()) return;
    HoldGridRefresh();
    TheMainFrame->OnReadBackStatus(event.LineIndex, event.Text);
}
