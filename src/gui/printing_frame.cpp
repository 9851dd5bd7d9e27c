#include "gui/printing_frame.h"

#include <algorithm>
#include <cstring>

#include <wx/statbox.h>
#include <wx/stattext.h>

#include "gui/app_icon.h"
#include "gui/console_text_area.h"
#include "protocol/event_codes.h"
#include "protocol/line_manager.h"
#include "protocol/upgrade_line.h"

namespace {

// Enough of the shown text's end to notice a log that was replaced rather than grown.
constexpr size_t kTailCheckLength = 64;

// Console text is 8-bit bytes from a receiver: one byte becomes one character, so any
// split of the log into chunks shows the same text. A NUL byte (line noise) shows as a
// blank: the text control would drop everything after it.
wxString ConsoleText(const std::string& log, size_t from = 0) {
    const char* begin = log.data() + from;
    const size_t count = log.size() - from;
    if (std::memchr(begin, '\0', count) == nullptr) return wxString::From8BitData(begin, count);
    std::string visible(begin, count);
    std::replace(visible.begin(), visible.end(), '\0', ' ');
    return wxString::From8BitData(visible.data(), visible.size());
}

}  // namespace

wxIMPLEMENT_CLASS(PrintingFrame, wxFrame);

wxBEGIN_EVENT_TABLE(PrintingFrame, wxFrame)
    EVT_CLOSE(PrintingFrame::OnClose)
    EVT_COMBOBOX(ID_PRINTING_PORT_LIST, PrintingFrame::OnPortSelected)
    EVT_BUTTON(ID_PRINTING_CLEAR_BUTTON, PrintingFrame::OnClearClicked)
    EVT_TEXT(ID_PRINTING_TEXT, PrintingFrame::OnTextEdited)
wxEND_EVENT_TABLE()

PrintingFrame::PrintingFrame(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                             const wxSize& size, long style) {
    Create(parent, id, caption, pos, size, style);
}

bool PrintingFrame::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                           const wxSize& size, long style) {
    topSizer_ = nullptr;
    portList_ = nullptr;
    clearButton_ = nullptr;
    autoClearBox_ = nullptr;
    textArea_ = nullptr;
    wxFrame::Create(parent, id, caption, pos, size, style);
    CreateControls();
    Centre(wxBOTH);
    SetIcons(AppIcons());
    return true;
}

