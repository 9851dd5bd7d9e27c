#include "gui/app_icon.h"

#include "gui/app_icon.xpm"

wxIconBundle AppIcons() { return wxIconBundle(wxIcon(app_icon_xpm)); }
