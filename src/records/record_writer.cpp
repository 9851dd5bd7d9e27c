/*
 * Takes finished units from callers into memory and writes them to the records database on one
 * thread, so that Add never waits for the disk. Run takes the oldest unit, Write stores it with
 * the mutex released, and Settle then finishes it, puts it back for a later try or ends the
 * writing for good. Units beyond the queue's limit, and those left when the time at shutdown is
 * up, go to a journal file, which is merged into the database once it opens. The database handle
 * belongs to the writer's thread alone; the queues and flags shared with callers are guarded by
 * mutex_.
 */
#include "records/record_writer.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <utility>
#include <vector>

#include "records/journal_file.h"
#include "records/record_journal.h"
#include "records/record_store.h"

namespace records {

// The thread may enter Run before the constructor returns, and members are initialized in the
// order of their declaration, so thread_ has to be declared after everything Run uses.
RecordWriter::RecordWriter(std::string path, NewsReport onNews, RecordWriterLimits limits,
                           std::function<void()> afterWrite)
    : path_(std::move(path)),
      onNews_(std::move(onNews)),
      afterWrite_(std::move(afterWrite)),
      limits_(limits),
      thread_([this] { Run(); }) {}

// What is queued is not discarded: join waits while Run writes on for up to limits_.finalFlush and
// puts the rest in the journal.
RecordWriter::~RecordWriter() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void RecordWriter::Add(UnitRecord record) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (off_) return;
        // The unit being written counts: it goes back to the queue if the write fails.
        if (queue_.size() + (busy_ ? 1 : 0) >= limits_.queuedUnits) {
            // Kept on the disk instead: the writer's thread puts it in the journal.
            overflow_.push_back(std::move(record));
            // Stays set until the backlog is dealt with, so a long overflow is told once, not per
            // unit.
            if (!queueFull_) queueFull_ = queueFullUntold_ = true;
        } else {
            queue_.push_back(std::move(record));
        }
    }
    wake_.notify_one();
}

// Waits as long as the file stays busy. Calling it from onNews or afterWrite would hang, as both
// run on the thread it waits for.
void RecordWriter::Flush() {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return Idle(); });
}

// Needs mutex_ held. An empty queue is not enough: news still owed counts as work, and before
// started_ the first open may yet bring some.
bool RecordWriter::Idle() const {
    return started_ && queue_.empty() && overflow_.empty() && !busy_ && !telling_ && !waiting_ && dropped_ == 0 &&
           kept_ == 0 && !queueFullUntold_;
}

void RecordWriter::Run() {
    // Opened at once, so that a file that can never work is told before the first unit.
    std::string reason;
    // A Retry here is not told: the first unit tries again, and Settle reports it if that fails
    // too.
    const Attempt opened = Write(nullptr, reason);
    std::unique_lock<std::mutex> lock(mutex_);
    if (opened == Attempt::Off) TurnOff(lock, reason);
    TellMerge(lock);
    started_ = true;
    bool stopping = false;
    Clock::time_point giveUpAt{};
    for (;;) {
        if (stop_ && !stopping) {
            stopping = true;
            giveUpAt = Clock::now() + limits_.finalFlush;
            retryAt_ = Clock::now();  // one more try at once: the file may be free by now
        }
        if (queueFullUntold_) {
            queueFullUntold_ = false;
            Tell(lock, {RecordsNews::Kind::QueueFull, "", limits_.queuedUnits, 0, JournalPathOf(path_)});
            continue;
        }
        // Comes before the retry pause, so overflow reaches the disk even while the database is
        // busy.
        if (!overflow_.empty()) {
            KeepOverflowInJournal(lock);
            continue;
        }
        if (queue_.empty()) {
            if (waiting_ || dropped_ > 0 || kept_ > 0) {
                RecordsNews written{RecordsNews::Kind::Written, "", writtenAfterWaiting_, dropped_};
                written.kept = kept_;
                if (kept_ > 0) written.place = JournalPathOf(path_);
                // Reset before Tell, which releases the mutex: an Add during the callback may set
                // queueFull_ anew, and that must not be wiped.
                waiting_ = queueFull_ = false;
                writtenAfterWaiting_ = dropped_ = kept_ = 0;
                Tell(lock, written);
                continue;
            }
            idle_.notify_all();
            if (stop_) return;
            wake_.wait(lock, [this] { return stop_ || !queue_.empty() || !overflow_.empty() || queueFullUntold_; });
            continue;
        }
        const Clock::time_point now = Clock::now();
        // Checked between units, also when writes succeed, so a long queue cannot hold up the end.
        // The emptied queue then lets the loop return.
        if (stopping && now >= giveUpAt) {
            KeepInJournal(lock);
            continue;
        }
        if (now < retryAt_) {
            // New units in the queue do not cut the pause short. Without the test of stopping,
            // stop_ would keep the condition true and the loop would spin until retryAt_.
            wake_.wait_until(lock, stopping ? std::min(retryAt_, giveUpAt) : retryAt_,
                             [&] { return (stop_ && !stopping) || queueFullUntold_ || !overflow_.empty(); });
            continue;
        }
        UnitRecord record = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        lock.unlock();
        const Attempt attempt = Write(&record, reason);
        lock.lock();
        busy_ = false;
        Settle(lock, attempt, std::move(record), reason);
        TellMerge(lock);
    }
}

