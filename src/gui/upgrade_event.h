#pragma once
// Carries what line workers report to the GUI thread: posted to the application object
// and handled there in posting order, one event at a time.
#include <chrono>
#include <functional>
#include <string>

#include <wx/event.h>

// One line notification: (line index, code, value).
class wxUpgradeEvent : public wxNotifyEvent {
public:
    wxUpgradeEvent(wxEventType type = wxEVT_NULL, int id = 0) : wxNotifyEvent(type, id) {}
    wxUpgradeEvent(const wxUpgradeEvent& other) = default;
    wxEvent* Clone() const override { return new wxUpgradeEvent(*this); }

    int Code = 0;
    int Value = 0;
    int LineIndex = -1;
    // When the worker posted it: how long it waited for the GUI thread.
    std::chrono::steady_clock::time_point PostedAt{};

private:
    wxDECLARE_DYNAMIC_CLASS(wxUpgradeEvent);
};

// A status text for a line's row in the main window (the read-back worker's texts).
class wxLineStatusEvent : public wxEvent {
public:
    wxLineStatusEvent(wxEventType type = wxEVT_NULL, int id = 0) : wxEvent(id, type) {}
    wxLineStatusEvent(const wxLineStatusEvent& other) = default;
    wxEvent* Clone() const override { return new wxLineStatusEvent(*this); }

    int LineIndex = -1;
    std::string Text;  // a deep copy, so the queued clone shares nothing with the poster

private:
    wxDECLARE_DYNAMIC_CLASS(wxLineStatusEvent);
};

wxDECLARE_EVENT(wxEVT_UPGRADE, wxUpgradeEvent);
wxDECLARE_EVENT(wxEVT_LINE_STATUS, wxLineStatusEvent);

// The lines' notification callback; any thread. Queues a copy on the application object
// and returns at once; does nothing when there is no application object.
void PostUpgradeEvent(int line, int code, int value);

// Queues a status text for the main window's row of `line`; any thread.
void PostLineStatus(int line, const std::string& text);

// A probe told of every line notification once the application object has handled it,
// with the time from its post to the end of its handling (the scale benchmark's event
// latency). GUI thread only; empty (the default) probes nothing.
using UpgradeEventProbe = std::function<void(const wxUpgradeEvent& event, std::chrono::steady_clock::duration waited)>;
void SetUpgradeEventProbe(UpgradeEventProbe probe);
// The application object's handler calls it after handling `event`.
void UpgradeEventHandled(const wxUpgradeEvent& event);

// Event-table entries for the two kinds (any window id).
typedef void (wxEvtHandler::*wxUpgradeEventFunction)(wxUpgradeEvent&);
typedef void (wxEvtHandler::*wxLineStatusEventFunction)(wxLineStatusEvent&);
#define EVT_UPGRADE(func) \
    wx__DECLARE_EVT1(wxEVT_UPGRADE, wxID_ANY, wxEVENT_HANDLER_CAST(wxUpgradeEventFunction, func))
#define EVT_LINE_STATUS(func) \
    wx__DECLARE_EVT1(wxEVT_LINE_STATUS, wxID_ANY, wxEVENT_HANDLER_CAST(wxLineStatusEventFunction, func))
