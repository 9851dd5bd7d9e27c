#include "gui/upgrade_event.h"

#include <utility>

#include <wx/app.h>

wxIMPLEMENT_DYNAMIC_CLASS(wxUpgradeEvent, wxNotifyEvent);
wxIMPLEMENT_DYNAMIC_CLASS(wxLineStatusEvent, wxEvent);

wxDEFINE_EVENT(wxEVT_UPGRADE, wxUpgradeEvent);
wxDEFINE_EVENT(wxEVT_LINE_STATUS, wxLineStatusEvent);

void PostUpgradeEvent(int line, int code, int value) {
    wxUpgradeEvent event(wxEVT_UPGRADE, 0);
    event.Code = code;
    event.Value = value;
    event.LineIndex = line;
    event.PostedAt = std::chrono::steady_clock::now();
    if (wxAppConsole* app = wxAppConsole::GetInstance()) app->QueueEvent(event.Clone());
}

void PostLineStatus(int line, const std::string& text) {
    wxLineStatusEvent event(wxEVT_LINE_STATUS, 0);
    event.LineIndex = line;
    event.Text = text;
    if (wxAppConsole* app = wxAppConsole::GetInstance()) app->QueueEvent(event.Clone());
}

namespace {

UpgradeEventProbe& Probe() {
    static UpgradeEventProbe probe;
    return probe;
}

}  // namespace

void SetUpgradeEventProbe(UpgradeEventProbe probe) { Probe() = std::move(probe); }

void UpgradeEventHandled(const wxUpgradeEvent& event) {
    const UpgradeEventProbe& probe = Probe();
    if (probe) probe(event, std::chrono::steady_clock::now() - event.PostedAt);
}
