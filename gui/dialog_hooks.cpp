#include "gui/dialog_hooks.h"

#include <utility>

#include <wx/filedlg.h>
#include <wx/msgdlg.h>

namespace {

MessageBoxHook& MessageBoxOverride() {
    static MessageBoxHook hook;
    return hook;
}

QuestionBoxHook& QuestionBoxOverride() {
    static QuestionBoxHook hook;
    return hook;
}

FileDialogHook& FileDialogOverride() {
    static FileDialogHook hook;
    return hook;
}

}  // namespace

void ShowMessageBox(const wxString& text, const wxString& caption) {
    if (MessageBoxOverride()) {
        MessageBoxOverride()(text, caption);
        return;
    }
    wxMessageBox(text, caption, wxOK, nullptr);
}

bool AskYesNo(wxWindow* parent, const wxString& text, const wxString& caption) {
    if (QuestionBoxOverride()) return QuestionBoxOverride()(text, caption);
    return wxMessageBox(text, caption, wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION, parent) == wxYES;
}

bool ShowFileDialog(wxWindow* parent, const wxString& message, const wxString& defaultFile,
                    const wxString& wildcard, long style, wxString& chosenPath) {
    if (FileDialogOverride()) return FileDialogOverride()(message, defaultFile, wildcard, style, chosenPath);
    wxFileDialog dialog(parent, message, wxEmptyString, defaultFile, wildcard, style);
    if (dialog.ShowModal() != wxID_OK) return false;
    chosenPath = dialog.GetPath();
    return true;
}

void SetMessageBoxHook(MessageBoxHook hook) { MessageBoxOverride() = std::move(hook); }

void SetQuestionBoxHook(QuestionBoxHook hook) { QuestionBoxOverride() = std::move(hook); }

void SetFileDialogHook(FileDialogHook hook) { FileDialogOverride() = std::move(hook); }
