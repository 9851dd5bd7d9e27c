#pragma once
// A word of the toolkit's command line as the program's text for it.
#include <string>

#include <wx/string.h>

// Linux: the bytes the system gave, as file names take them. Windows: UTF-8 (the toolkit
// read the command line in UTF-16; the file functions convert UTF-8 back).
std::string CommandWordText(const wxString& word);
