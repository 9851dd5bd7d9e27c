#include "records/station_records.h"

#include <utility>

namespace records {

StationRecords::StationRecords(StationSetup setup, NewsReport onNews, WaitingReport onWaiting)
    : setup_(std::move(setup)) {
    if (!setup_.server.empty())
        uploader_ = std::make_unique<RecordUploader>(setup_.path, setup_.server, onNews, std::move(onWaiting));
    RecordUploader* uploader = uploader_.get();
    writer_ = std::make_unique<RecordWriter>(setup_.path, std::move(onNews), RecordWriterLimits{}, [uploader] {
        if (uploader) uploader->Wake();
    });
}

StationRecords::~StationRecords() { Finish(); }

void StationRecords::Add(UnitRecord record) {
    if (!writer_) return;
    record.station = setup_.station;
    writer_->Add(std::move(record));
}

void StationRecords::Flush() {
    if (writer_) writer_->Flush();
}

ServerBacklog StationRecords::WaitingForServer() const { return uploader_ ? uploader_->Backlog() : ServerBacklog{}; }

ServerBacklog StationRecords::Finish() {
    writer_.reset();
    return uploader_ ? uploader_->Finish() : ServerBacklog{};
}

}  // namespace records
