#pragma once
// Sends the units of the station's records file to the line's records server, on a
// thread of its own and over its own connection to the file, so that no upgrade ever
// waits on the network. The file stays the record of truth: a unit is marked uploaded
// only once the server has it, and the server keeps a unit sent twice once (by its unit
// id), so a crash between the two loses nothing and doubles nothing.
//
// A unit the server refuses for what it holds is marked refused in the file with the
// server's reason and counted apart: it never holds up the others (the batch is split until
// only the refused units stay out). A server the file's uploaded marks do not refer to (a
// database made anew) gets every unit again.
//
// A server that is away, slow or refusing is tried again after 1 s, doubling up to 60 s;
// a new record wakes the thread at once, to count what waits, but does not cut the pause
// short. The operator hears of it once (and again only after the server came back and
// failed anew), never once per unit.
//
// The program's end waits for the server at most limits.finalUpload (1.5 s) after the last
// unit: a call still waiting then (a frozen server, a locked table) is given up on, and
// its units stay in the file for the next run or a sync.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "records/record_store.h"
#include "records/records_news.h"
#include "records/server_link.h"

namespace records {

struct UploaderLimits {
    size_t batch = kUploadBatch;
    std::chrono::milliseconds firstRetry{1000};
    std::chrono::milliseconds longestRetry{60000};
    // How long Finish goes on while the server takes units: with the stop before it, a run
    // still ends within 2 s of its end or its stop signal.
    std::chrono::milliseconds finalUpload{1500};
};

struct BatchOutcome {
    size_t uploaded = 0;
    size_t refused = 0;
    // Whether any unit left the queue.
    bool Any() const { return uploaded + refused > 0; }
};

// Sends up to `batch` waiting units of `store` to `link` and marks them uploaded; a unit
// the server refuses for what it holds is marked refused instead. Throws ServerError (not
// for a refusal) or RecordStoreError.
BatchOutcome UploadBatch(RecordStore& store, ServerLink& link, size_t batch);

// Says once, as news, that the server's database cannot hold every text (not UTF8).
std::optional<RecordsNews> EncodingNews(const ServerLink& link);

class RecordUploader {
public:
    using NewsReport = std::function<void(const RecordsNews& news)>;
    using WaitingReport = std::function<void(const ServerBacklog& backlog)>;

    // `onNews` is called on the uploader's thread; `onWaiting` (the count changed) there
    // too, or on the thread that calls Wake while a call to the server is under way (the
    // calls one at a time, the last one with the latest count).
    RecordUploader(std::string path, std::string address, NewsReport onNews, WaitingReport onWaiting = {},
                   UploaderLimits limits = {});
    // Ends the thread without a final upload (see Finish).
    ~RecordUploader();
    RecordUploader(const RecordUploader&) = delete;
    RecordUploader& operator=(const RecordUploader&) = delete;

    // A unit was written to the file. Any thread; never blocks on the server.
    void Wake();

    // Units in the file the server does not have, as last counted.
    ServerBacklog Backlog() const;

    // Uploads what waits while the server takes it, for at most limits.finalUpload (not at
    // all while the server is away), then ends the thread: a call under way then is given
    // up on. Returns what still waits.
    ServerBacklog Finish();

private:
    using Clock = std::chrono::steady_clock;

    void Run();
    // Counts what waits (opening the file if need be); the last count when the file cannot tell.
    ServerBacklog Count();
    struct Sent {
        std::string failure;  // "" when the batch went
        bool lasting = false;  // the server can never be used
        bool server = false;   // the server failed, not the file (the record writer tells of the file)
    };
    Sent Send();
    void Connect();
    void Publish(std::unique_lock<std::mutex>& lock, const ServerBacklog& backlog);
    // Calls onWaiting with the count as it is now.
    void Announce();
    void Tell(std::unique_lock<std::mutex>& lock, const RecordsNews& news);

    const std::string path_;
    const std::string address_;
    const NewsReport onNews_;
    const WaitingReport onWaiting_;
    const UploaderLimits limits_;
    std::unique_ptr<RecordStore> store_;  // uploader thread only
    std::unique_ptr<ServerLink> link_;    // uploader thread only
    bool encodingChecked_ = false;        // uploader thread only
    std::optional<RecordsNews> encodingNews_;  // uploader thread only: to tell, once
    ServerCutoff cutoff_;                 // the link's calls end by then
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool woken_ = false;
    bool sending_ = false;  // a call to the server is under way: Wake counts the new unit itself
    std::mutex announcing_;
    bool stop_ = false;
    bool finishing_ = false;
    Clock::time_point finishBy_{};
    bool away_ = false;  // told; the server has not taken a unit since
    bool off_ = false;   // the server can never be used
    Clock::time_point retryAt_{};
    std::chrono::milliseconds pause_{0};
    ServerBacklog backlog_;
    bool counted_ = false;
    std::thread thread_;  // last: starts once the members above exist
};

}  // namespace records
