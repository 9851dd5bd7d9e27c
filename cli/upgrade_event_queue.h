#pragma once
// The command-line tool's stand-in for the window's event queue: workers post line
// events from their threads (never blocking), the main thread takes them in posting
// order and hands them to the lines' records. Header-only.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "protocol/event_codes.h"

namespace cli {

struct QueuedLineEvent {
    int line;
    int code;
    int value;
};

class UpgradeEventQueue : public std::enable_shared_from_this<UpgradeEventQueue> {
public:
    // The notification callback for the lines. It keeps the queue alive, so a worker
    // that reports late never posts into a destroyed queue.
    VelmarToolSet::NotificationCallback Poster() {
        std::shared_ptr<UpgradeEventQueue> self = shared_from_this();
        return [self](int line, int code, int value) { self->Post({line, code, value}); };
    }

    void Post(QueuedLineEvent event) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            events_.push_back(event);
        }
        posted_.notify_one();
    }

    // The oldest event, waiting up to `timeout` for one. False when none came.
    bool Take(QueuedLineEvent& event, std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!posted_.wait_for(lock, timeout, [this] { return !events_.empty(); })) return false;
        event = events_.front();
        events_.pop_front();
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<QueuedLineEvent> events_;
};

}  // namespace cli
