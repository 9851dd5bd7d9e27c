#include "keyconv/key_tools_job.h"

#include <exception>
#include <utility>

namespace VelmarToolSet {

KeyToolsJob::KeyToolsJob(std::string workingFolder, std::chrono::milliseconds timeLimit)
    : workingFolder_(std::move(workingFolder)), worker_([this, timeLimit] { Run(timeLimit); }) {}

KeyToolsJob::~KeyToolsJob() {
    stop_.store(true);
    if (worker_.joinable()) worker_.join();
}

std::string KeyToolsJob::Finish() {
    if (worker_.joinable()) worker_.join();
    return failure_;
}

void KeyToolsJob::Run(std::chrono::milliseconds timeLimit) {
    // Nothing may escape a thread's function: it would end the program.
    try {
        RunKeyTools(workingFolder_, timeLimit, &stop_);
    } catch (const std::exception& error) {
        failure_ = error.what();
    } catch (...) {
        failure_ = "the key tools failed";
    }
    done_.store(true, std::memory_order_release);
}

}  // namespace VelmarToolSet
