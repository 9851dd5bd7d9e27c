#include "records/record_uploader.h"

#include <algorithm>
#include <new>
#include <utility>

#include "platform/file_access.h"
#include "records/record_store.h"

namespace records {

namespace {

// Sends the units; when the server refuses them for what they hold, each half on its own,
// down to the single units it refuses, which are marked so.
void SendOrSplit(RecordStore& store, ServerLink& link, const std::vector<UnitRecord>& units, BatchOutcome& outcome) {
    try {
        link.Upload(units);
    } catch (const ServerRefusal& refusal) {
        if (units.size() == 1) {
            store.MarkRefused(units[0].id, refusal.Reason());
            ++outcome.refused;
            return;
        }
        const auto middle = units.begin() + static_cast<std::ptrdiff_t>(units.size() / 2);
        SendOrSplit(store, link, std::vector<UnitRecord>(units.begin(), middle), outcome);
        SendOrSplit(store, link, std::vector<UnitRecord>(middle, units.end()), outcome);
        return;
    }
    std::vector<std::int64_t> ids;
    ids.reserve(units.size());
    for (const UnitRecord& unit : units) ids.push_back(unit.id);
    // Should this fail, the units go up again later and the server keeps each once.
    store.MarkUploaded(ids);
    outcome.uploaded += units.size();
}

}  // namespace

BatchOutcome UploadBatch(RecordStore& store, ServerLink& link, size_t batch) {
    BatchOutcome outcome;
    const std::vector<UnitRecord> units = store.TakeWaiting(batch);
    if (!units.empty()) SendOrSplit(store, link, units, outcome);
    return outcome;
}

std::optional<RecordsNews> EncodingNews(const ServerLink& link) {
    if (link.Encoding() == "UTF8") return std::nullopt;
    return RecordsNews{RecordsNews::Kind::ServerNotUtf8, link.Name() + ": the database's encoding is " +
                                                             (link.Encoding().empty() ? "unknown" : link.Encoding()) +
                                                             ", not UTF8",
                       0, 0};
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
        woken_ = true;
        // The uploader's thread may wait on the server for seconds: the count shown stays true.
        if (sending_ && counted_) {
            ++backlog_.waiting;
            counted = true;
        }
    }
    wake_.notify_all();
    if (counted) Announce();
}

ServerBacklog RecordUploader::Backlog() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return backlog_;
}

ServerBacklog RecordUploader::Finish() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        finishing_ = true;
        finishBy_ = Clock::now() + limits_.finalUpload;
        cutoff_.CutAt(finishBy_);
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    return Backlog();
}

void RecordUploader::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    int recounts = 0;
    for (;;) {
        woken_ = false;  // a unit written from here on wakes the thread or is counted
        lock.unlock();
        const ServerBacklog backlog = Count();
        const size_t waiting = backlog.waiting;
        lock.lock();
        Publish(lock, backlog);
        const bool pastFinish = finishing_ && (away_ || off_ || Clock::now() >= finishBy_);
        if (stop_ || pastFinish || (finishing_ && waiting == 0)) return;
        const bool paused = off_ || Clock::now() < retryAt_;
        if (waiting == 0 || paused) {
            if (finishing_) return;  // the server is away: what waits stays for the next run or a sync
            const auto wakeUp = [this] { return stop_ || finishing_ || woken_; };
            if (waiting == 0 || off_)
                wake_.wait(lock, wakeUp);
            else
                wake_.wait_until(lock, retryAt_, wakeUp);
            woken_ = false;
            continue;
        }
        // A unit written while the file was counted may be missing from the count, and a
        // send may hold this thread for seconds: count again first (a few times at most,
        // so a busy line still gets its units sent).
        if (woken_ && recounts < 3) {
            ++recounts;
            continue;
        }
        recounts = 0;
        sending_ = true;
        lock.unlock();
        const Sent sent = Send();
        lock.lock();
        sending_ = false;
        if (encodingNews_) {
            const RecordsNews news = *encodingNews_;
            encodingNews_.reset();
            Tell(lock, news);
        }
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
        pause_ = pause_.count() == 0 ? limits_.firstRetry : std::min(pause_ * 2, limits_.longestRetry);
        retryAt_ = Clock::now() + pause_;
        if (sent.server && !away_) {
            away_ = true;
            Tell(lock, {RecordsNews::Kind::ServerAway, sent.failure, 0, 0});
        }
    }
}

ServerBacklog RecordUploader::Count() {
    try {
        if (!store_) {
            // The record writer makes the file; until then nothing waits.
            if (!platform::FileExists(path_)) return {};
            store_ = std::make_unique<RecordStore>(path_, RecordStore::Access::ReadWrite);
        }
        return store_->Backlog();
    } catch (const RecordStoreError&) {
        store_.reset();  // the record writer tells what is wrong with the file
    } catch (const std::bad_alloc&) {
        store_.reset();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    return backlog_;
}

RecordUploader::Sent RecordUploader::Send() {
    try {
        if (!store_) store_ = std::make_unique<RecordStore>(path_, RecordStore::Access::ReadWrite);
        if (!link_) Connect();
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

// A new connection: the file's marks may refer to another server (or this one before it
// was made anew), and its encoding may not hold every text.
void RecordUploader::Connect() {
    std::unique_ptr<ServerLink> link = ConnectToServer(address_, &cutoff_);
    store_->AdoptServer(link->Identity());
    if (!encodingChecked_) {
        encodingChecked_ = true;
        encodingNews_ = EncodingNews(*link);
    }
    link_ = std::move(link);
}

void RecordUploader::Publish(std::unique_lock<std::mutex>& lock, const ServerBacklog& backlog) {
    if (counted_ && backlog.waiting == backlog_.waiting && backlog.refused == backlog_.refused) return;
    counted_ = true;
    backlog_ = backlog;
    lock.unlock();
    Announce();
    lock.lock();
}

void RecordUploader::Announce() {
    if (!onWaiting_) return;
    const std::lock_guard<std::mutex> announcing(announcing_);
    onWaiting_(Backlog());
}

void RecordUploader::Tell(std::unique_lock<std::mutex>& lock, const RecordsNews& news) {
    if (!onNews_) return;
    lock.unlock();
    onNews_(news);
    lock.lock();
}

}  // namespace records
