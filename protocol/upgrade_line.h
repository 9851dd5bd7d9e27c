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
#include "upgrade_data/upgrade_list.h"

namespace VelmarToolSet {

class Comm;
class Observer;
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
    bool IsIdle();
    int CurrentBaudRate();
    // Also forgets the worker handle. A worker closes its port before its final
    // SetIdle(true) and only returns after it. Never joins or closes anything.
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
    // Why the port was last lost (set by the worker before it reports EvPortLost; kept
    // after the port came back, so a late reader still finds it).
    void SetPortLostReason(const std::string& reason);
    std::string PortLostReason();

    // Joins the worker threads this line has recorded so far (used on shutdown and by
    // tests; the window polls IsIdle instead). Call it without holding the lock, after the
    // worker was told to end (Close or Stop), or it waits for the worker's own end. A
    // protocol worker that a read-back starts as it ends (FinishWorker) is not waited for.
    void JoinWorker();

private:
    bool EnsureWorker(NotificationCallback callback);  // lock held
    // Starts `body` as the line's worker thread unless a handle is recorded or the last
    // thread has not yet marked the line idle for good. The last thread goes to the
    // finished ones, never joined here: the lock is shared by every line, and the thread
    // may be the caller itself (FinishWorker). True when it started one.
    bool CreateWorker(std::function<void()> body);     // lock held
    // Joins the finished threads; takes the lock only to take them over.
    void ReapFinishedWorkers();

    int lineIndex_;
    std::thread worker_;
    std::vector<std::thread> finishedWorkers_;  // ended or ending; joined outside the lock
    bool workerRecorded_ = false;
    NotificationCallback callback_;
    UpgradeBufPtr queuedBuffer_;
    int pendingCommand_ = CmdNone;
    std::shared_ptr<Comm> parkedPort_;
    std::string consoleText_;
    std::string portLostReason_;
    int completedUpgrades_ = 0;
    int baudRate_ = 115200;
    bool running_ = false;
    int currentIndex_ = -1;
    std::vector<UpgradeBufPtr> listCopy_;
    bool autoRestart_ = false;
    bool idle_ = true;
    // A thread was created and has not yet made its final SetIdle(true). Keeps a second
    // thread off the line even when Stop or Close forgot the handle of a read-back that
    // is still running.
    bool threadActive_ = false;
    bool destroying_ = false;  // the destructor runs: no worker is started any more
};

// GUI-side record of a line: its observers and its console log (the newest 1 MiB).
class UpgradeLineInfo {
public:
    explicit UpgradeLineInfo(int lineIndex) : lineIndex_(lineIndex) {}

    std::vector<Observer*> Observers;
    std::string ConsoleLog;

    // Code 6 first takes the line's console text into the log and broadcasts it; every
    // code then reaches OnLineEvent of each observer in order.
    void Notify(int code, int value);
    void BroadcastText(int lineIndex, const std::string& text);
    int LineIndex() const { return lineIndex_; }

private:
    int lineIndex_;
};

}  // namespace VelmarToolSet
