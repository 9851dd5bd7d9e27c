/*
 * Carries bytes between the simulated receiver and the PC through two queues guarded by one mutex.
 * Both sides sleep on the one condition variable changed_, each with its own test, which is why
 * changes are announced with notify_all. The receiver's reads and writes check plugged_ and never
 * wait for bytes or room. The PC's calls pass the cable number that PcOpen gave them; PlugIn
 * counts it up, so a hold on a pulled cable is not mistaken for one on the next.
 */
#include "sim/memory_port.h"

#include <atomic>
#include <cstring>

namespace VelmarToolSet {

size_t MemoryPort::Queue::Take(char* out, size_t most) {
    const size_t count = std::min(most, Size());
    std::memcpy(out, bytes_.data() + start_, count);
    start_ += count;
    // The unread rest moves down only once the taken part is at least as long, which keeps copying
    // in proportion to the bytes taken: with 10000 stored, taking 4096 moves nothing, and taking
    // 904 more does.
    if (start_ == bytes_.size()) {
        Clear();
    } else if (start_ >= 4096 && start_ >= Size()) {
        bytes_.erase(0, start_);  // a queue never read empty must not grow
        start_ = 0;
    }
    return count;
}

void MemoryPort::Queue::Clear() {
    bytes_.clear();
    start_ = 0;
}

MemoryPort::MemoryPort(std::string name, size_t queueBytes) : name_(std::move(name)), queueBytes_(queueBytes) {}

bool MemoryPort::Plugged() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return plugged_;
}

std::ptrdiff_t MemoryPort::ReceiverRead(char* buffer, size_t length) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!plugged_) return -1;
    const size_t count = toReceiver_.Take(buffer, length);
    if (count > 0) changed_.notify_all();  // room for the PC's writes
    return static_cast<std::ptrdiff_t>(count);
}

// Bytes are queued even while no PC holds the line; PcOpen discards them.
std::ptrdiff_t MemoryPort::ReceiverWrite(const char* bytes, size_t length) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!plugged_) return -1;
    const size_t count = std::min(length, Room(toPc_));
    toPc_.Put(bytes, count);
    if (count > 0) changed_.notify_all();
    return static_cast<std::ptrdiff_t>(count);
}

void MemoryPort::ReceiverWait(CableEnd::Await what, Clock::time_point until) {
    std::unique_lock<std::mutex> lock(mutex_);
    // A pulled cable ends waits for input or room, so the receiver's next call can report it; with
    // Nothing, just the time or a wake-up counts. woken_ stays set until ClearWake, so a wake-up
    // that comes before the wait is not lost.
    changed_.wait_until(lock, until, [&] {
        if (woken_) return true;
        switch (what) {
            case CableEnd::Await::Input: return toReceiver_.Size() > 0 || !plugged_;
            case CableEnd::Await::Room: return Room(toPc_) > 0 || !plugged_;
            case CableEnd::Await::Nothing: break;
        }
        return false;
    });
}

void MemoryPort::Wake() {
    std::lock_guard<std::mutex> lock(mutex_);
    woken_ = true;
    changed_.notify_all();
}

void MemoryPort::ClearWake() {
    std::lock_guard<std::mutex> lock(mutex_);
    woken_ = false;
}

void MemoryPort::Pull() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!plugged_) return;
    plugged_ = false;
    pcHolds_ = 0;  // the PC's open belonged to that cable
    toPc_.Clear();
    toReceiver_.Clear();
    changed_.notify_all();
}

void MemoryPort::PlugIn() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (plugged_) return;
    plugged_ = true;
    ++cable_;
    changed_.notify_all();
}

MemoryPort::OpenResult MemoryPort::PcOpen(uint64_t& cable) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!plugged_) return OpenResult::NoSuchPort;
    if (pcHolds_ == cable_) return OpenResult::Busy;
    pcHolds_ = cable_;
    cable = cable_;
    // What an earlier opener wrote stays queued for the receiver; just the PC's direction is
    // emptied, which may give a waiting receiver room.
    toPc_.Clear();
    changed_.notify_all();
    return OpenResult::Opened;
}

void MemoryPort::PcClose(uint64_t cable) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A late close for cable 3, after cable 4 was opened, must not release the new hold.
    if (pcHolds_ == cable) pcHolds_ = 0;
}

MemoryPort::Transfer MemoryPort::PcReadWaiting(uint64_t cable, char* buffer, size_t length) {
    std::lock_guard<std::mutex> lock(mutex_);
    Transfer done;
    done.gone = Gone(cable);
    if (done.gone) return done;
    done.count = toPc_.Take(buffer, length);
    if (done.count > 0) changed_.notify_all();
    return done;
}

MemoryPort::Transfer MemoryPort::PcRead(uint64_t cable, char* buffer, size_t length, Clock::time_point until) {
    std::unique_lock<std::mutex> lock(mutex_);
    Transfer done;
    for (;;) {
        done.gone = Gone(cable);
        if (done.gone) return done;
        const size_t count = toPc_.Take(buffer + done.count, length - done.count);
        if (count > 0) changed_.notify_all();
        done.count += count;
        if (done.count == length) return done;
        // The test runs once more at the timeout, so bytes that came just then are still taken.
        if (!changed_.wait_until(lock, until, [&] { return toPc_.Size() > 0 || Gone(cable); })) return done;
    }
}

// Tries once even when `until` has passed. After a loss, the count may include bytes that Pull
// threw away unread.
MemoryPort::Transfer MemoryPort::PcWrite(uint64_t cable, const char* bytes, size_t length, Clock::time_point until) {
    std::unique_lock<std::mutex> lock(mutex_);
    Transfer done;
    for (;;) {
        done.gone = Gone(cable);
        if (done.gone) return done;
        const size_t count = std::min(length - done.count, Room(toReceiver_));
        toReceiver_.Put(bytes + done.count, count);
        if (count > 0) changed_.notify_all();
        done.count += count;
        if (done.count == length) return done;
        if (!changed_.wait_until(lock, until, [&] { return Room(toReceiver_) > 0 || Gone(cable); })) return done;
    }
}

std::unique_ptr<CableEnd> MakeMemoryCableEnd() {
    static std::atomic<int> made{0};
    // The atomic counter gives each end its own name, SIM1, SIM2 and so on, whichever thread asks.
    return std::make_unique<MemoryCableEnd>(std::make_shared<MemoryPort>("SIM" + std::to_string(++made)));
}

}  // namespace VelmarToolSet
