#pragma once
// The production records of one `upgrade` or `read` run: --records PATH and
// --no-records, the record writer that lives as long as the run, each port's yield, and
// the warning for a port whose last units all failed. What the record writer has to say
// (records off, waiting, written again, units not recorded) goes to stderr; the run goes
// on either way.
#include <memory>
#include <string>

#include "cli/cli11_fwd.h"
#include "cli/progress_display.h"
#include "records/record_writer.h"
#include "records/yield_tracker.h"
#include "session/session_view.h"

namespace cli {

struct RecordsOptions {
    std::string path;  // --records; empty: the default file
    bool off = false;  // --no-records
    void AddOptions(CLI::App& command);
};

class RunRecords {
public:
    RunRecords(const RecordsOptions& options, ProgressDisplay& display);
    // Writes what is still queued (for a bounded time).
    ~RunRecords();

    // Queues the record and prints the failures-in-a-row warning when its port just
    // reached it.
    void Add(const records::UnitRecord& record);

private:
    ProgressDisplay& display_;
    records::YieldTracker yields_;
    std::unique_ptr<records::RecordWriter> writer_;  // none with --no-records
};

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
