#include "cli/run_records.h"

#include <cstdio>
#include <optional>

#include <CLI/CLI.hpp>

#include "records/port_yield.h"
#include "records/records_location.h"

namespace cli {

void RecordsOptions::AddOptions(CLI::App& command) {
    command.add_option("--records", path, "Keep the production records in this SQLite file")->type_name("PATH");
    command.add_flag("--no-records", off, "Keep no production records");
}

RunRecords::RunRecords(const RecordsOptions& options, ProgressDisplay& display) : display_(display) {
    const std::optional<std::string> path = records::ResolveRecordsPath(options.path, options.off);
    if (!path) return;
    if (path->empty()) {
        std::fputs("Production records are not kept: no home folder for the records file\n", stderr);
        return;
    }
    yields_.LoadFrom(*path);
    // Called on the writer's thread: one whole line, written in one call.
    writer_ = std::make_unique<records::RecordWriter>(*path, [](const records::RecordsNews& news) {
        const std::string line = news.Text() + "\n";
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    });
}

// The writer's destructor writes what is still queued, for a bounded time.
RunRecords::~RunRecords() = default;

void RunRecords::Add(const records::UnitRecord& record) {
    if (!writer_) return;
    writer_->Add(record);
    if (yields_.Add(record)) display_.Message(records::FailuresInARowWarning(record.PortName()));
}

}  // namespace cli
