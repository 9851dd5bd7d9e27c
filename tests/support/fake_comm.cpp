/*
 * Simulates a serial port in memory: the test queues arrivals from its own thread while the code
 * under test opens, reads and writes. One mutex guards all state, and it is released wherever a
 * call waits, so the test can still feed, unplug or inspect the port. Both read calls take their
 * bytes through Attempt, which consumes the queue from the front. A port counts as lost while its
 * lost reason is not empty, and only a successful Open clears that.
 */
#include "support/fake_comm.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace sl_test {

// Empty input is dropped here because an empty entry in the queue means a silent attempt; those
// come from FeedSilence.
void FakeComm::Feed(const std::string& bytes) {
    if (bytes.empty()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    arrivals_.push_back(bytes);
    fed_.notify_all();
}

void FakeComm::FeedSilence(int attempts) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int i = 0; i < attempts; ++i) arrivals_.emplace_back();
    fed_.notify_all();
}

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

// Only an open port gets a lost reason; one that was closed simply fails its next Open. Bytes not
// yet read are thrown away, as is any scripted silence.
void FakeComm::Unplug(const std::string& reason) {
    std::lock_guard<std::mutex> lock(mutex_);
    plugged_ = false;
    if (open_) lostReason_ = reason;
    arrivals_.clear();
    fed_.notify_all();
}

void FakeComm::Replug() {
    std::lock_guard<std::mutex> lock(mutex_);
    plugged_ = true;
}

bool FakeComm::IsPortLost() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return !lostReason_.empty();
}

std::string FakeComm::LostReason() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lostReason_;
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
    return shortReads_;
}

bool FakeComm::ScriptEmpty() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return arrivals_.empty();
}

bool FakeComm::Open() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++openCount_;
    // The wait releases the mutex, so the test can see the raised count and change the outcome
    // meanwhile. The result is worked out after the hold ends, so an Unplug during it makes this
    // Open fail.
    openReleased_.wait(lock, [this] { return !holdOpen_; });
    open_ = opens_ && plugged_;
    if (open_) lostReason_.clear();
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
    if (!open_ || !lostReason_.empty()) {
        writeFailure_ = "the port is closed";
        return 0;
    }
    // Without a stall the whole block is taken at once and kept as one entry, so Writes shows how
    // the caller split its output.
    if (!stallWrites_) {
        writes_.emplace_back(static_cast<const char*>(bytes), length);
        return static_cast<int>(length);
    }
    const auto giveUp = std::chrono::steady_clock::now() + stallBudget_;
    // Copied under the lock, so the loop can call it unlocked even if SetStopCheck replaces it
    // meanwhile.
    const VelmarToolSet::StopCheck stop = stopCheck_;
    lock.unlock();  // the check takes the line's lock
    std::string failure = "the receiver is not reading";
    while (std::chrono::steady_clock::now() < giveUp) {
        if (stop && stop()) {
            failure = "stopped";
            break;
        }
        // The last nap is cut to the time left: a budget of 250 ms sleeps about 100, 100 and 50
        // ms.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            std::chrono::milliseconds(100), giveUp - std::chrono::steady_clock::now()));
    }
    lock.lock();
    writeFailure_ = failure;
    return 0;
}

unsigned FakeComm::Attempt(std::unique_lock<std::mutex>& lock, unsigned char* buffer, unsigned length, bool wait) {
    // Waiting lets go of the mutex, so Feed can get in. The port's state is tested afterwards
    // because it may have changed during the wait.
    if (wait && arrivals_.empty() && attemptWait_.count() > 0)
        fed_.wait_for(lock, attemptWait_, [this] { return !arrivals_.empty(); });
    if (!open_ || !lostReason_.empty() || arrivals_.empty()) return 0;
    std::string& front = arrivals_.front();
    if (front.empty()) {
        if (wait) arrivals_.pop_front();  // a silent attempt is used up by a waiting read only
        return 0;
    }
    const unsigned n = std::min<unsigned>(length, static_cast<unsigned>(front.size()));
    std::memcpy(buffer, front.data(), n);
    front.erase(0, n);
    // A used-up arrival must leave the queue, or its empty string would count as a silent attempt.
    // With "abcdef" and a length of 4, "abcd" is returned and "ef" stays for the next attempt.
    if (front.empty()) arrivals_.pop_front();
    return n;
}

// Each attempt asks only for what is still missing. With "ab", one silence and "cd" queued, a read
// of 4 gets 2, 0 and 2 bytes and is complete, which resets the short-read count; a second silence
// before "cd" would make it short with 2 bytes.
unsigned FakeComm::Read(void* buffer, unsigned length) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto* bytes = static_cast<unsigned char*>(buffer);
    unsigned got = 0;
    for (int attempt = 0; attempt < 3 && got < length; ++attempt)
        got += Attempt(lock, bytes + got, length - got, true);
    shortReads_ = got == length ? 0 : shortReads_ + 1;
    return got;
}

// Never waits and leaves a silent gap in the queue for Read to use up. Finding nothing does not
// raise the short-read count, while any byte found resets it.
unsigned FakeComm::ReadWaiting(void* buffer, unsigned length) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!readWaiting_) return Comm::ReadWaiting(buffer, length);
    auto* bytes = static_cast<unsigned char*>(buffer);
    unsigned got = 0;
    // Everything that has arrived up to the next silent gap.
    while (got < length && !arrivals_.empty() && !arrivals_.front().empty())
        got += Attempt(lock, bytes + got, length - got, false);
    if (got > 0) shortReads_ = 0;
    return got;
}

bool FakeComm::IsLinkDead() {
    std::lock_guard<std::mutex> lock(mutex_);
    return shortReads_ > 20;
}

void FakeComm::ResetLinkDead() {
    std::lock_guard<std::mutex> lock(mutex_);
    shortReads_ = 0;
}

// The count rises before the delay, so a test can tell that a close has begun while IsOpen is
// still true. A lost reason survives the close.
void FakeComm::Close() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++closeCount_;
    const std::chrono::milliseconds time = closeTime_;
    lock.unlock();
    if (time.count() > 0) std::this_thread::sleep_for(time);  // the port stays open meanwhile
    lock.lock();
    open_ = false;
}

// The current rate returns true at once, even on a closed port. A new rate reopens the port, which
// adds to OpenCount but not to CloseCount.
bool FakeComm::SetBaudRate(int baudRate) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (baudRate == baudRate_) return true;
    open_ = false;
    baudRate_ = baudRate;
    shortReads_ = 0;
    // Open locks the same mutex, which is not recursive, so it must be free here.
    lock.unlock();
    return Open();
}

}  // namespace sl_test
