#pragma once
#include <wx/iconbndl.h>

// The program's icon (a receiver with its satellite dish) in the sizes there are, used by
// both windows. Linux: the XPM built into the program; Windows: the icon resource, whose
// sizes let the title bar and the taskbar each take a fitting one.
wxIconBundle AppIcons();
