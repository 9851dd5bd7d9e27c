/*
 * Builds the line.conf path from the environment alone, creating nothing; a value that is not
 * absolute is passed over.
 */
#include <cstdlib>
#include <string>

#include "app/config/line_settings.h"

std::string LineSettingsPath() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/software-loader/line.conf";
    if (home && home[0] == '/') return std::string(home) + "/.config/software-loader/line.conf";
    return "";
}
