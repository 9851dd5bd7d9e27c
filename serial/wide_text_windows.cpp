/*
 * Converts text between UTF-8 and the wide strings of Win32 by calling each conversion twice: once
 * to measure, once to fill a string of that size. Empty text returns early, because the conversion
 * calls treat a length of 0 as an error.
 */
#include "serial/wide_text_windows.h"

#include <windows.h>

namespace VelmarToolSet {

std::string Utf8FromWide(const std::wstring& text) {
    if (text.empty()) return {};
    const int wideLength = static_cast<int>(text.size());
    // The length is passed explicitly, so no terminating null is counted or written and the result
    // has the exact size of the text.
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), wideLength, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return {};
    std::string out(static_cast<size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), wideLength, &out[0], length, nullptr, nullptr);
    return out;
}

std::wstring WideFromUtf8(const std::string& text) {
    if (text.empty()) return {};
    const int narrowLength = static_cast<int>(text.size());
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), narrowLength, nullptr, 0);
    if (length <= 0) return {};
    std::wstring out(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), narrowLength, &out[0], length);
    return out;
}

std::string SystemMessage(unsigned long error) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system stores the address of its own buffer in `buffer`, hence the
    // cast of a pointer to a pointer. IGNORE_INSERTS leaves marks such as %1 alone, as no
    // arguments are given for them.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
        0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length > 0 && buffer ? std::wstring(buffer, length) : std::wstring();
    // The text has been copied by now; the buffer belongs to the caller and must go back through
    // LocalFree.
    if (buffer) ::LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' || text.back() == L'.'))
        text.pop_back();
    return text.empty() ? "error " + std::to_string(error) : Utf8FromWide(text);
}

}  // namespace VelmarToolSet
