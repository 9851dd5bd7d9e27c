#pragma once
// The name of the program's icon in the Windows resources (app/software_loader.rc.in and
// the code that loads it). Explorer shows the executable's first icon in the order of the
// names, so the name sorts before the toolkit's own icons ("wxICON_..."); upper case, as
// resource names are compared in upper case.
#define SL_APP_ICON_RESOURCE APP_ICON

#ifndef RC_INVOKED
#define SL_TEXT_OF_(name) #name
#define SL_TEXT_OF(name) SL_TEXT_OF_(name)
constexpr const char* kAppIconResource = SL_TEXT_OF(SL_APP_ICON_RESOURCE);
#endif
