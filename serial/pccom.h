#pragma once
// PCCOM: the one Comm implementation, a POSIX serial device (/dev/ttyUSB0, /dev/ttyS0,
// a pseudo-terminal slave, ...).
//
// Line settings: raw and binary-transparent (no echo, no canonical input, no CR/LF
// translation, no XON/XOFF), 8 data bits, no parity, 1 stop bit, CLOCAL|CREAD. Hardware
// flow control stays as the driver reports it. Rates: SupportedBaudRates() (110 to
// 115200, serial/baud_rates.h); Open refuses any other.
//
// The device is used exclusively: TIOCEXCL keeps other programs out and an flock() keeps
// a second PCCOM (of this or another process) out; Open refuses a device that another
// program holds open already (serial/port_doctor.h: FindPortHolders).
//
// Timing contract:
//  - Read makes up to three attempts. An attempt returns the bytes already waiting at
//    once; when none wait, it waits up to 100 ms for the rest of the count. A failing
//    attempt (EIO after a USB adapter was pulled, a hung-up line) still takes its 100 ms,
//    so a dead device never makes the caller spin. EINTR is retried.
//  - A read or write that fails with EIO, ENXIO or ENODEV, a hang-up, or a read that
//    reports end of file marks the port lost (IsPortLost, LostReason) until the next
//    successful Open. Silence never does.
//  - Write waits at most 10 ms per byte + 5 s for the system to take the bytes, in
//    waits of at most 100 ms with the stop check asked between them, so a receiver that
//    stops reading (or flow control that never lets a byte out) holds a stop up for no
//    longer than that. A write that did not get all its bytes out says why
//    (WriteFailure), naming hardware flow control when that is what holds it.
//  - Close lets waiting output leave while it moves, and throws it away once it stands
//    still or a stop is asked for: the driver's own close would wait up to 30 s.
//  - All operations on a closed port are harmless: reads return 0 (a short read),
//    writes are lost.
// One PCCOM is used by one thread at a time; it has no lock.
#include <string>

#include "serial/comm.h"

namespace VelmarToolSet {

class PCCOM : public Comm {
public:
    PCCOM(int baudRate, std::string portName);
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
    bool IsPortLost() const override { return !lostReason_.empty(); }
    std::string LostReason() const override { return lostReason_; }

    int BaudRate() const { return baudRate_; }
    const std::string& PortName() const { return portName_; }
    bool IsOpen() const { return fd_ >= 0; }
    int ShortReadCount() const { return shortReadCount_; }

    // Whether Open accepts this rate.
    static bool IsSupportedBaudRate(int baudRate);

private:
    // One read attempt into `buffer`; returns the bytes it delivered (0 or more).
    unsigned ReadAttempt(unsigned char* buffer, unsigned length);
    bool Configure();
    bool StopRequested() const { return stopCheck_ && stopCheck_(); }
    // Before the descriptor closes: see the timing contract.
    void LetOutputLeave();
    void FailOpen(const std::string& what, int error);
    // Records the first sign that the device went away.
    void MarkLost(const std::string& what, int error = 0);

    int baudRate_;
    std::string portName_;
    int fd_ = -1;
    bool exclusive_ = false;  // this object switched the device's exclusive mode on
    bool busy_ = false;       // the last Open failed because another program holds the device
    int shortReadCount_ = 0;
    std::string lastError_;
    std::string lostReason_;  // empty while the device is there
    std::string writeFailure_;
    StopCheck stopCheck_;
};

// Puts a terminal descriptor into the raw line mode described above, at `baudRate` (one
// of the ten; 0 keeps the speed). PCCOM uses it, and so do the simulator's pseudo-
// terminals. False on failure, with errno set.
bool SetRawLineMode(int fd, int baudRate = 0);

// What an operator must know about the terminal's flow control: "" when hardware flow
// control (CRTSCTS) is off, else that it is on, whether CTS is low (when the device tells),
// and that a 3-wire cable never raises CTS.
std::string FlowControlWarning(int fd);

}  // namespace VelmarToolSet
