#pragma once
// Windows only: the program's UTF-8 text at the boundary of the wide (W) Win32 calls, and
// the system's own words for an error code.
#include <string>

namespace VelmarToolSet {

std::string Utf8FromWide(const std::wstring& text);
std::wstring WideFromUtf8(const std::string& text);

// FormatMessage's text for a Win32 error code, in UTF-8, without the line break and the
// full stop at its end ("Access is denied"); "error N" when the system has no text for it.
std::string SystemMessage(unsigned long error);

}  // namespace VelmarToolSet
