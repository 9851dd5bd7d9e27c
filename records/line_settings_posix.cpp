/*
 * Finds line.conf from the environment and reads it whole as raw bytes.
 */
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "records/line_settings.h"

namespace records {

std::string LineSettingsPath() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // A relative XDG_CONFIG_HOME is passed over, since it would make the file depend on the
    // current folder.
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/software-loader/line.conf";
    if (home && home[0] == '/') return std::string(home) + "/.config/software-loader/line.conf";
    return "";
}

bool ReadSettingsText(const std::string& path, std::string& text) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    std::ostringstream content;
    content << file.rdbuf();
    text = content.str();
    // An empty file sets the fail bit on content, not on file, and so still counts as read.
    return !file.bad();
}

}  // namespace records