// The batch counts as a whole: if appending 3 units fails, dropped_ grows by 3, and the next
// Written news carries it.
void RecordWriter::KeepOverflowInJournal(std::unique_lock<std::mutex>& lock) {
    std::vector<UnitRecord> units(std::make_move_iterator(overflow_.begin()), std::make_move_iterator(overflow_.end()));
    overflow_.clear();
    busy_ = true;
    lock.unlock();
    bool kept = true;
    try {
        AppendToJournal(path_, units);
    } catch (const std::exception&) {  // the journal's error; the count tells of the loss
        kept = false;
    }
    lock.lock();
    busy_ = false;
    (kept ? kept_ : dropped_) += units.size();
}

// With 5 units queued and 2 dropped before, success tells Journaled with 5 and 2; failure tells
// Unrecorded with 7.
void RecordWriter::KeepInJournal(std::unique_lock<std::mutex>& lock) {
    std::vector<UnitRecord> units(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
    queue_.clear();
    const size_t dropped = dropped_;
    const std::string reason = reason_;
    busy_ = true;
    lock.unlock();
    RecordsNews news{RecordsNews::Kind::Journaled, reason, units.size(), dropped, JournalPathOf(path_)};
    try {
        AppendToJournal(path_, units);
    } catch (const std::exception& e) {  // the journal's error, naming it; or no memory
        news = {RecordsNews::Kind::Unrecorded, reason + "; nor kept in the journal: " + e.what(), units.size() + dropped,
                0, ""};
    }
    lock.lock();
    busy_ = false;
    waiting_ = queueFull_ = false;
    writtenAfterWaiting_ = dropped_ = kept_ = 0;
    Tell(lock, news);
}

// A RecordStoreError is not caught here but reaches Write, leaving journalMerged_ false, so the
// next try merges again. The news is only stored, because the mutex is not held here.
void RecordWriter::MergeJournalOnce() {
    if (journalMerged_) return;
    const std::string journal = JournalPathOf(path_);
    try {
        const JournalMerge merge = MergeJournal(*store_);
        journalMerged_ = true;
        if (merge.units > 0 || merge.setAside > 0)
            mergeNews_ = RecordsNews{RecordsNews::Kind::Merged, SetAsidePathOf(path_), merge.units, merge.setAside,
                                     journal};
        if (merge.units > 0 && afterWrite_) afterWrite_();
    } catch (const JournalError& e) {
        // Told once; the journal stays for the next program that opens the file.
        journalMerged_ = true;
        mergeNews_ = RecordsNews{RecordsNews::Kind::JournalStuck, e.what(), 0, 0, journal};
    } catch (const std::bad_alloc&) {
        journalMerged_ = true;
        mergeNews_ = RecordsNews{RecordsNews::Kind::JournalStuck, journal + ": too large to read", 0, 0, journal};
    }
}

void RecordWriter::TellMerge(std::unique_lock<std::mutex>& lock) {
    if (!mergeNews_) return;
    const RecordsNews news = *mergeNews_;
    mergeNews_.reset();
    Tell(lock, news);
}

// Runs without mutex_, on the writer's thread only. A null record just opens the file and merges
// the journal.
RecordWriter::Attempt RecordWriter::Write(const UnitRecord* record, std::string& reason) {
    try {
        if (!store_) store_ = std::make_unique<RecordStore>(path_, RecordStore::Access::ReadWrite);
        MergeJournalOnce();
        if (record) {
            store_->Add(*record);
            if (afterWrite_) afterWrite_();
        }
        return Attempt::Written;
    } catch (const RecordStoreError& e) {
        reason = e.what();
        store_.reset();  // opened again for the next try: the file may have been replaced meanwhile
        return e.Transient() ? Attempt::Retry : Attempt::Off;
    } catch (const std::bad_alloc&) {
        reason = path_ + ": out of memory";
        store_.reset();
        return Attempt::Retry;
    }
}

void RecordWriter::Settle(std::unique_lock<std::mutex>& lock, Attempt attempt, UnitRecord record,
                          const std::string& reason) {
    switch (attempt) {
    case Attempt::Written:
        if (waiting_) ++writtenAfterWaiting_;
        // waiting_ stays set until the queue is empty, so a failure in between brings no second
        // Waiting news.
        retryPause_ = std::chrono::milliseconds(0);
        return;
    case Attempt::Retry:
        queue_.push_front(std::move(record));  // the oldest stays first
        reason_ = reason;
        // With firstRetry 1 s and longestRetry 5 s, the pauses run 1, 2, 4, 5, 5 s.
        retryPause_ = retryPause_.count() == 0 ? limits_.firstRetry : std::min(retryPause_ * 2, limits_.longestRetry);
        retryAt_ = Clock::now() + retryPause_;
        if (!waiting_) {
            waiting_ = true;
            Tell(lock, {RecordsNews::Kind::Waiting, reason, 0, 0});
        }
        return;
    case Attempt::Off: TurnOff(lock, reason); return;
    }
}

void RecordWriter::TurnOff(std::unique_lock<std::mutex>& lock, const std::string& reason) {
    // Never set back. It is set before Tell so that an Add during the callback is turned away.
    off_ = true;
    queue_.clear();
    overflow_.clear();
    waiting_ = queueFullUntold_ = queueFull_ = false;
    writtenAfterWaiting_ = dropped_ = kept_ = 0;
    Tell(lock, {RecordsNews::Kind::Off, reason, 0, 0});
}

// The mutex is released so that the callback may call Add. Callers must take the shared state as
// changed afterwards; telling_ keeps Flush waiting until the news is delivered.
void RecordWriter::Tell(std::unique_lock<std::mutex>& lock, const RecordsNews& news) {
    if (!onNews_) return;
    telling_ = true;
    lock.unlock();
    onNews_(news);
    lock.lock();
    telling_ = false;
}

}  // namespace records
