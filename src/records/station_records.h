#pragma once
// A station's production records for one run, as both programs keep them: each unit is
// stamped with the station's name, written to the station's file (RecordWriter) and, when
// a records server is set, sent on to it from there (RecordUploader). What either has to
// tell the operator goes through one news report; how many units wait for the server
// through one count.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "records/record_uploader.h"
#include "records/record_writer.h"

namespace records {

struct StationSetup {
    std::string path;     // the records file
    std::string station;  // stamped on every unit
    std::string server;   // the records server's address; "" keeps the records in the file only
};

class StationRecords {
public:
    using NewsReport = std::function<void(const RecordsNews& news)>;
    using WaitingReport = RecordUploader::WaitingReport;

    // Both reports are called on the records' own threads.
    StationRecords(StationSetup setup, NewsReport onNews, WaitingReport onWaiting = {});
    // Finish, if it was not called.
    ~StationRecords();
    StationRecords(const StationRecords&) = delete;
    StationRecords& operator=(const StationRecords&) = delete;

    // Any thread; never blocks on the disk or the network.
    void Add(UnitRecord record);
    // Waits until every unit added so far is in the file (tests).
    void Flush();

    const std::string& Station() const { return setup_.station; }
    bool Uploads() const { return uploader_ != nullptr; }
    // Units in the file that the server does not have yet (waiting, refused); none without
    // a server.
    ServerBacklog WaitingForServer() const;

    // Writes what is queued (for a bounded time), then uploads what waits while the server
    // takes it (for a bounded time). Returns what still waits for the server.
    ServerBacklog Finish();

private:
    StationSetup setup_;
    std::unique_ptr<RecordUploader> uploader_;
    std::unique_ptr<RecordWriter> writer_;  // after the uploader, which it wakes
};

}  // namespace records
