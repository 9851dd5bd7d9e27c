#include "gui/console_text_area.h"

void PrepareConsoleTextArea(wxTextCtrl& /*area*/) {}
