#pragma once
// The Win32 calls a serial port (PCCOM, serial/pccom_windows.cpp) makes, behind an
// interface so that tests can put fake calls in their place: what a real PC does that a
// test cannot (refuse a second opener, pull a USB adapter, fail a modem-status call) is
// played by a fake. Windows only.
//
// Each call returns ERROR_SUCCESS or the error GetLastError() gave for it, so that a
// caller never depends on the thread's last-error value between two calls.
#ifndef NOMINMAX
#define NOMINMAX  // std::min and std::max, not the macros
#endif
#include <windows.h>

#include <string>

#include "serial/pccom.h"

namespace VelmarToolSet {

class Win32SerialApi {
public:
    virtual ~Win32SerialApi() = default;

    // CreateFileA without security attributes or template; `handle` is set on success.
    virtual DWORD CreateFileA(const char* name, DWORD access, DWORD shareMode, DWORD creation, DWORD flags,
                              HANDLE& handle) = 0;
    virtual DWORD CloseHandle(HANDLE handle) = 0;
    virtual DWORD SetupComm(HANDLE handle, DWORD inQueue, DWORD outQueue) = 0;
    virtual DWORD PurgeComm(HANDLE handle, DWORD flags) = 0;
    virtual DWORD GetCommState(HANDLE handle, DCB& dcb) = 0;
    virtual DWORD SetCommState(HANDLE handle, const DCB& dcb) = 0;
    virtual DWORD GetCommTimeouts(HANDLE handle, COMMTIMEOUTS& timeouts) = 0;
    virtual DWORD SetCommTimeouts(HANDLE handle, const COMMTIMEOUTS& timeouts) = 0;
    // Non-overlapped; `done` is the count read or written, also when the call fails.
    virtual DWORD ReadFile(HANDLE handle, void* buffer, DWORD length, DWORD& done) = 0;
    virtual DWORD WriteFile(HANDLE handle, const void* bytes, DWORD length, DWORD& done) = 0;
    virtual DWORD ClearCommError(HANDLE handle, DWORD& errors, COMSTAT& status) = 0;

    // The system's own text for an error (FormatMessage), in UTF-8, without the line
    // break at its end.
    virtual std::string ErrorText(DWORD error) = 0;
    // Time: milliseconds since some fixed point, and a wait (Sleep).
    virtual ULONGLONG TickCount() = 0;
    virtual void Sleep(DWORD milliseconds) = 0;
};

// The real calls.
Win32SerialApi& SystemSerialApi();

// A port's system side that goes through `api`, which must outlive it:
// PCCOM(rate, name, Win32SystemPort(api)).
SystemPortPtr Win32SystemPort(Win32SerialApi& api);

}  // namespace VelmarToolSet
