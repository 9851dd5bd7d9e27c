#pragma once
// The printing window: shows the console text that the receiver on one port prints,
// one port at a time. The text itself is kept in each line's UpgradeLineInfo.
#include <cstddef>
#include <string>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "upgrade_data/observer.h"

// Control identifiers.
enum {
    ID_PRINTING_PORT_LIST = 10000,
    ID_PRINTING_CLEAR_BUTTON = 10001,
    ID_PRINTING_AUTO_CLEAR_BOX = 10002,
    ID_PRINTING_TEXT = 10003,
    ID_PRINTING_LABEL = 10004,
    ID_PRINTING_PANEL = 10020,
};

class PrintingFrame : public wxFrame, public VelmarToolSet::Observer {
    wxDECLARE_CLASS(PrintingFrame);
    wxDECLARE_EVENT_TABLE();

public:
    PrintingFrame(wxWindow* parent, wxWindowID id = wxID_ANY,
                  const wxString& caption = _("Printing Infomation"),
                  const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(600, 600),
                  long style = wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX);

    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                const wxSize& size, long style);
    void CreateControls();

    // Shows the window; selects and displays `lineIndex` when the port list has it.
    void ShowLine(int lineIndex);
    // Lists the lines the line manager gained since (adapters plugged in while running).
    void AddNewPorts();

    wxComboBox* PortList() const { return portList_; }
    wxButton* ClearButton() const { return clearButton_; }
    wxCheckBox* AutoClearBox() const { return autoClearBox_; }
    wxTextCtrl* TextArea() const { return textArea_; }

    // Observer
    void OnLineText(int lineIndex, std::string text) override;
    void OnLineEvent(int lineIndex, int code, int value) override;
    void OnListChanged() override;

private:
    void OnClose(wxCloseEvent& event);
    void OnPortSelected(wxCommandEvent& event);
    void OnClearClicked(wxCommandEvent& event);
    void OnTextEdited(wxCommandEvent& event);

    bool IsLine(int lineIndex) const;
    // Shows the whole console log of the line.
    void DisplayLog(int lineIndex);
    // Same visible result as DisplayLog after a chunk of `chunkSize` bytes was appended to
    // the log, but cheap: when the log only grew it appends just the new part; when the
    // log also dropped its oldest text to stay within its limit, it removes that much from
    // the front of the area as well. A chunk costs the same however long the log.
    void DisplayNewText(int lineIndex, size_t chunkSize);
    void ClearLog(int lineIndex);

    wxBoxSizer* topSizer_ = nullptr;
    wxComboBox* portList_ = nullptr;
    wxButton* clearButton_ = nullptr;
    wxCheckBox* autoClearBox_ = nullptr;
    wxTextCtrl* textArea_ = nullptr;

    // What the text area holds: the first shownLength_ bytes of line shownLine_'s log,
    // the last of them also kept in shownTail_ to notice a log that was replaced.
    int shownLine_ = -1;
    size_t shownLength_ = 0;
    std::string shownTail_;
    bool updatingText_ = false;  // our own change, not the operator's typing
};
