// software-loader-cli records: the production records, newest first, as a table, CSV or
// JSON; with --yield, each port's yield and a warning for a port that keeps failing. They
// come from the station's file, or from the line's records server (yield per station and
// port); --station picks one station's units.
// software-loader-cli records report: the same records as one HTML page of charts.
// software-loader-cli records sync: uploads the units of the file that the records server
// does not have yet; exit 0 only when none waits.
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/command_registry.h"
#include "cli/port_name_check.h"
#include "cli/run_records.h"
#include "records/file_access.h"
#include "records/line_settings.h"
#include "records/port_yield.h"
#include "records/record_format.h"
#include "records/record_store.h"
#include "records/record_uploader.h"
#include "records/records_location.h"
#include "records/report/html_report.h"
#include "records/report/report_output.h"
#include "records/server_link.h"
#include "records/utc_time.h"
#include "upgrade_data/atomic_file_write.h"
#include "upgrade_data/file_failure.h"

namespace cli {
namespace {

// Units read into memory at a time for the report.
constexpr size_t kReportPage = 10000;

struct RecordsOptions {
    std::string path;
    std::string since;
    std::string port;
    std::string result;
    std::string format = "table";
    bool yield = false;
    int last = records::kDefaultYieldUnits;
    std::string server;   // --server: read from the line's records server
    std::string station;  // --station: one station's units
};

struct ReportCommandOptions {
    std::string path;
    std::string since;
    std::string output;
    std::string server;
    std::string station;
};

struct SyncOptions {
    std::string path;
    std::string server;  // empty: line.conf's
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

// The line's settings with the command line's server, their problems printed; nullopt,
// with the error printed, when line.conf is there but cannot be read (a usage error).
std::optional<records::LineChoice> LineOf(const std::string& serverOption) {
    try {
        records::LineChoice line =
            records::ChooseLine("", serverOption, records::ReadLineSettings(records::LineSettingsPath()));
        for (const std::string& problem : line.problems) std::cerr << "Line settings: " << problem << "\n";
        return line;
    } catch (const records::LineSettingsError& e) {
        std::cerr << e.what() << "\n";
        return std::nullopt;
    }
}

// The line's records server to read: --server; else, unless --records names a file, the
// one the line's settings name; "" for the station's file. nullopt as LineOf.
std::optional<std::string> ServerToRead(const std::string& serverOption, const std::string& pathOption) {
    if (!serverOption.empty() || !pathOption.empty()) return serverOption;
    const std::optional<records::LineChoice> line = LineOf("");
    if (!line) return std::nullopt;
    return line->recordsServer;
}

// The records file read when no server is: --records, else the default one ("" when the
// system names no data folder).
std::string RecordsFileOf(const std::string& pathOption) {
    return pathOption.empty() ? records::ResolveRecordsPath("", false).value_or("") : pathOption;
}

// Where the records are read from: the server, the file, or nothing yet (the default file
// not made yet is an empty list, not an error; a file named with --records must be there).
// `name` gets the source's name as the report shows it (a server's without its password).
std::unique_ptr<records::RecordSource> OpenSource(const std::string& server, const std::string& pathOption,
                                                  std::string& name) {
    if (!server.empty()) {
        std::unique_ptr<records::ServerLink> link = records::ConnectToServer(server);
        name = link->Name();
        return link;
    }
    name = RecordsFileOf(pathOption);
    if (name.empty() || (pathOption.empty() && !records::FileExists(name))) return nullptr;
    return std::make_unique<records::RecordStore>(name, records::RecordStore::Access::ReadOnly);
}

int ListRecords(const RecordsOptions& options) {
    const std::optional<std::string> since = SinceOption(options.since);
    if (!since) return kExitUsage;
    records::RecordFilter filter;
    filter.since = *since;
    filter.port = options.port;
    filter.results = ResultsMeant(options.result);
    filter.station = options.station;

    const std::optional<std::string> chosenServer = ServerToRead(options.server, options.path);
    if (!chosenServer) return kExitUsage;
    const std::string& server = *chosenServer;
    std::vector<records::UnitRecord> found;
    std::vector<records::UnitOutcome> outcomes;
    try {
        std::string name;
        const std::unique_ptr<records::RecordSource> source = OpenSource(server, options.path, name);
        if (source && options.yield)
            outcomes = source->QueryOutcomes(filter);
        else if (source)
            found = source->Query(filter);
    } catch (const std::runtime_error& e) {  // the file's or the server's error, naming it
        std::cerr << e.what() << "\n";
        return kExitFailure;
    }
    // The line's yield: a port of each station is a port of its own.
    if (!server.empty() && options.station.empty()) records::NamePortsByStation(outcomes);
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
    filter.station = options.station;
    filter.consoleText = false;  // the page shows none
    const std::optional<std::string> server = ServerToRead(options.server, options.path);
    if (!server) return kExitUsage;
    // Before anything is read: the page must not replace the records it is made of.
    if (const std::string problem =
            records::ReportOutputProblem(options.output, server->empty() ? RecordsFileOf(options.path) : "");
        !problem.empty()) {
        std::cerr << "records report: " << problem << "\n";
        return kExitUsage;
    }
    std::string source;
    std::optional<records::ReportBuilder> builder;
    size_t units = 0;
    try {
        const std::unique_ptr<records::RecordSource> records = OpenSource(*server, options.path, source);
        const records::ReportOptions report{source, *since};
        builder.emplace(report);
        // A page at a time: the report keeps only what its charts need of each unit.
        if (records)
            records->QueryInPages(filter, kReportPage, [&](std::vector<records::UnitRecord>& page) {
                builder->Add(page, "");
                units += page.size();
            });
    } catch (const std::runtime_error& e) {  // the file's or the server's error, naming it
        std::cerr << e.what() << "\n";
        return kExitFailure;
    }

    std::ostringstream html;
    records::WriteHtmlReport(html, builder->Finish());
    const std::string page = html.str();
    try {
        VelmarToolSet::WriteFileAtomically(options.output, page,
                                           {"Cannot create the report", "Cannot write the report"});
    } catch (const VelmarToolSet::FileFailure& e) {
        std::cerr << e.what() << "\n";
        return kExitFailure;
    }
    std::cout << options.output << ": report of " << units << (units == 1 ? " unit" : " units") << "\n";
    return kExitOk;
}

// The options of `records` given before a subcommand, which the subcommand would not use.
std::string ListOptionsGiven(const CLI::App& command) {
    std::string given;
    for (const CLI::Option* option : command.get_options())
        if (option->count() > 0) given += (given.empty() ? "" : ", ") + option->get_name();
    return given;
}

// --last N: a count of units, so 1 or more.
std::string LastUnitsProblem(const std::string& text) {
    int count = 0;
    if (!CLI::detail::lexical_cast(text, count)) return "must be a whole number, 1 or more";
    return count >= 1 ? "" : "must be 1 or more";
}

std::string Units(size_t count) { return std::to_string(count) + (count == 1 ? " unit" : " units"); }

int SyncRecords(const SyncOptions& options) {
    const std::optional<records::LineChoice> chosen = LineOf(options.server);
    if (!chosen) return kExitUsage;
    const records::LineChoice& line = *chosen;
    if (line.recordsServer.empty()) {
        std::cerr << "records sync: no records server: give --server URL, or records-server in "
                  << records::LineSettingsPath() << "\n";
        return kExitUsage;
    }
    const std::string path = options.path.empty() ? records::ResolveRecordsPath("", false).value_or("") : options.path;
    if (path.empty() || !records::FileExists(path)) {
        if (!options.path.empty()) {
            std::cerr << path << ": no such records file\n";
            return kExitFailure;
        }
        std::cout << "No records to upload\n";
        return kExitOk;
    }
    size_t uploaded = 0;
    std::unique_ptr<records::RecordStore> store;
    try {
        store = std::make_unique<records::RecordStore>(path, records::RecordStore::Access::ReadWrite);
        const std::unique_ptr<records::ServerLink> link = records::ConnectToServer(line.recordsServer);
        while (const size_t sent = records::UploadBatch(*store, *link, records::kUploadBatch)) uploaded += sent;
        std::cout << "Uploaded " << Units(uploaded) << " to the " << link->Name() << "; none wait\n";
        return kExitOk;
    } catch (const std::runtime_error& e) {  // the file's or the server's error, naming it
        std::cerr << e.what() << "\n";
        size_t waiting = 0;
        try {
            waiting = store ? store->CountWaiting() : 0;
        } catch (const records::RecordStoreError&) {
        }
        std::cout << "Uploaded " << Units(uploaded) << "; " << Units(waiting) << " still wait\n";
        return kExitFailure;
    }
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
        ->check(CLI::Validator(LastUnitsProblem, "N"));
    command
        ->add_option("--server", options->server,
                     "Read the line's records server, a libpq URL or service=NAME (default: records-server in "
                     "line.conf, unless --records)")
        ->type_name("URL")
        ->check(CLI::Validator(ServerOptionProblem, "URL"))
        ->excludes("--records");
    command->add_option("--station", options->station, "Only units of this station")->type_name("NAME");

    auto report = std::make_shared<ReportCommandOptions>();
    CLI::App* reportCommand = command->add_subcommand(
        "report", "Write the records as one HTML page: yield per station and port, units per hour, speeds, "
                  "the most common failures");
    reportCommand->add_option("--output", report->output, "The HTML file to write")->required();
    reportCommand->add_option("--records", report->path, "Records file (default: as for records)")->type_name("PATH");
    reportCommand->add_option("--since", report->since,
                              "Only units that ended at or after this UTC date or date-time");
    reportCommand
        ->add_option("--server", report->server,
                     "Read the line's records server (default: records-server in line.conf, unless --records)")
        ->type_name("URL")
        ->check(CLI::Validator(ServerOptionProblem, "URL"))
        ->excludes("--records");
    reportCommand->add_option("--station", report->station, "Only units of this station")->type_name("NAME");

    auto sync = std::make_shared<SyncOptions>();
    CLI::App* syncCommand = command->add_subcommand(
        "sync", "Upload the records the line's records server does not have yet; exit 0 only when none waits");
    syncCommand->add_option("--records", sync->path, "Records file (default as for records)")->type_name("PATH");
    syncCommand
        ->add_option("--server", sync->server, "The records server (default: records-server in line.conf)")
        ->type_name("URL")
        ->check(CLI::Validator(ServerOptionProblem, "URL"));
    return [options, report, sync, command, reportCommand, syncCommand]() -> int {
        if (!reportCommand->parsed() && !syncCommand->parsed()) return ListRecords(*options);
        const std::string misplaced = ListOptionsGiven(*command);
        if (!misplaced.empty()) {
            const std::string name = reportCommand->parsed() ? "report" : "sync";
            std::cerr << "records " << name << ": options of records, not of the " << name << ": " << misplaced
                      << "\n";
            return kExitUsage;
        }
        return reportCommand->parsed() ? WriteReport(*report) : SyncRecords(*sync);
    };
});

}  // namespace
}  // namespace cli
