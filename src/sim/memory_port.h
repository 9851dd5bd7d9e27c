#pragma once
// An in-memory serial line between a simulated receiver and the PC, portable C++: a byte
// queue each way, one lock and one condition variable. The receiver uses it through
// MemoryCableEnd (a CableEnd), the PC through MemoryComm (a Comm), each from its own thread.
//
// Like a pseudo-terminal: each queue holds a bounded number of bytes (a writer finds no
// room once the other side stops reading), the PC side opens at most once at a time and
// its open throws away what the receiver sent before, and a pulled cable drops the
// bytes in flight and fails the PC side's calls until the PC opens the next cable. The
// pacing at the line's rate is the simulator's (PacedWriter and its reads), as on a
// pseudo-terminal.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "sim/cable_end.h"

namespace VelmarToolSet {

class MemoryPort {
public:
    using Clock = std::chrono::steady_clock;
    // Bytes each way that the line holds before a writer must wait: about what a
    // pseudo-terminal holds.
    static constexpr size_t kQueueBytes = 16384;

    // Plugged in from the start.
    explicit MemoryPort(std::string name, size_t queueBytes = kQueueBytes);

    MemoryPort(const MemoryPort&) = delete;
    MemoryPort& operator=(const MemoryPort&) = delete;

    // The port's name, what the PC knows it by ("SIM1").
    const std::string& Name() const { return name_; }

    // --- The receiver's end (see CableEnd) ---
    bool Plugged() const;
    std::ptrdiff_t ReceiverRead(char* buffer, size_t length);
    std::ptrdiff_t ReceiverWrite(const char* bytes, size_t length);
    void ReceiverWait(CableEnd::Await what, Clock::time_point until);
    void Wake();
    void ClearWake();
    void Pull();
    void PlugIn();

    // --- The PC's end (MemoryComm) ---
    enum class OpenResult { Opened, NoSuchPort, Busy };
    // Opens the PC side of the cable plugged in now and names it in `cable` for the
    // calls below; purges what the receiver sent so far.
    OpenResult PcOpen(uint64_t& cable);
    void PcClose(uint64_t cable);

    struct Transfer {
        size_t count = 0;
        bool gone = false;  // the cable opened as `cable` was pulled
    };
    // Takes the bytes from the receiver that wait now, up to `length`.
    Transfer PcReadWaiting(uint64_t cable, char* buffer, size_t length);
    // Takes up to `length` bytes from the receiver, waiting for them until `until`.
    Transfer PcRead(uint64_t cable, char* buffer, size_t length, Clock::time_point until);
    // Hands bytes to the receiver, waiting for room until `until`.
    Transfer PcWrite(uint64_t cable, const char* bytes, size_t length, Clock::time_point until);

private:
    // Bytes one way, taken from the front.
    class Queue {
    public:
        size_t Size() const { return bytes_.size() - start_; }
        size_t Take(char* out, size_t most);
        void Put(const char* in, size_t count) { bytes_.append(in, count); }
        void Clear();

    private:
        std::string bytes_;
        size_t start_ = 0;
    };

    bool Gone(uint64_t cable) const { return !plugged_ || cable != cable_; }  // mutex_ held
    size_t Room(const Queue& queue) const { return queueBytes_ - std::min(queueBytes_, queue.Size()); }

    const std::string name_;
    const size_t queueBytes_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Queue toPc_;
    Queue toReceiver_;
    bool plugged_ = true;
    uint64_t cable_ = 1;       // the cable plugged in now; each PlugIn brings a new one
    uint64_t pcHolds_ = 0;     // the cable the PC side holds open; 0: none
    bool woken_ = false;
};

// The receiver's end of a MemoryPort.
class MemoryCableEnd : public CableEnd {
public:
    explicit MemoryCableEnd(std::shared_ptr<MemoryPort> port) : port_(std::move(port)) {}

    std::string PcSide() const override { return port_->Name(); }
    std::shared_ptr<MemoryPort> InMemoryPort() override { return port_; }
    bool Plugged() const override { return port_->Plugged(); }
    std::ptrdiff_t Read(char* buffer, size_t length) override { return port_->ReceiverRead(buffer, length); }
    std::ptrdiff_t Write(const char* bytes, size_t length) override { return port_->ReceiverWrite(bytes, length); }
    void Wait(Await what, Clock::time_point until) override { port_->ReceiverWait(what, until); }
    void Wake() override { port_->Wake(); }
    void ClearWake() override { port_->ClearWake(); }
    void Pull() override { port_->Pull(); }
    void PlugIn() override { port_->PlugIn(); }

private:
    std::shared_ptr<MemoryPort> port_;
};

// A receiver's end of a new in-memory port named "SIM1", "SIM2", ... in the order made.
std::unique_ptr<CableEnd> MakeMemoryCableEnd();

}  // namespace VelmarToolSet
