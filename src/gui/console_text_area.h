#pragma once
// What differs between the systems' multi-line text controls for the console text shown
// in the printing window.
#include <wx/textctrl.h>

// Readies a new text area for console logs of any length. Windows: its text control takes
// about 30000 characters unless told otherwise, and cuts appended text off beyond that.
// Nothing to do on Linux.
void PrepareConsoleTextArea(wxTextCtrl& area);
