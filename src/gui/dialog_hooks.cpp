#include "gui/dialog_hooks.h"

#include <algorithm>
#include <iostream>
#include <utility>
#include <vector>

#include <wx/filedlg.h>
#include <wx/msgdlg.h>  // before the generic box, which builds on it
#include <wx/generic/msgdlgg.h>

#include "gui/wx_text.h"

namespace {

// The toolkit's own message box on GTK runs a loop that nothing but a click ends; the
// generic one ends with EndModal like every other dialog.
using MessageDialog = wxGenericMessageDialog;

bool unattended = false;
std::vector<wxDialog*> openDialogs;

int RunModal(wxDialog& dialog) {
    openDialogs.push_back(&dialog);
    const int answer = dialog.ShowModal();
    openDialogs.erase(std::find(openDialogs.begin(), openDialogs.end(), &dialog));
    return answer;
}

MessageBoxIconHook& MessageBoxOverride() {
    static MessageBoxIconHook hook;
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

void ShowBox(const wxString& text, const wxString& caption, long icon) {
    if (MessageBoxOverride()) {
        MessageBoxOverride()(text, caption, icon);
        return;
    }
    if (unattended) {
        std::cerr << ToStdString(caption) << ": " << ToStdString(text) << std::endl;
        return;
    }
    MessageDialog box(nullptr, text, caption, wxOK | icon);
    RunModal(box);
}

}  // namespace

void ShowMessageBox(const wxString& text, const wxString& caption) { ShowBox(text, caption, wxICON_INFORMATION); }

void ShowErrorBox(const wxString& text, const wxString& caption) { ShowBox(text, caption, wxICON_ERROR); }

bool AskYesNo(wxWindow* parent, const wxString& text, const wxString& caption) {
    if (QuestionBoxOverride()) return QuestionBoxOverride()(text, caption);
    if (unattended) return false;
    MessageDialog box(parent, text, caption, wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION);
    return RunModal(box) == wxID_YES;
}

bool ShowFileDialog(wxWindow* parent, const wxString& message, const wxString& defaultFile,
                    const wxString& wildcard, long style, wxString& chosenPath) {
    if (FileDialogOverride()) return FileDialogOverride()(message, defaultFile, wildcard, style, chosenPath);
    if (unattended) return false;
    wxFileDialog dialog(parent, message, wxEmptyString, defaultFile, wildcard, style);
    if (RunModal(dialog) != wxID_OK) return false;
    chosenPath = dialog.GetPath();
    return true;
}

void EndDialogs() {
    unattended = true;
    for (wxDialog* dialog : openDialogs) dialog->EndModal(wxID_CANCEL);
}

int OpenDialogCount() { return static_cast<int>(openDialogs.size()); }

void SetMessageBoxHook(MessageBoxHook hook) {
    if (!hook) {
        MessageBoxOverride() = {};
        return;
    }
    MessageBoxOverride() = [hook = std::move(hook)](const wxString& text, const wxString& caption, long) {
        hook(text, caption);
    };
}

void SetMessageBoxIconHook(MessageBoxIconHook hook) { MessageBoxOverride() = std::move(hook); }

void SetQuestionBoxHook(QuestionBoxHook hook) { QuestionBoxOverride() = std::move(hook); }

void SetFileDialogHook(FileDialogHook hook) { FileDialogOverride() = std::move(hook); }
