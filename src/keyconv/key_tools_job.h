#pragma once
// The key tools (RunKeyTools) on a thread of their own, so that a window stays
// responsive while they work. One thread owns the job: it starts it, polls IsDone and
// calls Finish; the worker touches nothing but the job's own fields.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "keyconv/key_conversion.h"

namespace VelmarToolSet {

class KeyToolsJob {
public:
    // Starts RunKeyTools(workingFolder, timeLimit) at once.
    KeyToolsJob(std::string workingFolder, std::chrono::milliseconds timeLimit = kKeyToolTimeLimit);
    // Kills a tool still running (SIGKILL) and waits for the worker; returns quickly.
    ~KeyToolsJob();
    KeyToolsJob(const KeyToolsJob&) = delete;
    KeyToolsJob& operator=(const KeyToolsJob&) = delete;

    const std::string& WorkingFolder() const { return workingFolder_; }
    // True once the worker has finished; Finish then does not block.
    bool IsDone() const { return done_.load(std::memory_order_acquire); }
    // Waits for the worker; "" when both tools left their outputs, else why not (the
    // KeyToolFailure text).
    std::string Finish();

private:
    void Run(std::chrono::milliseconds timeLimit);

    const std::string workingFolder_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> done_{false};
    std::string failure_;  // written by the worker before done_, read after the join
    std::thread worker_;   // last: the fields above exist before it starts
};

}  // namespace VelmarToolSet
