#pragma once
// The console control handler that StopSignals installs on Windows; tests call it as the
// system does, for the events a test cannot make (closing the console).
#include <windows.h>

namespace VelmarToolSet {

BOOL WINAPI StopSignalsConsoleHandler(DWORD event);

}  // namespace VelmarToolSet
