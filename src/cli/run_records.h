#pragma once
// The production records of one `upgrade` or `read` run: --records PATH and
// --no-records, --station NAME and --records-server URL (else line.conf's, see
// session/records_options.h), the station's records that live as long as the run, each
// port's yield, and the warning for a port whose last units all failed. What the records
// have to say (records off, waiting, written again, units not recorded, the server away
// or back) goes to stderr; the run goes on either way.
#include <mutex>
#include <memory>
#include <string>

#include "cli/progress_display.h"
#include "records/station_records.h"
#include "records/yield_tracker.h"
#include "session/records_options.h"
#include "session/session_view.h"

namespace cli {

using RecordsOptions = VelmarToolSet::RecordsOptions;

// Checks a records server address as an option's value: "" when usable, else why not
// (a password in it, above all).
std::string ServerOptionProblem(const std::string& address);

// The run's station and records server (RecordsOptions::Line), read before any port
// starts: "" when read, else the usage error to stop the run with.
std::string ReadRunLine(const RecordsOptions& options, records::LineChoice& line);

class RunRecords {
public:
    // `line` as ReadRunLine gave it.
    RunRecords(const RecordsOptions& options, const records::LineChoice& line, ProgressDisplay& display);
    // Finish, if it was not called.
    ~RunRecords();

    // Queues the record and prints the failures-in-a-row warning when its port just
    // reached it.
    void Add(const records::UnitRecord& record);

    // Writes what is still queued and, while the server takes them, uploads the units
    // (each for a bounded time). Returns the summary's line on the units that wait for the
    // server, "" when there is no server.
    std::string Finish();

private:
    // The records' news and the count of units waiting, from their threads: to stderr, and
    // as events with --json.
    void Tell(const records::RecordsNews& news);
    void TellWaiting(const records::ServerBacklog& backlog);

    ProgressDisplay& display_;
    std::mutex backlogMutex_;
    records::ServerBacklog backlog_;  // as last told
    records::YieldTracker yields_;
    std::unique_ptr<records::StationRecords> records_;  // none with --no-records
};

// The summary's line on the units that wait for the records server (RunRecords::Finish):
// after the summary on stdout; on stderr when stdout carries JSON. Nothing when "".
void PrintRecordsWaiting(ProgressDisplay& display, const std::string& line);

// Passes everything to `inner`, and each unit's record to `records` as well.
class RecordingView : public VelmarToolSet::SessionView {
public:
    RecordingView(VelmarToolSet::SessionView& inner, RunRecords& records) : inner_(inner), records_(records) {}

    void SetStatus(int line, const std::string& text) override { inner_.SetStatus(line, text); }
    void SetProgress(int line, unsigned value) override { inner_.SetProgress(line, value); }
    void SetReadProgress(int line, unsigned percent) override { inner_.SetReadProgress(line, percent); }
    void SetCount(int line, int count) override { inner_.SetCount(line, count); }
    void SetSpeed(int line, const std::string& text) override { inner_.SetSpeed(line, text); }
    void ShowMessage(const std::string& text, const std::string& caption) override { inner_.ShowMessage(text, caption); }
    bool AskSavePath(int line, VelmarToolSet::ReadKind kind, std::string& path) override {
        return inner_.AskSavePath(line, kind, path);
    }
    void ReadBackSaved(int line, const std::string& path, size_t fileSize, const std::string& error) override {
        inner_.ReadBackSaved(line, path, fileSize, error);
    }
    void PortFailed(int line, int code, const std::string& status) override { inner_.PortFailed(line, code, status); }
    void PortWarning(int line, const std::string& text) override { inner_.PortWarning(line, text); }
    void SessionRestarted(int line) override { inner_.SessionRestarted(line); }
    void UnitRecorded(int line, const records::UnitRecord& record) override {
        records_.Add(record);
        inner_.UnitRecorded(line, record);
    }

private:
    VelmarToolSet::SessionView& inner_;
    RunRecords& records_;
};

}  // namespace cli
