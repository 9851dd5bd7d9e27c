/*
 * Starts the window program and hands line events to whatever shows them. OnInit sets AppDirectory
 * first, since the settings path is worked out from it, then shows the frame StartApplication
 * returns. Both event handlers drop a line index that is out of range, hold the port grid's
 * refresh and then pass the event on: one to the line's own Notify, the other to the main window.
 */
#include "app/app.h"

#include <wx/filefn.h>

#include "app/config/config_location.h"
#include "app/startup.h"
#include "gui/upgrader_frame.h"
#include "protocol/line_manager.h"
#include "protocol/upgrade_line.h"

wxIMPLEMENT_CLASS(RavenflasherApp, wxApp);

wxBEGIN_EVENT_TABLE(RavenflasherApp, wxApp)
    EVT_UPGRADE(RavenflasherApp::OnUpgradeEvent)
    EVT_LINE_STATUS(RavenflasherApp::OnLineStatusEvent)
wxEND_EVENT_TABLE()

namespace {

// With 4 lines, 0 to 3 pass while -1 and 4 do not.
bool IsLine(int lineIndex) { return lineIndex >= 0 && lineIndex < VelmarToolSet::TheLineManager().Count(); }

}  // namespace

RavenflasherApp::RavenflasherApp(std::vector<std::string> commandLine) : commandLine_(std::move(commandLine)) {}

bool RavenflasherApp::OnInit() {
    AddImageHandlers();
    const std::vector<std::string> words = CommandLineWords();
    AppDirectory = FindAppDirectory(words.empty() ? std::string() : words[0], wxGetCwd().ToStdString());
    UpgraderFrame* frame = StartApplication(ConfigFilePath(AppDirectory), words);
    frame->Show(true);
    return true;
}

std::string RavenflasherApp::FindAppDirectory(const std::string& argv0, const std::string& currentDir) {
    return ::FindAppDirectory(argv0, currentDir);
}

std::vector<std::string> RavenflasherApp::CommandLineWords() const {
    // Words given to the constructor win; the toolkit's argc and argv serve when there are none.
    if (!commandLine_.empty()) return commandLine_;
    std::vector<std::string> words;
    for (int i = 0; i < argc; ++i) words.emplace_back(argv[i].fn_str());
    return words;
}

void RavenflasherApp::HoldGridRefresh() {
    // Without a usable main window just the hold is skipped: OnUpgradeEvent still notifies the
    // line.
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
