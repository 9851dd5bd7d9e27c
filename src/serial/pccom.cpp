#include "serial/pccom.h"

#include <algorithm>

#include "serial/baud_rates.h"
#include "serial/port_timing.h"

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
    Close();
}

void PCCOM::MarkLost(const std::string& what) {
    if (!lostReason_.empty()) return;
    lostReason_ = portName_ + ": " + what;
}

std::string PCCOM::StalledWriteText(unsigned sent, unsigned length, std::chrono::milliseconds took,
                                    const std::string& holdsOutput) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(took).count();
    std::string text = "the line took only " + std::to_string(sent) + " of " + std::to_string(length) +
                       " bytes in " + std::to_string(seconds) + " s: ";
    return text + (holdsOutput.empty() ? "the receiver is not reading" : holdsOutput);
}

bool PCCOM::Open() {
    Close();
    lastError_.clear();
    lostReason_.clear();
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
    unsigned got = 0;
    if (IsOpen()) {
        auto* bytes = static_cast<unsigned char*>(buffer);
        for (int attempt = 0; attempt < kReadAttempts && got < length; ++attempt)
            got += ReadAttempt(bytes + got, length - got);
    }
    if (got == length)
        shortReadCount_ = 0;
    else
        ++shortReadCount_;
    return got;
}

unsigned PCCOM::ReadWaiting(void* buffer, unsigned length) {
    if (!IsOpen()) return 0;
    const unsigned got = TakeWaiting(static_cast<unsigned char*>(buffer), length);
    if (got > 0) shortReadCount_ = 0;
    return got;
}

int PCCOM::Write(const void* bytes, unsigned length) {
    writeFailure_.clear();
    if (!IsOpen()) {
        if (length > 0) writeFailure_ = "the port is closed";
        return 0;
    }
    return static_cast<int>(WriteBytes(static_cast<const unsigned char*>(bytes), length));
}

bool PCCOM::IsLinkDead() { return shortReadCount_ > kLinkDeadAfter; }

void PCCOM::ResetLinkDead() { shortReadCount_ = 0; }

void PCCOM::Close() {
    if (!IsOpen()) return;
    RestoreLatencyTimer(latencyTimer_);
    latencyTimer_ = {};
    CloseSystemPort();
}

bool PCCOM::SetBaudRate(int baudRate) {
    if (baudRate == baudRate_) return true;
    Close();
    baudRate_ = baudRate;
    shortReadCount_ = 0;
    return Open();
}

std::string PCCOM::LastError() const { return lastError_; }

}  // namespace VelmarToolSet
