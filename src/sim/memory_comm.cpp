/*
 * Gives a MemoryPort the behaviour of a serial port. Open keeps the number of the cable it got in
 * cable_, and later transfers pass that number back, so the port can tell when that cable is gone.
 * A loss is noted in contract_, while open_ stays set until Close. Read runs ReadAttempt under the
 * contract's control, whereas Write has its own loop of timed pieces.
 */
#include "sim/memory_comm.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "serial/baud_rates.h"

namespace VelmarToolSet {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kHungUp = "the line hung up";

}  // namespace

MemoryComm::MemoryComm(int baudRate, std::shared_ptr<MemoryPort> port)
    : baudRate_(baudRate), port_(std::move(port)) {}

MemoryComm::~MemoryComm() { Close(); }

bool MemoryComm::Open() {
    // Giving up this object's own hold first keeps a repeated Open from finding the port busy with
    // itself.
    Close();
    lastError_.clear();
    contract_.Found();
    busy_ = false;
    const std::string& name = port_->Name();
    if (!IsSupportedBaudRate(baudRate_)) {
        lastError_ = name + ": unsupported baud rate " + std::to_string(baudRate_);
        return false;
    }
    switch (port_->PcOpen(cable_)) {
        case MemoryPort::OpenResult::Opened:
            open_ = true;
            return true;
        case MemoryPort::OpenResult::NoSuchPort:
            lastError_ = name + ": cannot open: no such port";
            return false;
        case MemoryPort::OpenResult::Busy:
            lastError_ = name + ": in use by another program";
            busy_ = true;
            return false;
    }
    return false;
}

void MemoryComm::Close() {
    if (!open_) return;
    port_->PcClose(cable_);  // what was written waits for the receiver, as on a pseudo-terminal
    open_ = false;
}

// A changed rate means a reopen, so a closed port ends up open too, and bytes still waiting for
// the PC are discarded by PcOpen. If that fails, the port stays closed and the new rate is kept.
bool MemoryComm::SetBaudRate(int baudRate) {
    if (baudRate == baudRate_) return true;
    Close();
    baudRate_ = baudRate;
    contract_.ResetLinkDead();
    return Open();
}

void MemoryComm::MarkLost(const std::string& what) {
    contract_.MarkLost(port_->Name() + ": " + what);
}

// Returns at once with whatever is waiting, even if that is less than `length`; when nothing
// waits, it blocks until `length` bytes came or the deadline passed. Bytes collected before a loss
// are still returned.
unsigned MemoryComm::ReadAttempt(char* buffer, unsigned length) {
    const auto deadline = Clock::now() + kReadAttemptTime;
    MemoryPort::Transfer got = port_->PcReadWaiting(cable_, buffer, length);
    if (got.count == 0 && !got.gone) got = port_->PcRead(cable_, buffer, length, deadline);
    if (got.gone) {
        // A failed attempt still takes its time, so a caller's loop does not spin.
        MarkLost(kHungUp);
        std::this_thread::sleep_until(deadline);
    }
    return static_cast<unsigned>(got.count);
}

unsigned MemoryComm::Read(void* buffer, unsigned length) {
    const bool open = open_;  // a closed port makes no attempts: its read is short at once
    return contract_.Read(buffer, length, [&](unsigned char* at, unsigned left) {
        return open ? ReadAttempt(reinterpret_cast<char*>(at), left) : 0u;
    });
}

unsigned MemoryComm::ReadWaiting(void* buffer, unsigned length) {
    if (!open_) return 0;
    const MemoryPort::Transfer got = port_->PcReadWaiting(cable_, static_cast<char*>(buffer), length);
    if (got.gone) MarkLost(kHungUp);
    return contract_.TookWaiting(static_cast<unsigned>(got.count));
}

int MemoryComm::Write(const void* bytes, unsigned length) {
    writeFailure_.clear();
    if (!open_) {
        if (length > 0) writeFailure_ = kPortClosedText;
        return 0;
    }
    const auto start = Clock::now();
    const auto deadline = start + WriteTimeAllowed(length);
    const auto* p = static_cast<const char*>(bytes);
    size_t sent = 0;
    while (sent < length) {
        // PcWrite comes back short only when this piece of time has run out or the cable is gone,
        // so a stalled write checks for a stop once per piece. The stop is tested before the
        // deadline and gives the reason when both apply.
        const auto until = std::min(deadline, Clock::now() + kWritePieceWait);
        const MemoryPort::Transfer put = port_->PcWrite(cable_, p + sent, length - sent, until);
        sent += put.count;
        if (put.gone) {
            MarkLost(kHungUp);
            writeFailure_ = contract_.LostReason();
            break;
        }
        if (sent == length) break;
        // No room: the receiver has not taken what went before.
        if (StopRequested()) {
            writeFailure_ = kWriteStoppedText;
            break;
        }
        if (Clock::now() >= deadline) {
            const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
            writeFailure_ = StalledWriteText(static_cast<unsigned>(sent), length, took, "");
            break;
        }
    }
    return static_cast<int>(sent);
}

bool MemoryComm::IsLinkDead() { return contract_.IsLinkDead(); }

}  // namespace VelmarToolSet
