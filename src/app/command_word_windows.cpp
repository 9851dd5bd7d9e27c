#include "app/command_word.h"

std::string CommandWordText(const wxString& word) { return word.utf8_string(); }
