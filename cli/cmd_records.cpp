// software-loader-cli records: the production records, newest first, as a table, CSV or
// JSON; with --yield, each port's yield and a warning for a port that keeps failing;
// `records report`, the records as one HTML page of charts.
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/command_registry.h"
#include "cli/port_name_check.h"
#include "records/file_access.h"
#include "records/host_name.h"
#include "records/port_yield.h"
#include "records/record_format.h"
#include "records/record_store.h"
#include "records/records_location.h"
#include "records/report/html_report.h"
#include "records/utc_time.h"
#include "upgrade_data/atomic_file_write.h"
#include "upgrade_data/file_failure.h"

namespace cli {
namespace {

struct RecordsOptions {
    std::string path;
    std::string since;
    std::string port;
    std::string result;
    std::string format = "table";
    bool yield = false;
    int last = records::kDefaultYieldUnits;
};

struct ReportCommandOptions {
    std::string path;
    std::string since;
    std::string output;
};

// "failed" stands for every result that counts as a failure; the other names pick one result.
std::vector<records::UnitResult> ResultsMeant(const std::string& name) {
    using records::UnitResult;
    if (name.empty()) return {};
    if (name == "failed") return {UnitResult::Failed, UnitResult::PortLost, UnitResult::TimedOut};
    return {*records::ResultFromName(name)};
}

records::RecordFormat FormatNamed(const std::string& name) {
    if (name == "csv") return records::RecordFormat::Csv;
    if (name == "json") return records::RecordFormat::Json;
    return records::RecordFormat::Table;
}

// The --since text in canonical form ("" when not given); nullopt, with the usage error
// printed, when it is no UTC date or date-time.
std::optional<std::string> SinceOption(const std::string& text) {
    if (text.empty()) return std::string();
    auto since = records::CanonicalUtc(text);
    if (!since)
        std::cerr << "--since " << text << ": not a UTC date (2026-12-15) or date-time (2026-12-15T08:30:00Z)\n";
    return since;
}

// The records file to read: --records, else the default one.
std::string PathToRead(const std::string& option) {
    return option.empty() ? records::ResolveRecordsPath("", false).value_or("") : option;
}

// Runs `read` on the file at `path`. Nothing recorded yet at the default place reads as
// no units, not an error; a file named with --records must be there. False, with the
// reason printed, when the file cannot be read.
template <typename Read>
bool ReadStore(const std::string& path, bool named, Read read) {
    if (path.empty() || (!named && !records::FileExists(path))) return true;
    try {
        const records::RecordStore store(path, records::RecordStore::Access::ReadOnly);
        read(store);
        return true;
    } catch (const records::RecordStoreError& e) {
        std::cerr << e.what() << "\n";
        return false;
    }
}

int ListRecords(const RecordsOptions& options) {
    const std::optional<std::string> since = SinceOption(options.since);
    if (!since) return kExitUsage;
    records::RecordFilter filter;
    filter.since = *since;
    filter.port = options.port;
    filter.results = ResultsMeant(options.result);

    std::vector<records::UnitRecord> found;
    std::vector<records::UnitOutcome> outcomes;
    const bool read = ReadStore(PathToRead(options.path), !options.path.empty(), [&](const records::RecordStore& store) {
        if (options.yield)
            outcomes = store.QueryOutcomes(filter);
        else
            found = store.Query(filter);
    });
    if (!read) return kExitFailure;
    if (options.yield)
        records::WriteYield(std::cout, records::ComputeYield(outcomes, options.last), options.last,
                            FormatNamed(options.format));
    else
        records::WriteRecords(std::cout, found, FormatNamed(options.format));
    return kExitOk;
}

int WriteReport(const ReportCommandOptions& options) {
    const std::optional<std::string> since = SinceOption(options.since);
    if (!since) return kExitUsage;
    records::RecordFilter filter;
    filter.since = *since;
    const std::string path = PathToRead(options.path);
    std::vector<records::UnitRecord> found;
    if (!ReadStore(path, !options.path.empty(), [&](const records::RecordStore& store) { found = store.Query(filter); }))
        return kExitFailure;

    const std::string page = records::HtmlReport(found, {path, *since, records::HostName()});
    try {
        VelmarToolSet::WriteFileAtomically(options.output, page,
                                           {"Cannot create the report", "Cannot write the report"});
    } catch (const VelmarToolSet::FileFailure& e) {
        std::cerr << e.what() << "\n";
        return kExitFailure;
    }
    std::cout << options.output << ": report of " << found.size() << (found.size() == 1 ? " unit" : " units")
              << "\n";
    return kExitOk;
}

// The options of `records` given before `report`, which the report would not use.
std::string ListOptionsGiven(const CLI::App& command) {
    std::string given;
    for (const CLI::Option* option : command.get_options())
        if (option->count() > 0) given += (given.empty() ? "" : ", ") + option->get_name();
    return given;
}

const RegisterCommand registration([](CLI::App& app) -> std::function<int()> {
    auto options = std::make_shared<RecordsOptions>();
    CLI::App* command =
        app.add_subcommand("records", "List the production records (newest first) or each port's yield");
    command->add_option("--records", options->path,
                        "Records file (default $XDG_DATA_HOME/software-loader/records.sqlite, "
                        "else ~/.local/share/software-loader/records.sqlite)");
    command->add_option("--since", options->since, "Only units that ended at or after this UTC date or date-time");
    command->add_option("--port", options->port,
                        "Only units of this port (device, by-path or by-id name, or the name it was opened by)")
        ->check(PortNameCheck());
    command->add_option("--result", options->result,
                        "Only units with this result: ok, failed (every failure: failed, port lost, timed out), "
                        "stopped, port lost, timed out")
        ->check(CLI::IsMember({"ok", "failed", "stopped", "port lost", "timed out"}));
    command->add_option("--format", options->format,
                        "table (aligned columns), csv (header row, RFC 4180) or json (an array, one object per line)")
        ->check(CLI::IsMember({"table", "csv", "json"}));
    CLI::Option* yield = command->add_flag("--yield", options->yield,
                                           "Per port: units, failures, yield over the last N units and over all time");
    command->add_option("--last", options->last, "N for --yield (default 50)")
        ->needs(yield)
        ->check(CLI::PositiveNumber);

    auto report = std::make_shared<ReportCommandOptions>();
    CLI::App* reportCommand = command->add_subcommand(
        "report", "Write the records as one HTML page: yield per station and port, units per hour, speeds, "
                  "the most common failures");
    reportCommand->add_option("--output", report->output, "The HTML file to write")->required();
    reportCommand->add_option("--records", report->path, "Records file (default: as for records)");
    reportCommand->add_option("--since", report->since,
                              "Only units that ended at or after this UTC date or date-time");
    return [options, report, command, reportCommand]() -> int {
        if (!reportCommand->parsed()) return ListRecords(*options);
        const std::string misplaced = ListOptionsGiven(*command);
        if (!misplaced.empty()) {
            std::cerr << "records report: options of records, not of the report: " << misplaced << "\n";
            return kExitUsage;
        }
        return WriteReport(*report);
    };
});

}  // namespace
}  // namespace cli
