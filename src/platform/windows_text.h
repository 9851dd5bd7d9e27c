#pragma once
// Text at the Windows system boundary. Inside the programs every text is UTF-8 in a
// std::string; the system's wide calls take and give UTF-16. Included only by the
// Windows files (NAME_windows.cpp), which convert right at the call.
#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

namespace platform {

// The UTF-16 form of UTF-8 text; a byte that belongs to no UTF-8 sequence becomes U+FFFD.
inline std::wstring WideFromUtf8(const std::string& text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
    return wide;
}

// The UTF-8 form of `length` UTF-16 units; a lone surrogate becomes U+FFFD.
inline std::string Utf8FromWide(const wchar_t* text, size_t length) {
    if (length == 0) return {};
    const int size = static_cast<int>(length);
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, size, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, size, utf8.data(), bytes, nullptr, nullptr);
    return utf8;
}

inline std::string Utf8FromWide(const std::wstring& text) { return Utf8FromWide(text.data(), text.size()); }

// The system's own words for an error code of GetLastError, in the user's language, as
// one line without the final full stop ("Access is denied"), so that it reads like the
// reasons strerror gives on Linux. "error N" when the system has no text for it.
inline std::string SystemErrorText(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = length == 0 ? std::string() : Utf8FromWide(text, length);
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' ||
                                message.back() == '.'))
        message.pop_back();
    return message.empty() ? "error " + std::to_string(code) : message;
}

// An environment variable as UTF-8 (std::getenv gives the ANSI code page); "" when unset.
inline std::string EnvironmentText(const wchar_t* name) {
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) return {};
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
    if (length == 0 || length >= size) return {};
    value.resize(length);
    return Utf8FromWide(value);
}

// The words of a command line as UTF-8, split by the rules of CommandLineToArgvW (the
// ones the C runtime uses for main's argv, which however comes in the ANSI code page and
// loses every character that page lacks).
inline std::vector<std::string> Utf8ArgumentsOf(const wchar_t* commandLine) {
    int count = 0;
    wchar_t** words = CommandLineToArgvW(commandLine, &count);
    std::vector<std::string> arguments;
    if (words == nullptr) return arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(Utf8FromWide(std::wstring(words[i])));
    LocalFree(words);
    return arguments;
}

}  // namespace platform
