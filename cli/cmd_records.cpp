// software-loader-cli records: the production records, newest first, as a table, CSV or
// JSON; with --yield, each port's yield and a warning for a port that keeps failing.
#include <iostream>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/command_registry.h"
#include "cli/port_name_check.h"
#include "records/file_access.h"
#include "records/port_yield.h"
#include "records/record_format.h"
#include "records/record_store.h"
#include "records/records_location.h"
#include "records/utc_time.h"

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

int ListRecords(const RecordsOptions& options) {
    records::RecordFilter filter;
    if (!options.since.empty()) {
        auto since = records::CanonicalUtc(options.since);
        if (!since) {
            std::cerr << "--since " << options.since
                      << ": not a UTC date (2026-12-15) or date-time (2026-12-15T08:30:00Z)\n";
            return kExitUsage;
        }
        filter.since = *since;
    }
    filter.port = options.port;
    filter.results = ResultsMeant(options.result);

    const std::string path = options.path.empty() ? records::ResolveRecordsPath("", false).value_or("") : options.path;
    std::vector<records::UnitRecord> found;
    std::vector<records::UnitOutcome> outcomes;
    // Nothing recorded yet at the default place is an empty list, not an error; a file
    // named with --records must be there.
    if (!path.empty() && (!options.path.empty() || records::FileExists(path))) {
        try {
            const records::RecordStore store(path, records::RecordStore::Access::ReadOnly);
            if (options.yield)
                outcomes = store.QueryOutcomes(filter);
            else
                found = store.Query(filter);
        } catch (const records::RecordStoreError& e) {
            std::cerr << e.what() << "\n";
            return kExitFailure;
        }
    }
    if (options.yield)
        records::WriteYield(std::cout, records::ComputeYield(outcomes, options.last), options.last,
                            FormatNamed(options.format));
    else
        records::WriteRecords(std::cout, found, FormatNamed(options.format));
    return kExitOk;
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
    return [options] { return ListRecords(*options); };
});

}  // namespace
}  // namespace cli
