#pragma once
// Records the events that lines report through their notification callback, from any
// thread, and lets a test wait for one (with a generous time-out as a hang guard only).
// Header-only.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "protocol/event_codes.h"

namespace sl_test {

struct LineEvent {
    int line;
    int code;
    int value;
    bool operator==(const LineEvent& o) const { return line == o.line && code == o.code && value == o.value; }
};

class LineEventLog {
public:
    VelmarToolSet::NotificationCallback Callback() {
        return [this](int line, int code, int value) {
            std::lock_guard<std::mutex> lock(mutex_);
            events_.push_back({line, code, value});
            changed_.notify_all();
        };
    }

    std::vector<LineEvent> Events() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }

    // The codes alone, in order.
    std::vector<int> Codes() const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<int> codes;
        for (const auto& e : events_) codes.push_back(e.code);
        return codes;
    }

    int CountOf(int code) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<int>(std::count_if(events_.begin(), events_.end(), [code](auto& e) { return e.code == code; }));
    }

    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.clear();
    }

    // Waits until `code` has been reported at least `times` times in all.
    bool WaitFor(int code, int times = 1, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] {
            return std::count_if(events_.begin(), events_.end(), [code](auto& e) { return e.code == code; }) >= times;
        });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<LineEvent> events_;
};

// Polls `done` until it holds; false after `timeout` (a hang guard, not a timing check).
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace sl_test
