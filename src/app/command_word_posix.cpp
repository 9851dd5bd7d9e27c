#include "app/command_word.h"

std::string CommandWordText(const wxString& word) { return std::string(word.fn_str()); }
