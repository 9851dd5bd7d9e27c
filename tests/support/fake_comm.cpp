/*
 * Simulates a serial port in memory, driven by a queue of arrivals that a test fills and the reads
 * empty. A queue entry holds bytes that came together, while an empty string stands for one read
 * attempt in which nothing came. Reads pass through the contract object, which also holds the lost
 * state. One mutex guards the state shared between the test's thread and the port's user, and it
 * is released wherever a call waits or sleeps.
 */
#include "support/fake_comm.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace sl_test {

void FakeComm::Feed(const std::string& bytes) {
    // An empty entry would count as a silent attempt, so feeding nothing must queue nothing.
    if (bytes.empty()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    arrivals_.push_back(bytes);
    fed_.notify_all();
}

// After two silent attempts and then "A", two waiting attempts return 0 and the third returns the
// byte.
void FakeComm::FeedSilence(int attempts) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int i = 0; i < attempts; ++i) arrivals_.emplace_back();
    fed_.notify_all();
}

// This is real time spent waiting for a feed; the simulated clock in now_ advances separately.
void FakeComm::SetAttemptWait(std::chrono::milliseconds wait) {
    std::lock_guard<std::mutex> lock(mutex_);
    attemptWait_ = wait;
}

void FakeComm::SetOpenResult(bool opens) {
    std::lock_guard<std::mutex> lock(mutex_);
    opens_ = opens;
}

void FakeComm::SetReadWaiting(bool enabled) {
    std::lock_guard<std::mutex> lock(mutex_);
    readWaiting_ = enabled;
}

void FakeComm::Unplug(const std::string& reason) {
    std::lock_guard<std::mutex> lock(mutex_);
    PullCable(reason);
}

// The caller holds mutex_. The port keeps its open flag and is marked lost instead, so a user
// finds out through the lost state; bytes not yet read are dropped.
void FakeComm::PullCable(const std::string& reason) {
    plugged_ = false;
    if (open_) contract_.MarkLost(reason);
    arrivals_.clear();
    fed_.notify_all();
}

void FakeComm::UnplugAtEnd(const std::string& reason) {
    std::lock_guard<std::mutex> lock(mutex_);
    unplugAtEnd_ = reason;
    // With nothing left to read there is no last arrival to wait for, so the cable is pulled at
    // once.
    if (arrivals_.empty()) PullCable(reason);
}

void FakeComm::PopArrival() {
    arrivals_.pop_front();
    // An empty reason means no unplugging was requested. The reason is kept after use, so a later
    // script that runs out pulls the cable again.
    if (arrivals_.empty() && !unplugAtEnd_.empty()) PullCable(unplugAtEnd_);
}

// Only lets a later Open succeed; the open flag and the lost state stay as they are.
void FakeComm::Replug() {
    std::lock_guard<std::mutex> lock(mutex_);
    plugged_ = true;
}

bool FakeComm::IsPortLost() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return contract_.IsLost();
}

std::string FakeComm::LostReason() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return contract_.LostReason();
}

void FakeComm::SetCloseTime(std::chrono::milliseconds time) {
    std::lock_guard<std::mutex> lock(mutex_);
    closeTime_ = time;
}

void FakeComm::HoldOpen(bool hold) {
    std::lock_guard<std::mutex> lock(mutex_);
    holdOpen_ = hold;
    openReleased_.notify_all();
}

int FakeComm::CloseCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return closeCount_;
}

std::string FakeComm::Written() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string all;
    for (const auto& w : writes_) all += w;
    return all;
}

std::vector<std::string> FakeComm::Writes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return writes_;
}

void FakeComm::ClearWritten() {
    std::lock_guard<std::mutex> lock(mutex_);
    writes_.clear();
}

bool FakeComm::IsOpen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_;
}

int FakeComm::OpenCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return openCount_;
}

int FakeComm::BaudRate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return baudRate_;
}

int FakeComm::ShortReadCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return contract_.ShortReadCount();
}

bool FakeComm::ScriptEmpty() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return arrivals_.empty();
}

std::chrono::steady_clock::time_point FakeComm::Now() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return now_;
}

bool FakeComm::Open() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Counted before the wait, so a test can see that a held Open has begun.
    ++openCount_;
    openReleased_.wait(lock, [this] { return !holdOpen_; });
    open_ = opens_ && plugged_;
    if (open_) contract_.Found();
    return open_;
}

void FakeComm::StallWrites(std::chrono::milliseconds budget) {
    std::lock_guard<std::mutex> lock(mutex_);
    stallWrites_ = true;
    stallBudget_ = budget;
}

void FakeComm::SetStopCheck(VelmarToolSet::StopCheck check) {
    std::lock_guard<std::mutex> lock(mutex_);
    stopCheck_ = std::move(check);
}

std::string FakeComm::WriteFailure() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return writeFailure_;
}

