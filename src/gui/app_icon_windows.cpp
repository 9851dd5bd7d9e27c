#include "gui/app_icon.h"

#include <wx/msw/wrapwin.h>

#include "gui/app_icon_resource.h"

// The resources are the executable's own.
wxIconBundle AppIcons() { return wxIconBundle(kAppIconResource, GetModuleHandleW(nullptr)); }
