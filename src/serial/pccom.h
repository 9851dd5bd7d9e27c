#pragma once
// PCCOM: the one Comm implementation, bound to one serial port of the PC. What both
// systems share (rates, texts, and the contract's counts in serial/port_contract.h) is in
// pccom.cpp; the system side is in pccom_posix.cpp (a terminal device: /dev/ttyUSB0, /dev/ttyS0, a
// pseudo-terminal slave, ...) and pccom_windows.cpp (a COM port through the Win32 calls).
//
// Line settings: 8 data bits, no parity, 1 stop bit; flow control stays as the driver
// reports it. Rates: SupportedBaudRates() (110 to 115200, serial/baud_rates.h); Open
// refuses any other.
//  - POSIX: raw and binary-transparent (no echo, no canonical input, no CR/LF
//    translation, no XON/XOFF), CLOCAL|CREAD (serial/raw_line_mode_posix.h).
//  - Windows: only the rate, byte size, parity and stop bits of the driver's device
//    control block change; queues of 16384 bytes in, 65556 out; read time-outs
//    MAXDWORD / 0 / 100 ms; write time-outs 0 per byte + 250 ms, the limit of one write
//    call, which Write makes for each piece (see the timing contract).
//
// The device is used exclusively and Open refuses a device that another program holds:
//  - POSIX: TIOCEXCL keeps other programs out and an flock() keeps a second PCCOM (of
//    this or another process) out; a program that had the device open already is found
//    too (serial/port_doctor.h: FindPortHolders).
//  - Windows: the port is opened with no sharing; the system refuses a second opener.
//
// Timing contract:
//  - Read makes up to three attempts. An attempt returns the bytes already waiting at
//    once; when none wait, it waits up to 100 ms. An attempt that fails or brings nothing
//    (EIO after a USB adapter was pulled, a hung-up line, a vanished COM port) still takes
//    its 100 ms, so a dead device never makes the caller spin. EINTR is retried.
//  - A read or write that says the device is gone marks the port lost (IsPortLost,
//    LostReason) until the next successful Open. Silence never does.
//     - POSIX: EIO, ENXIO or ENODEV, a hang-up, or a read that reports end of file.
//     - Windows: ERROR_ACCESS_DENIED, ERROR_BAD_COMMAND, ERROR_DEVICE_REMOVED,
//       ERROR_OPERATION_ABORTED, ERROR_GEN_FAILURE, ERROR_NOT_READY or
//       ERROR_FILE_NOT_FOUND, or ClearCommError failing (asked after every read that
//       failed or brought nothing). A failure that ClearCommError explains as a line
//       error (framing, overrun, parity, break) is cleared and is no loss.
//  - Write waits at most 10 ms per byte + 5 s for the system to take the bytes, in
//    waits of at most 100 ms (Windows: write calls of at most 250 ms, each given what the
//    line carries in 100 ms) with the stop check asked between them, so a receiver that
//    stops reading (or flow control that never lets a byte out) holds a stop up for no
//    longer than that. A write that did not get all its bytes out says why
//    (WriteFailure), naming hardware flow control when that is what holds it.
//  - Close lets waiting output leave while it moves, and throws it away once it stands
//    still or a stop is asked for: the driver's own close would wait up to 30 s (POSIX;
//    a Windows write returns only once the driver has taken its bytes).
//  - Open asks for low latency (serial/low_latency.h): the driver's low-latency mode and
//    an adapter's latency timer of 1 ms; Close puts both back. Where the timer cannot be
//    changed the port still works, and PortWarning says what it costs.
//  - All operations on a closed port are harmless: reads return 0 (a short read),
//    writes are lost.
// One PCCOM is used by one thread at a time; it has no lock.
#include <memory>
#include <string>

#include "serial/comm.h"
#include "serial/low_latency.h"
#include "serial/port_contract.h"

namespace VelmarToolSet {

// The operating system's side of one port: its handle and the calls that reach it. Each
// system defines it in its own file (pccom_posix.cpp, pccom_windows.cpp), with these:
struct SystemPort;
struct SystemPortDeleter {
    void operator()(SystemPort* port) const;
};
using SystemPortPtr = std::unique_ptr<SystemPort, SystemPortDeleter>;
// A system side through the system's own calls.
SystemPortPtr NewSystemPort();

class PCCOM : public Comm {
public:
    // `deviceRoot`: the folder below which the adapter's sysfs settings are found ("/" on a
    // real system; tests point it at a made-up tree).
    PCCOM(int baudRate, std::string portName, std::string deviceRoot = "/");
    // With a given system side: the tests put fake system calls behind a port.
    PCCOM(int baudRate, std::string portName, SystemPortPtr system);
    ~PCCOM() override;

    PCCOM(const PCCOM&) = delete;
    PCCOM& operator=(const PCCOM&) = delete;

    bool Open() override;
    int Write(const void* bytes, unsigned length) override;
    std::string WriteFailure() const override { return writeFailure_; }
    void SetStopCheck(StopCheck check) override { stopCheck_ = std::move(check); }
    unsigned Read(void* buffer, unsigned length) override;
    unsigned ReadWaiting(void* buffer, unsigned length) override;
    bool IsLinkDead() override;
    void ResetLinkDead() override;
    void Close() override;
    bool SetBaudRate(int baudRate) override;
    std::string LastError() const override;
    bool IsBusy() const override { return busy_; }
    bool IsPortLost() const override { return contract_.IsLost(); }
    std::string LostReason() const override { return contract_.LostReason(); }
    std::string PortWarning() const override { return portWarning_; }

    int BaudRate() const { return baudRate_; }
    const std::string& PortName() const { return portName_; }
    bool IsOpen() const;
    int ShortReadCount() const { return contract_.ShortReadCount(); }

    // Whether Open accepts this rate.
    static bool IsSupportedBaudRate(int baudRate);

private:
    // The system side, one definition per operating system. Each is called on an open
    // port only, except OpenSystemPort (on a closed one).
    //  Opens and configures the port; on failure calls FailOpen and returns false.
    bool OpenSystemPort();
    //  One read attempt into `buffer`; returns the bytes it delivered (0 or more).
    unsigned ReadAttempt(unsigned char* buffer, unsigned length);
    //  The bytes that have already arrived, up to `length`, without waiting.
    unsigned TakeWaiting(unsigned char* buffer, unsigned length);
    //  Write's work: returns the bytes the system took, sets writeFailure_ when not all.
    unsigned WriteBytes(const unsigned char* bytes, unsigned length);
    //  Lets waiting output leave (see the timing contract) and closes the handle.
    void CloseSystemPort();

    bool StopRequested() const { return stopCheck_ && stopCheck_(); }
    // Open failed: records why ("PORT: " + what), whether another program holds the
    // port, and closes it.
    void FailOpen(const std::string& what, bool busy = false);
    // Records the first sign that the device went away ("PORT: " + what).
    void MarkLost(const std::string& what);

    int baudRate_;
    std::string portName_;
    std::string deviceRoot_ = "/";
    SystemPortPtr system_;
    LatencyTimerChange latencyTimer_;  // what Open changed, for Close to put back
    std::string portWarning_;
    bool busy_ = false;  // the last Open failed because another program holds the device
    PortContract contract_;
    std::string lastError_;
    std::string writeFailure_;
    StopCheck stopCheck_;
};

}  // namespace VelmarToolSet
