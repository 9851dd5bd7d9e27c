#pragma once
// The line the window shows in place of an empty port grid: that there is no serial port
// and how to get one, in the terms of the operating system.
#include <wx/string.h>

wxString NoSerialPortsText();
