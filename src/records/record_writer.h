#pragma once
// Writes records on a thread of its own, so that no line and no window ever waits on the
// disk: Add only queues. The file is opened on that thread, one unit is written per
// transaction, and a unit leaves the queue only once it is in the file.
//
// A file that is busy (another program holds its lock) or full keeps the units queued,
// in memory and up to a limit (the oldest are kept; newer ones go to the journal beside
// the file), and is tried again with growing pauses. Units the file has not taken when the run ends go to the journal beside it
// (records/record_journal.h), which the writer merges in when it first opens the file.
// A file that can never work (not a records database, a newer schema, no right
// to write) turns records off for the rest of the run. What the operator should know
// goes through `onNews` (RecordsNews says what and makes the text), called on the
// writer's own thread: a window must post it to its GUI thread.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "records/records_news.h"
#include "records/unit_record.h"

namespace records {

class RecordStore;

struct RecordWriterLimits {
    size_t queuedUnits = 10000;                    // units kept while the file cannot take them
    std::chrono::milliseconds firstRetry{100};     // the pause after the first failure, doubled after each
    std::chrono::milliseconds longestRetry{5000};  // ... up to this
    std::chrono::milliseconds finalFlush{3000};    // how long the destructor keeps trying
};

class RecordWriter {
public:
    using NewsReport = std::function<void(const RecordsNews& news)>;

    // `afterWrite` is called on the writer's thread after each unit went into the file.
    RecordWriter(std::string path, NewsReport onNews, RecordWriterLimits limits = {},
                 std::function<void()> afterWrite = {});
    // Writes what is still queued, trying for at most limits.finalFlush (plus one
    // statement's wait on a busy file), then keeps what could not be written in the
    // journal, reports where it waits and ends the thread.
    ~RecordWriter();
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    // Any thread; never blocks on the disk.
    void Add(UnitRecord record);

    // Waits until every record added before the call is written or dropped, however long
    // the file stays busy (tests and benches; a run ends through the destructor).
    void Flush();

private:
    enum class Attempt { Written, Retry, Off };
    using Clock = std::chrono::steady_clock;

    void Run();
    // Opens the file if needed (merging the journal the first time), then writes the
    // record (none: only opens).
    Attempt Write(const UnitRecord* record, std::string& reason);
    void MergeJournalOnce();
    // Tells what the merge had to say, if anything; the caller holds `lock`.
    void TellMerge(std::unique_lock<std::mutex>& lock);
    // At the end: the queue goes to the journal; the caller holds `lock`.
    void KeepInJournal(std::unique_lock<std::mutex>& lock);
    // The units the full queue did not take go to the journal; the caller holds `lock`.
    void KeepOverflowInJournal(std::unique_lock<std::mutex>& lock);
    // After a write: the queue moves on, or keeps the record and waits, or records are off.
    void Settle(std::unique_lock<std::mutex>& lock, Attempt attempt, UnitRecord record, const std::string& reason);
    void TurnOff(std::unique_lock<std::mutex>& lock, const std::string& reason);
    // Calls onNews_ without the lock; the caller holds `lock`.
    void Tell(std::unique_lock<std::mutex>& lock, const RecordsNews& news);
    // Nothing queued, being written or still to tell.
    bool Idle() const;

    const std::string path_;
    const NewsReport onNews_;
    const std::function<void()> afterWrite_;
    const RecordWriterLimits limits_;
    std::unique_ptr<RecordStore> store_;  // writer thread only; null until opened
    bool journalMerged_ = false;          // writer thread only: tried once, told
    std::optional<RecordsNews> mergeNews_;  // writer thread only: to tell once the lock is held
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<UnitRecord> queue_;  // oldest first
    bool busy_ = false;             // the thread holds a record taken from the queue
    bool started_ = false;          // the file was first opened, or its failure told
    bool telling_ = false;          // onNews_ runs
    bool stop_ = false;
    bool off_ = false;              // reported; records are dropped
    // While the file does not take units: since when (told once), the pause before the
    // next try, what failed, and what the end of the wait has to tell.
    bool waiting_ = false;
    Clock::time_point retryAt_{};
    std::chrono::milliseconds retryPause_{0};
    std::string reason_;
    size_t writtenAfterWaiting_ = 0;
    std::deque<UnitRecord> overflow_;  // units the full queue did not take, for the journal
    bool queueFull_ = false;        // the queue was full while waiting (told once)
    size_t kept_ = 0;               // units of the full queue's time kept in the journal
    size_t dropped_ = 0;            // units that neither the queue nor the journal took
    bool queueFullUntold_ = false;
    std::thread thread_;            // last: starts once the members above exist
};

}  // namespace records
