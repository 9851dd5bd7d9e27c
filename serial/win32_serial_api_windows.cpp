// The real Win32 calls behind serial/win32_serial_api.h.
#include <string>

#include "serial/win32_serial_api.h"

namespace VelmarToolSet {

namespace {

// GetLastError is read right after the call and only when it failed, since a successful call may
// leave an older error in place.
DWORD Outcome(BOOL ok) { return ok ? ERROR_SUCCESS : ::GetLastError(); }

// Each method has the name of the Win32 function it wraps, so the leading `::` is essential:
// without it the name would resolve to the method itself.
class RealSerialApi : public Win32SerialApi {
public:
    DWORD CreateFileA(const char* name, DWORD access, DWORD shareMode, DWORD creation, DWORD flags,
                      HANDLE& handle) override {
        handle = ::CreateFileA(name, access, shareMode, nullptr, creation, flags, nullptr);
        // CreateFileA reports failure as INVALID_HANDLE_VALUE, not as zero, so Outcome does not
        // fit here. On failure `handle` holds that value too and must not be used.
        return handle == INVALID_HANDLE_VALUE ? ::GetLastError() : ERROR_SUCCESS;
    }
    DWORD CloseHandle(HANDLE handle) override { return Outcome(::CloseHandle(handle)); }
    DWORD SetupComm(HANDLE handle, DWORD inQueue, DWORD outQueue) override {
        return Outcome(::SetupComm(handle, inQueue, outQueue));
    }
    DWORD PurgeComm(HANDLE handle, DWORD flags) override { return Outcome(::PurgeComm(handle, flags)); }
    DWORD GetCommState(HANDLE handle, DCB& dcb) override { return Outcome(::GetCommState(handle, &dcb)); }
    DWORD SetCommState(HANDLE handle, const DCB& dcb) override {
        DCB copy = dcb;  // the call takes a pointer to a changeable block
        return Outcome(::SetCommState(handle, &copy));
    }
    DWORD GetCommTimeouts(HANDLE handle, COMMTIMEOUTS& timeouts) override {
        return Outcome(::GetCommTimeouts(handle, &timeouts));
    }
    DWORD SetCommTimeouts(HANDLE handle, const COMMTIMEOUTS& timeouts) override {
        COMMTIMEOUTS copy = timeouts;
        return Outcome(::SetCommTimeouts(handle, &copy));
    }
    DWORD ReadFile(HANDLE handle, void* buffer, DWORD length, DWORD& done) override {
        // Cleared first so that the caller has a defined count even if the call fails before it
        // sets one. The null last argument makes the call synchronous.
        done = 0;
        return Outcome(::ReadFile(handle, buffer, length, &done, nullptr));
    }
    DWORD WriteFile(HANDLE handle, const void* bytes, DWORD length, DWORD& done) override {
        done = 0;
        return Outcome(::WriteFile(handle, bytes, length, &done, nullptr));
    }
    DWORD ClearCommError(HANDLE handle, DWORD& errors, COMSTAT& status) override {
        return Outcome(::ClearCommError(handle, &errors, &status));
    }
    std::string ErrorText(DWORD error) override;
    ULONGLONG TickCount() override { return ::GetTickCount64(); }
    void Sleep(DWORD milliseconds) override { ::Sleep(milliseconds); }
};

std::string RealSerialApi::ErrorText(DWORD error) {
    const std::string number = "error " + std::to_string(error);
    wchar_t text[512];
    DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                    text, sizeof(text) / sizeof(text[0]), nullptr);
    while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n' || text[length - 1] == L' '))
        --length;
    if (length == 0) return number;
    const int size =
        ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    if (size <= 0) return number;
    std::string utf8(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), utf8.data(), size, nullptr, nullptr);
    return utf8 + " (" + number + ")";
}

}  // namespace

// The one object is built on the first call, which C++ makes thread-safe, and is shared by all
// callers; it has no data members of its own.
Win32SerialApi& SystemSerialApi() {
    static RealSerialApi api;
    return api;
}

}  // namespace VelmarToolSet
