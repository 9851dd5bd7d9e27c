#pragma once
// Every modal box and file dialog of the windows goes through these functions, so a
// test can answer them instead of blocking on a real dialog, and a stop signal can end
// them instead of waiting for an operator who may not be there.
#include <functional>

#include <wx/filedlg.h>
#include <wx/string.h>
#include <wx/window.h>

// Shows a modal message box with only an OK button and no parent window.
void ShowMessageBox(const wxString& text, const wxString& caption);
// The same with the error icon, for a box that reports something that went wrong.
void ShowErrorBox(const wxString& text, const wxString& caption);

// Shows a modal box with Yes and No buttons; true when answered Yes.
bool AskYesNo(wxWindow* parent, const wxString& text, const wxString& caption);

// Shows a wxFileDialog (style wxFD_OPEN or wxFD_SAVE ...) proposing `defaultFile`; true
// and the chosen full path when it was closed with OK.
bool ShowFileDialog(wxWindow* parent, const wxString& message, const wxString& defaultFile,
                    const wxString& wildcard, long style, wxString& chosenPath);

// From now on no dialog waits for an answer: a message box's text goes to standard error,
// a question is answered No, a file dialog is cancelled; the dialogs open now end the same
// way (their functions return once the event handler that calls this has returned).
void EndDialogs();
// Dialogs of these functions that are open now (each runs a nested event loop).
int OpenDialogCount();

using MessageBoxHook = std::function<void(const wxString& text, const wxString& caption)>;
// Also told the box's icon (wxICON_INFORMATION or wxICON_ERROR).
using MessageBoxIconHook = std::function<void(const wxString& text, const wxString& caption, long icon)>;
using QuestionBoxHook = std::function<bool(const wxString& text, const wxString& caption)>;
using FileDialogHook = std::function<bool(const wxString& message, const wxString& defaultFile,
                                          const wxString& wildcard, long style, wxString& chosenPath)>;

// Replace the real dialogs (tests); an empty hook brings the real dialog back.
void SetMessageBoxHook(MessageBoxHook hook);
void SetMessageBoxIconHook(MessageBoxIconHook hook);
void SetQuestionBoxHook(QuestionBoxHook hook);
void SetFileDialogHook(FileDialogHook hook);
