#pragma once
#include <wx/icon.h>

// The program's icon (a receiver with its satellite dish), used by both windows.
wxIcon AppIcon();
