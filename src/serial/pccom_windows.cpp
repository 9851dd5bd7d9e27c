// PCCOM on a Windows COM port (see serial/pccom.h), through the Win32 calls of
// serial/win32_serial_api.h.
#include <algorithm>
#include <chrono>

#include "serial/com_port_name.h"
#include "serial/pccom.h"
#include "serial/port_contract.h"
#include "serial/win32_serial_api.h"
#include "serial/wire_time.h"

namespace VelmarToolSet {

struct SystemPort {
    explicit SystemPort(Win32SerialApi& calls) : api(calls) {}
    Win32SerialApi& api;
    HANDLE handle = INVALID_HANDLE_VALUE;
};

namespace {

// Queue sizes and time-outs of an open port (milliseconds).
constexpr DWORD kInputQueue = 16384;
constexpr DWORD kOutputQueue = 65556;
constexpr DWORD kReadTotalTimeout = static_cast<DWORD>(kReadAttemptTime.count());
// A write waits this long at most for a held line before it asks the stop check again.
constexpr ULONGLONG kWriteHoldWait = 100;
// A write hands the driver what the line carries in about this long, so that each write
// call comes back in time to ask the stop check.
constexpr std::chrono::milliseconds kWritePieceTime{100};
// The driver's own limit for one write call (WriteTotalTimeoutConstant, no per-byte part):
// a moving line carries a piece in well under this, and a receiver that stops reading holds
// a call, and with it a stop, no longer than this. A per-byte limit would let one piece of
// 1152 bytes at 115200 baud block for 16.5 s.
constexpr DWORD kWritePieceTimeout = 250;

constexpr const char* kEmDash = " \xE2\x80\x94 ";

// What a failed read or write says about the port: these mean the device went away under
// an open handle (a pulled USB adapter, a removed driver), not that one transfer failed.
bool IsLossError(DWORD error) {
    switch (error) {
        case ERROR_ACCESS_DENIED:
        case ERROR_BAD_COMMAND:
        case ERROR_DEVICE_REMOVED:
        case ERROR_OPERATION_ABORTED:
        case ERROR_GEN_FAILURE:
        case ERROR_NOT_READY:
        case ERROR_FILE_NOT_FOUND:
            return true;
        default:
            return false;
    }
}

// How some drivers (USB adapters among them) report that a write call ran into its time
// limit, where the system's own driver reports success with fewer bytes: no failure either.
bool IsTimeLimitError(DWORD error) { return error == ERROR_COUNTER_TIMEOUT || error == ERROR_SEM_TIMEOUT; }

// Errors that a line error (framing, overrun, parity, break) leaves in ClearCommError's
// report; with the driver's abort-on-error setting they also fail the transfer with
// ERROR_OPERATION_ABORTED until ClearCommError is called.
constexpr DWORD kLineErrors = CE_FRAME | CE_OVERRUN | CE_RXOVER | CE_RXPARITY | CE_BREAK;

// The bytes the line carries in one write piece at `baudRate`, at least 1.
DWORD WritePieceBytes(int baudRate) {
    return static_cast<DWORD>(std::max<size_t>(WireBytes(kWritePieceTime, baudRate), 1));
}

// What holds the output back, by the driver's report; "" when nothing does.
std::string OutputHold(const COMSTAT& status) {
    if (status.fCtsHold)
        return "hardware flow control is on and CTS is low: nothing goes out until the receiver raises CTS, "
               "which a 3-wire cable never does";
    if (status.fDsrHold)
        return "DSR flow control is on and DSR is low: nothing goes out until the receiver raises DSR, which a "
               "3-wire cable never does";
    if (status.fRlsdHold) return "the driver waits for the carrier signal (RLSD), which a 3-wire cable never raises";
    if (status.fXoffHold) return "the receiver sent XOFF: nothing goes out until it sends XON";
    return "";
}

// What a transfer that failed with `error` (ERROR_SUCCESS: a read that brought nothing)
// says about the port, once ClearCommError has cleared the port's error state so that
// later transfers work again.
struct FailureVerdict {
    std::string lostReason;  // "" when the port is still there
    bool tryAgain = false;   // a line error aborted the transfer; it is cleared now
};

FailureVerdict ClearAfterFailure(SystemPort& system, DWORD error, const std::string& transfer) {
    DWORD lineErrors = 0;
    COMSTAT status{};
    const DWORD clearError = system.api.ClearCommError(system.handle, lineErrors, status);
    // A port that cannot even report its state is gone; a quiet one can.
    if (clearError != ERROR_SUCCESS) {
        if (error != ERROR_SUCCESS) return {transfer + " failed: " + system.api.ErrorText(error), false};
        return {"the port is gone: " + system.api.ErrorText(clearError), false};
    }
    if (error == ERROR_SUCCESS) return {};
    if (error == ERROR_OPERATION_ABORTED && (lineErrors & kLineErrors) != 0) return {"", true};
    if (IsLossError(error)) return {transfer + " failed: " + system.api.ErrorText(error), false};
    return {};
}

}  // namespace

void SystemPortDeleter::operator()(SystemPort* port) const { delete port; }

SystemPortPtr Win32SystemPort(Win32SerialApi& api) { return SystemPortPtr(new SystemPort(api)); }

SystemPortPtr NewSystemPort() { return Win32SystemPort(SystemSerialApi()); }

bool PCCOM::IsOpen() const { return system_->handle != INVALID_HANDLE_VALUE; }

bool PCCOM::OpenSystemPort() {
    Win32SerialApi& api = system_->api;
    const auto withText = [&api](const std::string& what, DWORD error) { return what + ": " + api.ErrorText(error); };
    HANDLE handle = INVALID_HANDLE_VALUE;
    // Exclusive (no sharing), blocking (no overlapped input and output).
    const DWORD openError = api.CreateFileA(ComPortOpenName(portName_).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                            OPEN_EXISTING, 0, handle);
    if (openError != ERROR_SUCCESS) {
        const bool busy = openError == ERROR_ACCESS_DENIED || openError == ERROR_SHARING_VIOLATION;
        const bool missing = openError == ERROR_FILE_NOT_FOUND || openError == ERROR_PATH_NOT_FOUND;
        std::string what = withText("cannot open", openError);
        if (busy) what += kEmDash + std::string("in use by another program");
        if (missing) what += kEmDash + std::string("no such port");
        FailOpen(what, busy);
        return false;
    }
    system_->handle = handle;
    // The queue sizes are a wish the driver may round or ignore, and anything the
    // receiver sent before we came is thrown away: neither can fail an open.
    api.SetupComm(handle, kInputQueue, kOutputQueue);
    api.PurgeComm(handle, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
    // Only the rate and the frame change: flow control, DTR and RTS handling and the XON/
    // XOFF characters stay as the driver has them.
    DCB dcb{};
    dcb.DCBlength = sizeof(dcb);
    if (const DWORD error = api.GetCommState(handle, dcb); error != ERROR_SUCCESS) {
        FailOpen(withText("cannot read the line settings", error) + kEmDash + "not a serial port?");
        return false;
    }
    dcb.BaudRate = static_cast<DWORD>(baudRate_);
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    if (const DWORD error = api.SetCommState(handle, dcb); error != ERROR_SUCCESS) {
        FailOpen(withText("cannot set the line settings", error));
        return false;
    }
    // A read returns the bytes already there at once, else waits up to 100 ms; a write
    // call gives up after 250 ms, and WriteBytes goes on with the rest until its own limit.
    COMMTIMEOUTS timeouts{};
    if (const DWORD error = api.GetCommTimeouts(handle, timeouts); error != ERROR_SUCCESS) {
        FailOpen(withText("cannot read the time-outs", error));
        return false;
    }
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = kReadTotalTimeout;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = kWritePieceTimeout;
    if (const DWORD error = api.SetCommTimeouts(handle, timeouts); error != ERROR_SUCCESS) {
        FailOpen(withText("cannot set the time-outs", error));
        return false;
    }
    return true;
}

unsigned PCCOM::ReadAttempt(unsigned char* buffer, unsigned length) {
    SystemPort& system = *system_;
    const ULONGLONG start = system.api.TickCount();
    DWORD got = 0;
    const DWORD error = system.api.ReadFile(system.handle, buffer, length, got);
    if (error != ERROR_SUCCESS || got == 0) {
        const FailureVerdict verdict = ClearAfterFailure(system, error, "read");
        if (!verdict.lostReason.empty()) MarkLost(verdict.lostReason);
    }
    // An attempt that brought nothing takes its time even when the call came back at
    // once (a failing or vanished device), so a caller's loop does not spin.
    if (got == 0) {
        const ULONGLONG took = system.api.TickCount() - start;
        if (took < kReadTotalTimeout) system.api.Sleep(static_cast<DWORD>(kReadTotalTimeout - took));
    }
    return got;
}

unsigned PCCOM::TakeWaiting(unsigned char* buffer, unsigned length) {
    SystemPort& system = *system_;
    DWORD lineErrors = 0;
    COMSTAT status{};
    if (const DWORD error = system.api.ClearCommError(system.handle, lineErrors, status); error != ERROR_SUCCESS) {
        MarkLost("the port is gone: " + system.api.ErrorText(error));
        return 0;
    }
    const DWORD waiting = std::min<DWORD>(status.cbInQue, length);
    if (waiting == 0) return 0;
    // The bytes are there: the read comes back at once.
    DWORD got = 0;
    const DWORD error = system.api.ReadFile(system.handle, buffer, waiting, got);
    if (error != ERROR_SUCCESS) {
        const FailureVerdict verdict = ClearAfterFailure(system, error, "read");
        if (!verdict.lostReason.empty()) MarkLost(verdict.lostReason);
    }
    return got;
}

unsigned PCCOM::WriteBytes(const unsigned char* bytes, unsigned length) {
    SystemPort& system = *system_;
    Win32SerialApi& api = system.api;
    const ULONGLONG start = api.TickCount();
    // A whole write gives up once its time has passed (the bytes the line took by then stay
    // taken).
    const ULONGLONG deadline = start + static_cast<ULONGLONG>(WriteTimeAllowed(length).count());
    const DWORD piece = WritePieceBytes(baudRate_);
    unsigned sent = 0;
    const auto stalled = [&](const std::string& holdsOutput) {
        writeFailure_ = StalledWriteText(sent, length, std::chrono::milliseconds(api.TickCount() - start), holdsOutput);
    };
    while (sent < length) {
        // A held line (flow control, XOFF) would hold the write call up to its own
        // time-out: wait here instead, in steps that ask the stop check.
        DWORD lineErrors = 0;
        COMSTAT status{};
        if (const DWORD error = api.ClearCommError(system.handle, lineErrors, status); error != ERROR_SUCCESS) {
            MarkLost("the port is gone: " + api.ErrorText(error));
            writeFailure_ = contract_.LostReason();
            break;
        }
        const std::string hold = OutputHold(status);
        if (!hold.empty()) {
            if (StopRequested()) {
                writeFailure_ = kWriteStoppedText;
                break;
            }
            const ULONGLONG now = api.TickCount();
            if (now >= deadline) {
                stalled(hold);
                break;
            }
            api.Sleep(static_cast<DWORD>(std::min(deadline - now, kWriteHoldWait)));
            continue;
        }
        const DWORD want = std::min<DWORD>(length - sent, piece);
        const ULONGLONG pieceStart = api.TickCount();
        DWORD done = 0;
        const DWORD error = api.WriteFile(system.handle, bytes + sent, want, done);
        sent += done;
        const bool failed = error != ERROR_SUCCESS && !IsTimeLimitError(error);
        if (failed) {
            const FailureVerdict verdict = ClearAfterFailure(system, error, "write");
            if (!verdict.tryAgain || api.TickCount() >= deadline) {
                if (!verdict.lostReason.empty()) MarkLost(verdict.lostReason);
                writeFailure_ =
                    verdict.lostReason.empty() ? "write failed: " + api.ErrorText(error) : contract_.LostReason();
                break;
            }
        }
        if (sent == length) break;
        // Between pieces, and after one that ran into its own time limit (the receiver is
        // not reading now), a stop ends the write; else the rest goes until the whole
        // write's limit.
        if (StopRequested()) {
            writeFailure_ = kWriteStoppedText;
            break;
        }
        const ULONGLONG now = api.TickCount();
        if (now >= deadline) {
            stalled("");
            break;
        }
        // A call that took nothing and came back before its time limit waits it out here,
        // so that such a driver does not make this loop spin.
        const ULONGLONG took = now - pieceStart;
        if (!failed && done == 0 && took < kWritePieceTimeout)
            api.Sleep(static_cast<DWORD>(std::min(kWritePieceTimeout - took, deadline - now)));
    }
    return sent;
}

void PCCOM::CloseSystemPort() {
    // A write call returns once the driver has taken its bytes, so no output waits here
    // beyond what the UART holds.
    system_->api.CloseHandle(system_->handle);
    system_->handle = INVALID_HANDLE_VALUE;
}

}  // namespace VelmarToolSet
