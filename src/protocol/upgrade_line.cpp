#include "protocol/upgrade_line.h"

#include "protocol/read_back_job.h"

#include "protocol/console_log.h"
#include "protocol/line_manager.h"
#include "protocol/protocol_worker.h"
#include "protocol/read_back_worker.h"
#include "serial/comm.h"

namespace VelmarToolSet {

namespace {
using Guard = std::lock_guard<std::recursive_mutex>;

void JoinUnlessSelf(std::thread& thread) {
    if (!thread.joinable()) return;
    // The worker itself let go of the last reference and is returning now; a thread
    // cannot join itself.
    if (thread.get_id() == std::this_thread::get_id())
        thread.detach();
    else
        thread.join();
}
}  // namespace

std::recursive_mutex& ManagerMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

// Touching the shared lock here makes it outlive every line (statics die in reverse).
UpgradeLine::UpgradeLine(int lineIndex) : lineIndex_(lineIndex) { ManagerMutex(); }

UpgradeLine::~UpgradeLine() {
    std::vector<std::thread> threads;
    {
        Guard lock(ManagerMutex());
        destroying_ = true;  // an ending read-back starts no worker any more
        if (!NoProtocolWorker()) pendingCommand_ = CmdClose;
        threads.swap(finishedWorkers_);
        if (worker_.joinable()) threads.push_back(std::move(worker_));
    }
    for (std::thread& thread : threads) JoinUnlessSelf(thread);
}

// --- operations of the line interface ------------------------------------------

bool UpgradeLine::Start(NotificationCallback callback, UpgradeList list, bool autoRestart) {
    if (!StartUnreaped(std::move(callback), std::move(list), autoRestart)) return false;
    ReapFinishedWorkers();
    return true;
}

bool UpgradeLine::StartUnreaped(NotificationCallback callback, UpgradeList list, bool autoRestart) {
    if (list.Buffers.empty()) return false;
    Guard lock(ManagerMutex());
    EnsureWorker(std::move(callback));
    listCopy_ = std::move(list.Buffers);
    running_ = true;
    autoRestart_ = autoRestart;
    currentIndex_ = 0;
    queuedBuffer_ = listCopy_[0];
    pendingCommand_ = CmdBufferQueued;
    return true;
}

bool UpgradeLine::StartSingle(NotificationCallback callback, UpgradeBufPtr buffer) {
    {
        Guard lock(ManagerMutex());
        EnsureWorker(std::move(callback));
        queuedBuffer_ = std::move(buffer);
        pendingCommand_ = CmdBufferQueued;
    }
    ReapFinishedWorkers();
    return true;
}

bool UpgradeLine::Connect(NotificationCallback callback) {
    {
        Guard lock(ManagerMutex());
        EnsureWorker(std::move(callback));
    }
    ReapFinishedWorkers();
    return true;
}

void UpgradeLine::QueueBuffer(UpgradeBufPtr buffer) {
    Guard lock(ManagerMutex());
    queuedBuffer_ = std::move(buffer);
    pendingCommand_ = CmdBufferQueued;
}

void UpgradeLine::Stop() {
    Guard lock(ManagerMutex());
    if (NoProtocolWorker() && !running_) return;
    pendingCommand_ = CmdStop;
    running_ = false;
    autoRestart_ = false;
}

void UpgradeLine::Close() {
    Guard lock(ManagerMutex());
    if (NoProtocolWorker()) return;
    pendingCommand_ = CmdClose;
    running_ = false;
    autoRestart_ = false;
}

bool UpgradeLine::IsRunning() { return running_; }

void UpgradeLine::SetAutoRestart(bool flag) {
    if (IsRunning()) autoRestart_ = flag;
}

void UpgradeLine::SetBaudRate(int baudRate) {
    Guard lock(ManagerMutex());
    baudRate_ = baudRate;
    if (!NoProtocolWorker()) pendingCommand_ = CmdBaudRateChanged;
}

// --- session and read-back -------------------------------------------------------

bool UpgradeLine::NextBuffer() {
    ++currentIndex_;
    if (currentIndex_ >= 0 && currentIndex_ < static_cast<int>(listCopy_.size())) {
        Guard lock(ManagerMutex());
        queuedBuffer_ = listCopy_[static_cast<size_t>(currentIndex_)];
        pendingCommand_ = CmdBufferQueued;
        return true;
    }
    // Stays past the end, so that further calls keep answering false.
    currentIndex_ = static_cast<int>(listCopy_.size());
    running_ = false;
    return false;
}

UpgradeBufPtr UpgradeLine::CurrentBuffer() {
    if (currentIndex_ < 0 || currentIndex_ >= static_cast<int>(listCopy_.size())) return nullptr;
    return listCopy_[static_cast<size_t>(currentIndex_)];
}

bool UpgradeLine::StartRead(NotificationCallback callback, std::shared_ptr<ReadBackJob> job) {
    {
        Guard lock(ManagerMutex());
        // A busy line ignores the request: no worker will ever use the job.
        if (!NoProtocolWorker()) {
            if (job) job->MarkFinished();
            return true;
        }
        callback_ = std::move(callback);
        parkedPort_ = TheLineManager().CreateComm(lineIndex_);
        const int index = lineIndex_;
        if (!CreateWorker([index, job] { ReadBackWorkerEntry(index, job); }, WorkerStep::ReadBackCreated) && job)
            job->MarkFinished();
    }
    ReapFinishedWorkers();
    return true;
}

bool UpgradeLine::EnsureWorker(NotificationCallback callback) {
    // Stored even while a worker runs: that worker keeps its own copy, and one that
    // FinishWorker starts for this start reports through this callback.
    callback_ = std::move(callback);
    if (!NoProtocolWorker()) return true;  // the running worker keeps its callback and its port
    // During a read-back the port waits for the protocol worker that FinishWorker starts.
    parkedPort_ = TheLineManager().CreateComm(lineIndex_);
    CreateWorker([this] { ProtocolWorkerEntry(*this); }, WorkerStep::ProtocolWorkerCreated);
    return true;
}

bool UpgradeLine::CreateWorker(std::function<void()> body, WorkerStep step) {
    if (workerState_ != WorkerState::Idle) return false;
    // The last thread has made its final call on the line and is returning (it may be
    // the caller). Joining it here would hold every line's lock meanwhile.
    if (worker_.joinable()) finishedWorkers_.push_back(std::move(worker_));
    worker_ = std::thread(std::move(body));
    MoveWorkerState(step);
    return true;
}

void UpgradeLine::MoveWorkerState(WorkerStep step) {
    switch (step) {
    case WorkerStep::ProtocolWorkerCreated: workerState_ = WorkerState::Starting; return;
    case WorkerStep::ReadBackCreated: workerState_ = WorkerState::ReadingBack; return;
    // Also from Idle: a test may drive a protocol worker on its own thread.
    case WorkerStep::WorkerRuns: workerState_ = WorkerState::Running; return;
    // A command taken by someone else than the running worker ends nothing.
    case WorkerStep::WorkerEnding:
        if (workerState_ == WorkerState::Running) workerState_ = WorkerState::Finishing;
        return;
    case WorkerStep::WorkerEnded: workerState_ = WorkerState::Idle; return;
    }
}

void UpgradeLine::ReapFinishedWorkers() {
    std::vector<std::thread> finished;
    {
        Guard lock(ManagerMutex());
        finished.swap(finishedWorkers_);
    }
    for (std::thread& thread : finished) JoinUnlessSelf(thread);
}

void UpgradeLine::JoinWorker() {
    std::vector<std::thread> threads;
    {
        Guard lock(ManagerMutex());
        threads.swap(finishedWorkers_);
        if (worker_.joinable()) threads.push_back(std::move(worker_));
    }
    for (std::thread& thread : threads) JoinUnlessSelf(thread);
}

// --- worker accessors --------------------------------------------------------------

bool UpgradeLine::IsIdle() {
    Guard lock(ManagerMutex());
    return NoProtocolWorker();
}

int UpgradeLine::CurrentBaudRate() {
    Guard lock(ManagerMutex());
    return baudRate_;
}

void UpgradeLine::SetIdle(bool idle) {
    Guard lock(ManagerMutex());
    MoveWorkerState(idle ? WorkerStep::WorkerEnded : WorkerStep::WorkerRuns);
}

void UpgradeLine::FinishWorker() {
    Guard lock(ManagerMutex());
    SetIdle(true);
    if (destroying_ || pendingCommand_ != CmdBufferQueued || !queuedBuffer_) return;
    // A start during a read-back parked its port; one during this worker's end did not.
    if (!parkedPort_) parkedPort_ = TheLineManager().CreateComm(lineIndex_);
    CreateWorker([this] { ProtocolWorkerEntry(*this); }, WorkerStep::ProtocolWorkerCreated);
}

int UpgradeLine::TakeCommand() {
    Guard lock(ManagerMutex());
    const int command = pendingCommand_;
    pendingCommand_ = CmdNone;
    if (command == CmdStop || command == CmdClose) MoveWorkerState(WorkerStep::WorkerEnding);
    return command;
}

UpgradeBufPtr UpgradeLine::TakeBuffer() {
    Guard lock(ManagerMutex());
    return std::move(queuedBuffer_);
}

std::shared_ptr<Comm> UpgradeLine::TakePort() {
    Guard lock(ManagerMutex());
    return std::move(parkedPort_);
}

NotificationCallback UpgradeLine::Callback() {
    Guard lock(ManagerMutex());
    return callback_;
}

void UpgradeLine::AppendConsoleChar(char c) {
    Guard lock(ManagerMutex());
    consoleText_.push_back(c);
}

void UpgradeLine::AppendConsoleText(const char* text, size_t count) {
    Guard lock(ManagerMutex());
    // Text nobody has taken yet is bounded like the log it goes to (a receiver that
    // prints without a line feed and never pauses).
    VelmarToolSet::AppendConsoleText(consoleText_, std::string(text, count));
}

bool UpgradeLine::IsConsoleTextEmpty() {
    Guard lock(ManagerMutex());
    return consoleText_.empty();
}

std::string UpgradeLine::TakeConsoleText() {
    Guard lock(ManagerMutex());
    std::string text;
    text.swap(consoleText_);
    return text;
}

bool UpgradeLine::StopRequested() {
    Guard lock(ManagerMutex());
    return pendingCommand_ == CmdStop || pendingCommand_ == CmdClose || workerState_ == WorkerState::Finishing ||
           destroying_;
}

void UpgradeLine::SetFailureReason(const std::string& reason) {
    Guard lock(ManagerMutex());
    failureReason_ = reason;
}

std::string UpgradeLine::FailureReason() {
    Guard lock(ManagerMutex());
    return failureReason_;
}

void UpgradeLine::SetPortLostReason(const std::string& reason) {
    Guard lock(ManagerMutex());
    portLostReason_ = reason;
}

std::string UpgradeLine::PortLostReason() {
    Guard lock(ManagerMutex());
    return portLostReason_;
}

void UpgradeLine::SetPortWarning(const std::string& warning) {
    Guard lock(ManagerMutex());
    portWarning_ = warning;
}

std::string UpgradeLine::PortWarning() {
    Guard lock(ManagerMutex());
    return portWarning_;
}

void UpgradeLine::SetOpenFailure(const std::string& failure) {
    Guard lock(ManagerMutex());
    openFailure_ = failure;
}

std::string UpgradeLine::OpenFailure() {
    Guard lock(ManagerMutex());
    return openFailure_;
}

}  // namespace VelmarToolSet