void PrintingFrame::CreateControls() {
    wxPanel* panel = new wxPanel(this, ID_PRINTING_PANEL, wxDefaultPosition, wxDefaultSize,
                                 wxSUNKEN_BORDER | wxTAB_TRAVERSAL);
    topSizer_ = new wxBoxSizer(wxHORIZONTAL);
    panel->SetSizer(topSizer_);

    wxStaticBox* group = new wxStaticBox(panel, wxID_ANY, _("Print Info"));
    wxStaticBoxSizer* groupSizer = new wxStaticBoxSizer(group, wxVERTICAL);
    topSizer_->Add(groupSizer, 0, wxGROW | wxALL, 5);

    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    groupSizer->Add(row, 0, wxGROW | wxALL, 5);

    wxStaticText* label = new wxStaticText(panel, ID_PRINTING_LABEL, _("Select COM: "));
    row->Add(label, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);  // wx 3 adjusts the minimum size itself

    portList_ = new wxComboBox(panel, ID_PRINTING_PORT_LIST, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                               0, nullptr, wxCB_READONLY);
    row->Add(portList_, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    row->Add(10, 11, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    clearButton_ = new wxButton(panel, ID_PRINTING_CLEAR_BUTTON, _("Clear"));
    clearButton_->SetToolTip(_("Clear the COM Printing"));
    row->Add(clearButton_, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    autoClearBox_ = new wxCheckBox(panel, ID_PRINTING_AUTO_CLEAR_BOX, _("Auto Clear"));
    autoClearBox_->SetValue(false);
    autoClearBox_->SetToolTip(_("Clear printnig when a file is sucessfully upgraded"));
    row->Add(autoClearBox_, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    textArea_ = new wxTextCtrl(panel, ID_PRINTING_TEXT, wxEmptyString, wxDefaultPosition, wxSize(500, 320),
                               wxTE_MULTILINE);
    PrepareConsoleTextArea(*textArea_);
    groupSizer->Add(textArea_, 0, wxGROW | wxALL, 5);

    AddNewPorts();

    // Fit the frame to the content once; later size events are consumed so the panel
    // keeps the size of this first fit.
    const wxSize fitted = panel->GetBestSize();
    panel->SetSize(fitted);
    SetClientSize(fitted);
    panel->Layout();
    Bind(wxEVT_SIZE, [](wxSizeEvent&) {});
}

void PrintingFrame::AddNewPorts() {
    const int lines = VelmarToolSet::TheLineManager().Count();
    // "COM 1" with a space: this list's own text, unlike the main window's row labels.
    for (int i = static_cast<int>(portList_->GetCount()); i < lines; ++i)
        portList_->Append(wxString::Format("COM %d", i + 1));
}

void PrintingFrame::ShowLine(int lineIndex) {
    Show(true);
    Raise();
    if (lineIndex < 0 || lineIndex >= static_cast<int>(portList_->GetCount())) return;
    portList_->SetSelection(lineIndex);
    DisplayLog(lineIndex);
}

void PrintingFrame::OnLineText(int lineIndex, std::string text) {
    if (portList_->GetSelection() == lineIndex) DisplayNewText(lineIndex, text.size());
}

void PrintingFrame::OnLineEvent(int lineIndex, int code, int /*value*/) {
    if (code == VelmarToolSet::EvUpgradeOk && autoClearBox_->GetValue()) ClearLog(lineIndex);
}

void PrintingFrame::OnListChanged() {}

void PrintingFrame::OnClose(wxCloseEvent& /*event*/) { Show(false); }

void PrintingFrame::OnPortSelected(wxCommandEvent& event) { DisplayLog(event.GetSelection()); }

void PrintingFrame::OnClearClicked(wxCommandEvent& /*event*/) {
    int selected = portList_->GetSelection();
    if (selected != wxNOT_FOUND) ClearLog(selected);
}

void PrintingFrame::OnTextEdited(wxCommandEvent& event) {
    // The operator typed into the area: the next update shows the whole log again.
    if (!updatingText_) shownLine_ = -1;
    event.Skip();
}

bool PrintingFrame::IsLine(int lineIndex) const {
    return lineIndex >= 0 && lineIndex < VelmarToolSet::TheLineManager().Count();
}

void PrintingFrame::DisplayLog(int lineIndex) {
    if (!IsLine(lineIndex)) return;
    const std::string& log = VelmarToolSet::TheLineManager().LineInfo(lineIndex)->ConsoleLog;
    updatingText_ = true;
    textArea_->SetValue(ConsoleText(log));
    textArea_->AppendText(wxEmptyString);  // caret to the end, last line in view
    updatingText_ = false;
    shownLine_ = lineIndex;
    shownLength_ = log.size();
    shownTail_ = log.substr(log.size() - std::min(log.size(), kTailCheckLength));
}

void PrintingFrame::DisplayNewText(int lineIndex, size_t chunkSize) {
    if (!IsLine(lineIndex)) return;
    const std::string& log = VelmarToolSet::TheLineManager().LineInfo(lineIndex)->ConsoleLog;
    // The log is what was shown plus the chunk, less what it dropped at its front; a
    // cleared log (an empty chunk) has dropped everything that was shown.
    const size_t grown = shownLength_ + chunkSize;
    const size_t dropped = grown >= log.size() ? grown - log.size() : 0;
    const size_t kept = dropped <= shownLength_ ? shownLength_ - dropped : 0;
    const size_t tailLength = std::min(kept, shownTail_.size());
    const bool follows = lineIndex == shownLine_ && log.size() <= grown && dropped <= shownLength_ &&
                         log.compare(kept - tailLength, tailLength, shownTail_, shownTail_.size() - tailLength) == 0;
    if (!follows) {
        DisplayLog(lineIndex);
        return;
    }
    updatingText_ = true;
    if (dropped > 0) textArea_->Remove(0, static_cast<long>(dropped));  // one byte is one character
    textArea_->AppendText(ConsoleText(log, kept));
    updatingText_ = false;
    shownLength_ = log.size();
    shownTail_ = log.substr(log.size() - std::min(log.size(), kTailCheckLength));
}

void PrintingFrame::ClearLog(int lineIndex) {
    if (!IsLine(lineIndex)) return;
    auto info = VelmarToolSet::TheLineManager().LineInfo(lineIndex);
    info->ConsoleLog.clear();
    info->BroadcastText(lineIndex, "");
}
