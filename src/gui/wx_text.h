#pragma once
// Conversions between the core's narrow strings and wxString. Paths and texts are
// taken as UTF-8 (Linux file names); bytes that are no UTF-8 are kept one to one.
#include <string>

#include <wx/string.h>

inline wxString ToWxString(const std::string& text) {
    wxString converted = wxString::FromUTF8(text.data(), text.size());
    if (converted.empty() && !text.empty()) converted = wxString::From8BitData(text.data(), text.size());
    return converted;
}

inline std::string ToStdString(const wxString& text) { return text.utf8_string(); }
