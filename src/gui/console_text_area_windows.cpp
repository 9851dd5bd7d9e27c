#include "gui/console_text_area.h"

void PrepareConsoleTextArea(wxTextCtrl& area) { area.SetMaxLength(0); }  // 0: as much as the system allows
