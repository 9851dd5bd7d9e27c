/*
 * Queues records from any thread and writes them to the store on one thread of its own. Add puts a
 * record in queue_, Run swaps the whole queue out as a batch and writes it with mutex_ released,
 * and Flush sleeps on idle_ until the queue is empty and busy_ is false. The first error is
 * reported once; after it Add drops what it is given.
 */
#include "records/record_writer.h"

#include <memory>
#include <utility>

#include "records/record_store.h"

namespace records {

RecordWriter::RecordWriter(std::string path, ErrorReport onError)
    : path_(std::move(path)), onError_(std::move(onError)), thread_([this] { Run(); }) {}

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
        if (failed_) return;
        queue_.push_back(std::move(record));
    }
    wake_.notify_one();
}

void RecordWriter::Flush() {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

void RecordWriter::Run() {
    std::unique_ptr<RecordStore> store;
    std::string error;
    try {
        store = std::make_unique<RecordStore>(path_, RecordStore::Access::ReadWrite);
    } catch (const std::exception& e) {
        error = e.what();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (!error.empty() && !failed_) {
            failed_ = true;
            queue_.clear();
            busy_ = true;  // a Flush returns once the report is out
            lock.unlock();
            if (onError_) onError_(error);
            lock.lock();
            busy_ = false;
        }
        if (queue_.empty()) {
            idle_.notify_all();
            // Looked at only when the queue is empty, so records added before the destructor are
            // still taken.
            if (stop_) return;
            wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            continue;
        }
        std::deque<UnitRecord> batch;
        batch.swap(queue_);
        busy_ = true;
        lock.unlock();
        for (const UnitRecord& record : batch) {
            try {
                store->Add(record);
            } catch (const std::exception& e) {
                error = e.what();
                // The rest of this batch is dropped; the loop's next turn reports the error and
                // clears the queue.
                break;
            }
        }
        lock.lock();
        busy_ = false;
    }
}

}  // namespace records
