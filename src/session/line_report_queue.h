#pragma once
// An event queue for a front end without a toolkit (the command-line tool, tests,
// benchmarks): workers post line events and status texts from their threads (never
// blocking), one thread takes them in posting order. Header-only.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "protocol/event_codes.h"

namespace VelmarToolSet {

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
    NotificationCallback EventPoster() {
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

    // Hands the reports that come within `time` to `deliver`, in order, on this thread.
    void DeliverFor(std::chrono::milliseconds time, const std::function<void(const LineReport&)>& deliver) {
        const auto end = std::chrono::steady_clock::now() + time;
        LineReport report;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (!Take(report, std::max(left, std::chrono::milliseconds(0)))) return;
            deliver(report);
        }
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

}  // namespace VelmarToolSet
