#pragma once
// Every modal box and file dialog of the windows goes through these functions, so a
// test can answer them instead of blocking on a real dialog.
#include <functional>

#include <wx/filedlg.h>
#include <wx/string.h>
#include <wx/window.h>

// Shows a modal message box with only an OK button and no parent window.
void ShowMessageBox(const wxString& text, const wxString& caption);

// Shows a modal box with Yes and No buttons; true when answered Yes.
bool AskYesNo(wxWindow* parent, const wxString& text, const wxString& caption);

// Shows a wxFileDialog (style wxFD_OPEN or wxFD_SAVE ...) proposing `defaultFile`; true
// and the chosen full path when it was closed with OK.
bool ShowFileDialog(wxWindow* parent, const wxString& message, const wxString& defaultFile,
                    const wxString& wildcard, long style, wxString& chosenPath);

using MessageBoxHook = std::function<void(const wxString& text, const wxString& caption)>;
using QuestionBoxHook = std::function<bool(const wxString& text, const wxString& caption)>;
using FileDialogHook = std::function<bool(const wxString& message, const wxString& defaultFile,
                                          const wxString& wildcard, long style, wxString& chosenPath)>;

// Replace the real dialogs (tests); an empty hook brings the real dialog back.
void SetMessageBoxHook(MessageBoxHook hook);
void SetQuestionBoxHook(QuestionBoxHook hook);
void SetFileDialogHook(FileDialogHook hook);
