/*
 * Sends the units waiting in the records file to the records server, batch by batch, on one
 * background thread. Run loops on that thread: Count asks the file how many units wait, Publish
 * passes on a changed number, and Send uploads one batch through UploadBatch. Other threads only
 * set flags under mutex_ and signal wake_, which Run reads at the top of its loop and while it
 * sleeps. The store and the link are used by that thread alone, so they need no lock. Callbacks
 * run with mutex_ released, so they may call Waiting or Wake.
 */
#include "records/record_uploader.h"

#include <algorithm>
#include <new>
#include <utility>

#include "records/file_access.h"
#include "records/record_store.h"

namespace records {

size_t UploadBatch(RecordStore& store, ServerLink& link, size_t batch) {
    const std::vector<UnitRecord> units = store.TakeWaiting(batch);
    if (units.empty()) return 0;
    // Uploading comes before marking: the other way round, a failed upload would leave units
    // marked that the server never got.
    link.Upload(units);
    std::vector<std::int64_t> ids;
    ids.reserve(units.size());
    for (const UnitRecord& unit : units) ids.push_back(unit.id);
    // Should this fail, the units go up again later and the server keeps each once.
    store.MarkUploaded(ids);
    return units.size();
}

RecordUploader::RecordUploader(std::string path, std::string address, NewsReport onNews, WaitingReport onWaiting,
                               UploaderLimits limits)
    : path_(std::move(path)),
      address_(std::move(address)),
      onNews_(std::move(onNews)),
      onWaiting_(std::move(onWaiting)),
      limits_(limits),
      thread_([this] { Run(); }) {}

RecordUploader::~RecordUploader() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock, so Run cannot test its wait condition, miss the flag and then sleep
        // through the signal.
        stop_ = true;
    }
    cutoff_.CutAt(Clock::now());
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void RecordUploader::Wake() {
    bool counted = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Stays set until a wait of Run's ends, so a Wake during an upload makes the next wait
        // return at once.
        woken_ = true;
        // The uploader's thread may wait on the server for seconds: the count shown stays true.
        if (sending_ && counted_) {
            ++waiting_;
            counted = true;
        }
    }
    wake_.notify_all();
    // Called after the lock is gone, because Announce takes mutex_ again through Waiting.
    if (counted) Announce();
}

size_t RecordUploader::Waiting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_;
}

// Gives the thread up to limits_.finalUpload to send the rest, joins it and returns how many units
// are left. It must not be called from a callback on the uploader's own thread, which would then
// join itself.
size_t RecordUploader::Finish() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        finishing_ = true;
        finishBy_ = Clock::now() + limits_.finalUpload;
        cutoff_.CutAt(finishBy_);
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    return Waiting();
}

void RecordUploader::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        lock.unlock();
        const size_t waiting = Count();
        lock.lock();
        Publish(lock, waiting);
        // Once finishing, an away or refused server ends the run at once, even with time left.
        const bool pastFinish = finishing_ && (away_ || off_ || Clock::now() >= finishBy_);
        if (stop_ || pastFinish || (finishing_ && waiting == 0)) return;
        const bool paused = off_ || Clock::now() < retryAt_;
        if (waiting == 0 || paused) {
            if (finishing_) return;  // the server is away: what waits stays for the next run or a sync
            const auto wakeUp = [this] { return stop_ || finishing_ || woken_; };
            // With nothing to send or the server off, only a signal ends the wait. Otherwise it
            // ends at retryAt_; a Wake before then recounts but does not shorten the pause.
            if (waiting == 0 || off_)
                wake_.wait(lock, wakeUp);
            else
                wake_.wait_until(lock, retryAt_, wakeUp);
            woken_ = false;
            continue;
        }
        sending_ = true;
        lock.unlock();
        const Sent sent = Send();
        lock.lock();
        sending_ = false;
        if (sent.failure.empty()) {
            pause_ = std::chrono::milliseconds(0);
            if (away_) {
                away_ = false;
                Tell(lock, {RecordsNews::Kind::ServerBack, link_ ? link_->Name() : address_, 0, 0});
            }
            continue;
        }
        if (sent.lasting) {
            off_ = true;
            Tell(lock, {RecordsNews::Kind::ServerOff, sent.failure, 0, 0});
            continue;
        }
        // Doubles up to the limit: with a first retry of 1 s and a longest of 5 s the pauses are
        // 1, 2, 4, 5, 5. A success sets it back to zero.
        pause_ = pause_.count() == 0 ? limits_.firstRetry : std::min(pause_ * 2, limits_.longestRetry);
        retryAt_ = Clock::now() + pause_;
        // File trouble also pauses but is not told as server news; away_ keeps one outage to one
        // message.
        if (sent.server && !away_) {
            away_ = true;
            Tell(lock, {RecordsNews::Kind::ServerAway, sent.failure, 0, 0});
        }
    }
}

size_t RecordUploader::Count() {
    try {
        if (!store_) {
            // The record writer makes the file; until then nothing waits.
            if (!FileExists(path_)) return 0;
            store_ = std::make_unique<RecordStore>(path_, RecordStore::Access::ReadWrite);
        }
        return store_->CountWaiting();
    } catch (const RecordStoreError&) {
        store_.reset();  // the record writer tells what is wrong with the file
    } catch (const std::bad_alloc&) {
        store_.reset();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // The file could not be read, so the last known count stands; a 0 would let Run finish as if
    // all were sent.
    return waiting_;
}

RecordUploader::Sent RecordUploader::Send() {
    try {
        if (!store_) store_ = std::make_unique<RecordStore>(path_, RecordStore::Access::ReadWrite);
        if (!link_) link_ = ConnectToServer(address_, &cutoff_);
        UploadBatch(*store_, *link_, limits_.batch);
        return {};
    } catch (const ServerError& e) {
        link_.reset();  // connected anew next time: the server may have restarted
        return {e.what(), e.Lasting(), true};
    } catch (const RecordStoreError& e) {
        store_.reset();
        return {e.what(), false, false};
    } catch (const std::bad_alloc&) {
        link_.reset();
        store_.reset();
        return {path_ + ": out of memory", false, false};
    }
}

void RecordUploader::Publish(std::unique_lock<std::mutex>& lock, size_t waiting) {
    // The first count goes out even when it is 0.
    if (counted_ && waiting == waiting_) return;
    counted_ = true;
    waiting_ = waiting;
    lock.unlock();
    Announce();
    lock.lock();
}

void RecordUploader::Announce() {
    if (!onWaiting_) return;
    const std::lock_guard<std::mutex> announcing(announcing_);
    // The count is read inside announcing_, so of two threads announcing, the later call never
    // shows an older number.
    onWaiting_(Waiting());
}

void RecordUploader::Tell(std::unique_lock<std::mutex>& lock, const RecordsNews& news) {
    if (!onNews_) return;
    lock.unlock();
    onNews_(news);
    lock.lock();
}

}  // namespace records
