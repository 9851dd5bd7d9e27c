#pragma once
// A serial port that plays a receiver from fuzz input. The input is a list of arrivals,
// each a length byte and that many bytes; a length of 0 is a read attempt that finds
// nothing. A read attempt takes at most one arrival, as a real one takes what has come.
// When the input runs out the cable is "pulled" (IsPortLost), or, with AtEnd::Silence,
// the line just stays silent. The port keeps its own time: a read attempt that finds
// nothing takes one attempt's time (100 ms) on Now(), so a worker that measures its
// time-outs on Now() sees them pass at once and never waits on the real clock. Writes are
// kept.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "serial/comm.h"

namespace sl_fuzz {

class FuzzComm : public VelmarToolSet::Comm {
public:
    enum class AtEnd { Lost, Silence };
    using Clock = std::chrono::steady_clock;

    FuzzComm(const uint8_t* data, size_t size, AtEnd atEnd = AtEnd::Lost) : atEnd_(atEnd) {
        size_t at = 0;
        while (at < size) {
            const size_t length = std::min<size_t>(data[at], size - at - 1);
            arrivals_.emplace_back(reinterpret_cast<const char*>(data + at + 1), length);
            stream_ += arrivals_.back();
            at += 1 + length;
        }
    }

    // Every byte the receiver sends, in order.
    const std::string& Stream() const { return stream_; }

    // The port's time: how long its read attempts have waited so far.
    Clock::time_point Now() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return now_;
    }

    std::vector<std::string> Writes() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return writes_;
    }

    bool Open() override {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = !arrivals_.empty();
        return open_;
    }
    int Write(const void* bytes, unsigned length) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!open_) return 0;
        writes_.emplace_back(static_cast<const char*>(bytes), length);
        return static_cast<int>(length);
    }
    unsigned Read(void* buffer, unsigned length) override {
        std::lock_guard<std::mutex> lock(mutex_);
        unsigned got = 0;
        for (int attempt = 0; attempt < 3 && got < length; ++attempt)
            got += Attempt(static_cast<uint8_t*>(buffer) + got, length - got, true);
        shortReads_ = got == length ? 0 : shortReads_ + 1;
        return got;
    }
    unsigned ReadWaiting(void* buffer, unsigned length) override {
        std::lock_guard<std::mutex> lock(mutex_);
        unsigned got = 0;
        while (got < length && !arrivals_.empty() && !arrivals_.front().empty())
            got += Attempt(static_cast<uint8_t*>(buffer) + got, length - got, false);
        if (got > 0) shortReads_ = 0;
        return got;
    }
    bool IsLinkDead() override {
        std::lock_guard<std::mutex> lock(mutex_);
        return shortReads_ > 20;
    }
    void ResetLinkDead() override {
        std::lock_guard<std::mutex> lock(mutex_);
        shortReads_ = 0;
    }
    void Close() override {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = false;
    }
    bool SetBaudRate(int) override { return true; }
    bool IsPortLost() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return atEnd_ == AtEnd::Lost && arrivals_.empty();
    }
    std::string LostReason() const override { return IsPortLost() ? "end of input" : ""; }

private:
    unsigned Attempt(uint8_t* buffer, unsigned length, bool silentCounts) {
        if (!open_) return 0;
        if (arrivals_.empty() || arrivals_.front().empty()) {
            // Nothing has come: a waiting read takes its time, and an announced silence is over.
            if (silentCounts) {
                now_ += kAttemptTime;
                if (!arrivals_.empty()) arrivals_.pop_front();
            }
            return 0;
        }
        std::string& front = arrivals_.front();
        const unsigned n = std::min<unsigned>(length, static_cast<unsigned>(front.size()));
        std::memcpy(buffer, front.data(), n);
        front.erase(0, n);
        if (front.empty()) arrivals_.pop_front();
        return n;
    }

    static constexpr auto kAttemptTime = std::chrono::milliseconds(100);

    mutable std::mutex mutex_;
    AtEnd atEnd_;
    Clock::time_point now_{};
    std::deque<std::string> arrivals_;
    std::string stream_;
    std::vector<std::string> writes_;
    bool open_ = false;
    int shortReads_ = 0;
};

}  // namespace sl_fuzz
