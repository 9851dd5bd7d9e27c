/*
 * Builds one icon from the XPM image compiled into the program.
 */
#include "gui/app_icon.h"

#include "gui/app_icon.xpm"

wxIcon AppIcon() { return wxIcon(app_icon_xpm); }
