#pragma once
// The command-line tool's stand-in for the window's event queue: workers post line
// events and status texts from their threads (never blocking), the main thread takes
// them in posting order. Header-only.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "protocol/event_codes.h"

namespace cli {

struct LineReport {
    int line = 0;
    int code = 0;  // 0 for a status text
    int value = 0;
    std::string status;
};

class LineReportQueue : public std::enable_shared_from_this<LineReportQueue> {
public:
    // The callbacks for the lines keep the queue alive, so a worker that reports late
    // never posts into a destroyed queue.
    VelmarToolSet::NotificationCallback EventPoster() {
        std::shared_ptr<LineReportQueue> self = shared_from_this();
        return [self](int line, int code, int value) { self->Post({line, code, value, {}}); };
    }
    std::function<void(int, const std::string&)> StatusPoster() {
        std::shared_ptr<LineReportQueue> self = shared_from_this();
        return [self](int line, const std::string& text) { self->Post({line, 0, 0, text}); };
    }

    // The oldest report, waiting up to `timeout` for one. False when none came.
    bool Take(LineReport& report, std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!posted_.wait_for(lock, timeout, [this] { return !reports_.empty(); })) return false;
        report = std::move(reports_.front());
        reports_.pop_front();
        return true;
    }

private:
    void Post(LineReport report) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            reports_.push_back(std::move(report));
        }
        posted_.notify_one();
    }

    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<LineReport> reports_;
};

}  // namespace cli
