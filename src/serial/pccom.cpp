/*
 * Runs the part of a serial port's life that does not depend on the operating system: checking the
 * rate, resetting state, recording failures and putting the latency timer back. Open, Write and
 * Close pass the device work to the system side, while reads go through contract_, which also
 * holds the loss state. Open starts by closing, so a port can be reopened directly.
 */
#include "serial/pccom.h"

#include "serial/baud_rates.h"

namespace VelmarToolSet {

PCCOM::PCCOM(int baudRate, std::string portName, std::string deviceRoot)
    : PCCOM(baudRate, std::move(portName), NewSystemPort()) {
    deviceRoot_ = std::move(deviceRoot);
}

PCCOM::PCCOM(int baudRate, std::string portName, SystemPortPtr system)
    : baudRate_(baudRate), portName_(std::move(portName)), system_(std::move(system)) {}

PCCOM::~PCCOM() { Close(); }

bool PCCOM::IsSupportedBaudRate(int baudRate) { return VelmarToolSet::IsSupportedBaudRate(baudRate); }

void PCCOM::FailOpen(const std::string& what, bool busy) {
    lastError_ = portName_ + ": " + what;
    busy_ = busy;
    // The handle may be half set up here; latencyTimer_ is still empty, so Close has no timer to
    // restore.
    Close();
}

void PCCOM::MarkLost(const std::string& what) {
    contract_.MarkLost(portName_ + ": " + what);
}

bool PCCOM::Open() {
    Close();
    lastError_.clear();
    contract_.Found();
    portWarning_.clear();
    busy_ = false;
    if (!IsSupportedBaudRate(baudRate_)) {
        lastError_ = portName_ + ": unsupported baud rate " + std::to_string(baudRate_);
        return false;
    }
    if (!OpenSystemPort()) return false;
    latencyTimer_ = LowerLatencyTimer(portName_, deviceRoot_, baudRate_, portWarning_);
    return true;
}

unsigned PCCOM::Read(void* buffer, unsigned length) {
    const bool open = IsOpen();  // a closed port makes no attempts: its read is short at once
    return contract_.Read(buffer, length,
                          [&](unsigned char* at, unsigned left) { return open ? ReadAttempt(at, left) : 0u; });
}

unsigned PCCOM::ReadWaiting(void* buffer, unsigned length) {
    if (!IsOpen()) return 0;
    return contract_.TookWaiting(TakeWaiting(static_cast<unsigned char*>(buffer), length));
}

int PCCOM::Write(const void* bytes, unsigned length) {
    writeFailure_.clear();
    if (!IsOpen()) {
        // A write of no bytes loses nothing, so it leaves the failure text empty even on a closed
        // port.
        if (length > 0) writeFailure_ = kPortClosedText;
        return 0;
    }
    return static_cast<int>(WriteBytes(static_cast<const unsigned char*>(bytes), length));
}

bool PCCOM::IsLinkDead() { return contract_.IsLinkDead(); }

void PCCOM::ResetLinkDead() { contract_.ResetLinkDead(); }

void PCCOM::Close() {
    if (!IsOpen()) return;
    RestoreLatencyTimer(latencyTimer_);
    latencyTimer_ = {};
    CloseSystemPort();
}

bool PCCOM::SetBaudRate(int baudRate) {
    if (baudRate == baudRate_) return true;
    // Close comes before the new rate is stored: the POSIX side works out from baudRate_ how long
    // waiting output may take to leave.
    Close();
    baudRate_ = baudRate;
    contract_.ResetLinkDead();
    return Open();
}

std::string PCCOM::LastError() const { return lastError_; }

}  // namespace VelmarToolSet
