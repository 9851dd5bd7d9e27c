#pragma once
// Writes records on a thread of its own, so that no line and no window ever waits on the
// disk: Add only queues. The file is opened on that thread. When the file cannot be
// opened or written, the writer reports it once through `onError` (called on its own
// thread: a window must post it to its GUI thread) and from then on drops records.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "records/unit_record.h"

namespace records {

class RecordWriter {
public:
    using ErrorReport = std::function<void(const std::string& message)>;

    RecordWriter(std::string path, ErrorReport onError);
    // Writes what is still queued, then ends the thread.
    ~RecordWriter();
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    // Any thread; never blocks on the disk.
    void Add(UnitRecord record);

    // Waits until every record added before the call is written or dropped.
    void Flush();

private:
    void Run();

    const std::string path_;
    const ErrorReport onError_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<UnitRecord> queue_;
    bool busy_ = false;    // the thread holds records taken from the queue
    bool stop_ = false;
    bool failed_ = false;  // reported; records are dropped
    std::thread thread_;   // last: starts once the members above exist
};

}  // namespace records
