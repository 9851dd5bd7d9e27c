#include "gui/app_icon.h"

#include <wx/app.h>

#include "gui/app_icon_resource.h"

wxIconBundle AppIcons() { return wxIconBundle(kAppIconResource, wxGetInstance()); }
