#pragma once
// One serial port's line: the GUI thread records what it wants (a pending command, a
// queued image, a parked port) and starts a worker thread when none runs; the worker
// reports through the notification callback.
#include <memory>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "protocol/event_codes.h"
#include "serial/baud_rates.h"
#include "upgrade_data/upgrade_list.h"

namespace VelmarToolSet {

class Comm;
struct ReadBackJob;

// The one re-entrant lock shared by every line; held only briefly around line fields,
// never during serial input or output.
std::recursive_mutex& ManagerMutex();

enum LineCommand : int {
    CmdNone = 0,
    CmdBufferQueued = 1,
    CmdDebugRequest = 2,
    CmdStop = 3,
    CmdClose = 4,
    CmdBaudRateChanged = 5,
};

class UpgradeLineBase {
public:
    virtual ~UpgradeLineBase() = default;
    virtual bool Start(NotificationCallback callback, UpgradeList list, bool autoRestart) = 0;
    virtual bool StartSingle(NotificationCallback callback, UpgradeBufPtr buffer) = 0;
    virtual bool Connect(NotificationCallback callback) = 0;
    virtual void QueueBuffer(UpgradeBufPtr buffer) = 0;
    virtual void Stop() = 0;
    virtual void Close() = 0;
    virtual bool IsRunning() = 0;
    virtual void SetAutoRestart(bool flag) = 0;
    virtual void SetBaudRate(int baudRate) = 0;
};

class UpgradeLine : public UpgradeLineBase {
public:
    explicit UpgradeLine(int lineIndex);
    ~UpgradeLine() override;  // tells a busy worker to close, then joins it

    bool Start(NotificationCallback callback, UpgradeList list, bool autoRestart) override;
    bool StartSingle(NotificationCallback callback, UpgradeBufPtr buffer) override;
    bool Connect(NotificationCallback callback) override;
    void QueueBuffer(UpgradeBufPtr buffer) override;
    void Stop() override;
    void Close() override;
    bool IsRunning() override;
    void SetAutoRestart(bool flag) override;
    void SetBaudRate(int baudRate) override;

    // Start without joining the line's finished threads, for a caller that holds the lock
    // across many lines' starts and reaps them afterwards (ReapFinishedWorkers).
    bool StartUnreaped(NotificationCallback callback, UpgradeList list, bool autoRestart);
    // Joins the finished threads; takes the lock only to take them over. Call it without
    // holding the lock.
    void ReapFinishedWorkers();

    // Queues the next image of the session's list; past its end clears running and
    // answers false (again on every further call).
    bool NextBuffer();
    // The session's image being offered; empty before a start and past the list's end.
    UpgradeBufPtr CurrentBuffer();
    // Starts the read-back worker on an idle line; true in every case.
    bool StartRead(NotificationCallback callback, std::shared_ptr<ReadBackJob> job);

    int LineIndex() const { return lineIndex_; }
    int CompletedUpgrades() const { return completedUpgrades_; }
    void SetCompletedUpgrades(int count) { completedUpgrades_ = count; }
    bool AutoRestart() const { return autoRestart_; }

    // Worker accessors, each under the lock.
    // No protocol worker is busy on the line (a read-back may run).
    bool IsIdle();
    int CurrentBaudRate();
    // false: the protocol worker runs (its first step); true: a worker's last step, after
    // it closed its port. Never joins or closes anything.
    void SetIdle(bool idle);
    // A worker's last call on its line, made after it closed its port: SetIdle(true), and
    // a start that came in meanwhile (command 1 with an image queued, left while a
    // read-back ran or while this worker was ending) gets its protocol worker now; it
    // would otherwise wait for an operation that may never come. Called on the ending
    // worker's own thread, which is joined later by another thread.
    void FinishWorker();
    int TakeCommand();
    UpgradeBufPtr TakeBuffer();
    std::shared_ptr<Comm> TakePort();
    NotificationCallback Callback();
    void AppendConsoleChar(char c);
    void AppendConsoleText(const char* text, size_t count);
    bool IsConsoleTextEmpty();
    std::string TakeConsoleText();
    // A stop or close waits for the protocol worker, or the worker is ending on one (or
    // the line goes away): its waits on the port give up. Any thread.
    bool StopRequested();
    // Why the last upgrade failure on this side happened (a reply that did not get out);
    // "" when the receiver reported the failure. Set by the worker before it reports
    // EvUpgradeFailure.
    void SetFailureReason(const std::string& reason);
    std::string FailureReason();
    // Why the port was last lost (set by the worker before it reports EvPortLost; kept
    // after the port came back, so a late reader still finds it).
    void SetPortLostReason(const std::string& reason);
    std::string PortLostReason();
    // What the port's last opening could not set up for full speed (Comm::PortWarning;
    // set by the worker before it reports EvConnected); "" when nothing.
    void SetPortWarning(const std::string& warning);
    std::string PortWarning();
    // The port's own words when it last did not open (Comm::LastError; set by the worker
    // before it reports EvCannotOpen); "" when nothing.
    void SetOpenFailure(const std::string& failure);
    std::string OpenFailure();