int FakeComm::Write(const void* bytes, unsigned length) {
    std::unique_lock<std::mutex> lock(mutex_);
    writeFailure_.clear();
    if (!open_ || contract_.IsLost()) {
        writeFailure_ = VelmarToolSet::kPortClosedText;
        return 0;
    }
    if (!stallWrites_) {
        // Each call becomes one entry, which lets Writes show the call boundaries that Written
        // joins together.
        writes_.emplace_back(static_cast<const char*>(bytes), length);
        return static_cast<int>(length);
    }
    const auto giveUp = std::chrono::steady_clock::now() + stallBudget_;
    // Copied while the lock is held, because SetStopCheck may replace the member once it is
    // released.
    const VelmarToolSet::StopCheck stop = stopCheck_;
    lock.unlock();  // the check takes the line's lock
    std::string failure = "the receiver is not reading";
    while (std::chrono::steady_clock::now() < giveUp) {
        if (stop && stop()) {
            failure = VelmarToolSet::kWriteStoppedText;
            break;
        }
        // Sleeps for the shorter of one piece and what is left of the budget, so with 3 ms left it
        // asks for at most 3 ms.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            VelmarToolSet::kWritePieceWait, giveUp - std::chrono::steady_clock::now()));
    }
    lock.lock();
    writeFailure_ = failure;
    return 0;
}

// Makes one read attempt with the lock held by the caller and takes bytes from the front arrival
// only, so a single attempt never joins two arrivals.
unsigned FakeComm::Attempt(std::unique_lock<std::mutex>& lock, unsigned char* buffer, unsigned length, bool wait) {
    if (wait && arrivals_.empty() && attemptWait_.count() > 0)
        fed_.wait_for(lock, attemptWait_, [this] { return !arrivals_.empty(); });
    // Checked after the wait, which releases the mutex and so lets another thread close the port
    // meanwhile.
    if (!open_) return 0;
    // Nothing has come: a waiting attempt takes its time on the port's clock.
    if (contract_.IsLost() || arrivals_.empty()) {
        if (wait) now_ += VelmarToolSet::kReadAttemptTime;
        return 0;
    }
    std::string& front = arrivals_.front();
    if (front.empty()) {
        if (wait) {  // a silent attempt is used up by a waiting read only
            now_ += VelmarToolSet::kReadAttemptTime;
            PopArrival();
        }
        return 0;
    }
    // If 5 bytes arrived and there is room for 3, those 3 are taken and the other 2 stay in front
    // for the next attempt.
    const unsigned n = std::min<unsigned>(length, static_cast<unsigned>(front.size()));
    std::memcpy(buffer, front.data(), n);
    front.erase(0, n);
    // A used-up entry must go at once, or its empty string would be taken for a silent attempt.
    if (front.empty()) PopArrival();
    return n;
}

unsigned FakeComm::Read(void* buffer, unsigned length) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The lock is passed on by reference so that Attempt can release it while it waits for a feed.
    return contract_.Read(buffer, length,
                          [&](unsigned char* at, unsigned left) { return Attempt(lock, at, left, true); });
}

unsigned FakeComm::ReadWaiting(void* buffer, unsigned length) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!readWaiting_) return Comm::ReadWaiting(buffer, length);
    auto* bytes = static_cast<unsigned char*>(buffer);
    // With "AB", "CD", a silent entry and "E" queued, a large enough buffer gets "ABCD". These
    // attempts do not wait, so the clock stands still and the silent entry remains for a waiting
    // read.
    unsigned got = 0;
    // Everything that has arrived up to the next silent gap.
    while (got < length && !arrivals_.empty() && !arrivals_.front().empty())
        got += Attempt(lock, bytes + got, length - got, false);
    return contract_.TookWaiting(got);
}

bool FakeComm::IsLinkDead() {
    std::lock_guard<std::mutex> lock(mutex_);
    return contract_.IsLinkDead();
}

void FakeComm::ResetLinkDead() {
    std::lock_guard<std::mutex> lock(mutex_);
    contract_.ResetLinkDead();
}

void FakeComm::Close() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Counted before the delay, so a test can tell that a slow close has started.
    ++closeCount_;
    const std::chrono::milliseconds time = closeTime_;
    lock.unlock();
    if (time.count() > 0) std::this_thread::sleep_for(time);  // the port stays open meanwhile
    lock.lock();
    open_ = false;
}

bool FakeComm::SetBaudRate(int baudRate) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The same rate is a success without reopening, even if the port is closed.
    if (baudRate == baudRate_) return true;
    open_ = false;
    baudRate_ = baudRate;
    contract_.ResetLinkDead();
    // Open locks the same mutex itself and would deadlock if it were still held. The new rate
    // stays set even when that Open fails.
    lock.unlock();
    return Open();
}

}  // namespace sl_test
