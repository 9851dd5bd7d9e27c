#pragma once
// What one read-back worker fills: its own buffer, record and state flag. Held by
// shared pointer so its address stays fixed and it lives as long as the worker needs
// it, whatever the window does with its lists meanwhile.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "upgrade_data/rs232_header.h"

namespace VelmarToolSet {

constexpr size_t kReadBufferSize = 2097152;

enum class ReadKind : int { Programs = 0, FactoryDefault = 1 };

// Values of ReadBackJob::state.
enum : uint8_t { kReadBackReading = 0, kReadBackCancelAsked = 1, kReadBackCancelled = 2 };

struct ReadBackJob {
    ReadKind kind = ReadKind::Programs;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(kReadBufferSize);
    Rs232Header record{false};
    // kReadBackReading, kReadBackCancelAsked (by the owner) or kReadBackCancelled (by the
    // worker once it honoured the request). Each side only moves it forward.
    std::atomic<uint8_t> state{kReadBackReading};
    // Status texts for the line's status cell, handed over in order with the events
    // (called on the worker thread; must not block).
    std::function<void(int lineIndex, const std::string& status)> onStatus;

    // Asks a worker that still reads to stop at its next block. Any thread.
    void RequestCancel() {
        uint8_t reading = kReadBackReading;
        state.compare_exchange_strong(reading, kReadBackCancelAsked);
    }

    // True once no worker uses the job any more: its worker ended, or the line never
    // started one for it (it was busy). Any thread.
    bool Finished() const {
        std::lock_guard<std::mutex> lock(finishMutex_);
        return finished_;
    }

    // Waits up to `timeout` for Finished(); returns it.
    bool WaitFinished(std::chrono::milliseconds timeout) const {
        std::unique_lock<std::mutex> lock(finishMutex_);
        return finishedChanged_.wait_for(lock, timeout, [this] { return finished_; });
    }

    // The worker's last act on the job (or the line's, when it starts no worker for it).
    void MarkFinished() {
        {
            std::lock_guard<std::mutex> lock(finishMutex_);
            finished_ = true;
        }
        finishedChanged_.notify_all();
    }

private:
    mutable std::mutex finishMutex_;
    mutable std::condition_variable finishedChanged_;
    bool finished_ = false;
};

}  // namespace VelmarToolSet