    // Joins the worker threads this line has recorded so far (used on shutdown and by
    // tests; the window polls IsIdle instead). Call it without holding the lock, after the
    // worker was told to end (Close or Stop), or it waits for the worker's own end. A
    // protocol worker that a read-back starts as it ends (FinishWorker) is not waited for.
    void JoinWorker();

private:
    // Who works on the line. Changed only by MoveWorkerState, under the lock.
    enum class WorkerState {
        // No worker thread: the next start creates one.
        Idle,
        // A protocol worker thread was created and has not yet said it runs. Already busy,
        // so that a Close or Stop that comes before the new thread runs is not lost.
        Starting,
        // The protocol worker runs its loop. Starts leave a command for it and create no
        // thread.
        Running,
        // The protocol worker took a stop or close and is ending: it closes its port, then
        // makes its last call on the line (FinishWorker). A start now leaves its command for
        // the protocol worker that FinishWorker creates.
        Finishing,
        // The read-back worker runs. The line still reads as idle (Close, Stop and a new
        // baud rate leave it alone; the job is cancelled through its own flag), but no
        // second thread is created: a start parks a port and leaves its command, which the
        // read-back's end (FinishWorker) hands to a new protocol worker.
        ReadingBack,
    };
    // What moves the line from one worker state to another.
    enum class WorkerStep {
        ProtocolWorkerCreated,
        ReadBackCreated,
        WorkerRuns,    // SetIdle(false): the protocol worker's first step
        WorkerEnding,  // the running protocol worker took a stop or close command
        WorkerEnded,   // SetIdle(true): a worker's last step
    };
    void MoveWorkerState(WorkerStep step);  // lock held
    // True while no protocol worker is busy on the line (IsIdle).
    bool NoProtocolWorker() const {
        return workerState_ == WorkerState::Idle || workerState_ == WorkerState::ReadingBack;
    }

    bool EnsureWorker(NotificationCallback callback);  // lock held
    // Starts `body` as the line's worker thread when no worker thread is on the line (the
    // state is Idle) and moves the state by `step`. The last thread goes to the finished
    // ones, never joined here: the lock is shared by every line, and the thread may be the
    // caller itself (FinishWorker). True when it started one.
    bool CreateWorker(std::function<void()> body, WorkerStep step);  // lock held

    int lineIndex_;
    std::thread worker_;
    std::vector<std::thread> finishedWorkers_;  // ended or ending; joined outside the lock
    WorkerState workerState_ = WorkerState::Idle;
    NotificationCallback callback_;
    UpgradeBufPtr queuedBuffer_;
    int pendingCommand_ = CmdNone;
    std::shared_ptr<Comm> parkedPort_;
    std::string consoleText_;
    std::string portLostReason_;
    std::string portWarning_;
    std::string openFailure_;
    std::string failureReason_;
    int completedUpgrades_ = 0;
    int baudRate_ = kDefaultBaudRate;
    bool running_ = false;
    int currentIndex_ = -1;
    std::vector<UpgradeBufPtr> listCopy_;
    bool autoRestart_ = false;
    bool destroying_ = false;  // the destructor runs: no worker is started any more
};

}  // namespace VelmarToolSet
