// The real Win32 calls behind serial/win32_serial_api.h.
#include <string>

#include "platform/windows_text.h"
#include "serial/win32_serial_api.h"

namespace VelmarToolSet {

namespace {

// Reads the last error directly after the call, before another call on this thread can replace it.
// After a success that value means nothing, so it is not read.
DWORD Outcome(BOOL ok) { return ok ? ERROR_SUCCESS : ::GetLastError(); }

// Passes each call on to the system function and returns its outcome as an error code. The leading
// `::` is essential: without it a name such as CloseHandle would find the member itself. The class
// has no data of its own.
class RealSerialApi : public Win32SerialApi {
public:
    DWORD CreateFileA(const char* name, DWORD access, DWORD shareMode, DWORD creation, DWORD flags,
                      HANDLE& handle) override {
        // CreateFileA reports failure as INVALID_HANDLE_VALUE, which is not zero, so Outcome
        // cannot judge it. `handle` is overwritten on failure too.
        handle = ::CreateFileA(name, access, shareMode, nullptr, creation, flags, nullptr);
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
        // Cleared first, so that a call that fails early does not leave the caller's old count
        // standing.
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
    // The 64-bit count does not wrap after some 49.7 days as the 32-bit GetTickCount does.
    ULONGLONG TickCount() override { return ::GetTickCount64(); }
    void Sleep(DWORD milliseconds) override { ::Sleep(milliseconds); }
};

std::string RealSerialApi::ErrorText(DWORD error) {
    const std::string number = "error " + std::to_string(error);
    const std::string text = platform::SystemErrorText(error);
    // The number is added unless it is already the whole text: "Access is denied" for 5 becomes
    // "Access is denied (error 5)", while "error 5" stays as it is.
    return text == number ? number : text + " (" + number + ")";
}

}  // namespace

Win32SerialApi& SystemSerialApi() {
    // Built once, on the first call, even when several threads arrive together, and kept until the
    // program exits; callers must not delete it.
    static RealSerialApi api;
    return api;
}

}  // namespace VelmarToolSet
