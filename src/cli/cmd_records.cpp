// software-loader-cli records: the production records, newest first, as a table, CSV or
// JSON; with --yield, each port's yield and a warning for a port that keeps failing. They
// come from the station's file, or from the line's records server (yield per station and
// port); --station picks one station's units.
// software-loader-cli records report: the same records as one HTML page of charts.
// software-loader-cli records sync: uploads the units of the file that the records server
// does not have yet, says how many of each station's units the server holds, and names the
// units the server refused; exit 0 only when none waits and none is refused.
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <sstream>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/command_registry.h"
#include "cli/run_records.h"
#include "platform/file_access.h"
#include "records/journal_file.h"
#include "records/line_settings.h"
#include "records/port_yield.h"
#include "records/record_format.h"
#include "records/record_journal.h"
#include "records/record_store.h"
#include "records/record_uploader.h"
#include "records/records_location.h"
#include "records/records_news.h"
#include "records/report/html_report.h"
#include "records/report/report_output.h"
#include "records/server_link.h"
#include "records/utc_time.h"
#include "session/port_options.h"
#include "platform/utf8_text.h"
#include "platform/atomic_file_write.h"
#include "platform/file_failure.h"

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
    bool retryRefused = false;  // --retry-refused: the refused units go again
    bool all = false;           // --all: every unit goes again
};

// Refused units named in full by records sync; the rest are counted.
constexpr size_t kRefusalsShown = 10;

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
        std::cerr << "--since " << platform::VisibleText(text)
                  << ": not a UTC date (2026-12-15) or date-time (2026-12-15T08:30:00Z)\n";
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
        std::unique_ptr<records::ServerLink> link = records::ConnectToServerForReading(server);
        name = link->Name();
        return link;
    }
    name = RecordsFileOf(pathOption);
    if (name.empty() || (pathOption.empty() && !platform::FileExists(name))) return nullptr;
    auto store = std::make_unique<records::RecordStore>(name, records::RecordStore::Access::ReadOnly);
    // Read as it is: the units still in the journal are not in it yet.
    if (records::JournalWaits(name))
        std::cerr << "Units not in the file yet wait in " << records::JournalPathOf(name)
                  << "; the next run of either program, or records sync, takes them in\n";
    return store;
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

// The units the server refused, each with its reason (the first few).
void PrintRefusals(const records::RecordStore& store, size_t refused) {
    if (refused == 0) return;
    std::cout << Units(refused) << " refused by the records server (records sync --retry-refused sends "
              << (refused == 1 ? "it" : "them") << " again):\n";
    for (const records::Refusal& refusal : store.Refusals(kRefusalsShown))
        std::cout << "  " << refusal.unitId << ": " << refusal.reason << "\n";
    if (refused > kRefusalsShown) std::cout << "  and " << Units(refused - kRefusalsShown) << " more\n";
}

// Uploads every waiting unit; adds what went to `total`.
void UploadAll(records::RecordStore& store, records::ServerLink& link, records::BatchOutcome& total) {
    for (;;) {
        const records::BatchOutcome batch = records::UploadBatch(store, link, records::kUploadBatch);
        if (!batch.Any()) return;
        total.uploaded += batch.uploaded;
        total.refused += batch.refused;
    }
}

// How many of each station's units the server holds; false when it holds fewer than the
// file has marked uploaded (a database restored from an older backup), with that said.
bool CompareWithServer(const records::RecordStore& store, const records::ServerLink& link, bool quiet) {
    bool complete = true;
    for (const records::StationUnits& station : store.UnitsPerStation()) {
        const size_t held = link.CountUnits(station.station);
        if (held < station.uploaded) complete = false;
        if (quiet) continue;
        std::cout << "The " << link.Name() << " holds " << held << " of "
                  << (station.station.empty() ? std::string("the units without a station")
                                              : "station " + station.station + "'s units")
                  << ": the file has " << station.units << "\n";
    }
    return complete;
}

// Merges the units that wait in the journal beside the file, saying so; false, with the
// reason printed, when the journal cannot be taken in (its units stay there).
bool TakeJournal(records::RecordStore& store) {
    const std::string journal = records::JournalPathOf(store.Path());
    try {
        const records::JournalMerge merge = records::MergeJournal(store);
        if (merge.units > 0 || merge.setAside > 0)
            std::cerr << records::RecordsNews{records::RecordsNews::Kind::Merged, records::SetAsidePathOf(store.Path()),
                                              merge.units, merge.setAside, journal}
                             .Text()
                      << "\n";
        return true;
    } catch (const records::JournalError& e) {
        std::cerr << records::RecordsNews{records::RecordsNews::Kind::JournalStuck, e.what(), 0, 0, journal}.Text()
                  << "\n";
        return false;
    } catch (const std::bad_alloc&) {
        std::cerr << records::RecordsNews{records::RecordsNews::Kind::JournalStuck, journal + ": too large to read", 0,
                                          0, journal}
                         .Text()
                  << "\n";
        return false;
    }
}

int SyncRecords(const SyncOptions& options) {
    const std::optional<records::LineChoice> chosen = LineOf(options.server);
    if (!chosen) return kExitUsage;
    const records::LineChoice& line = *chosen;
    if (line.recordsServer.empty()) {
        std::cerr << "records sync: no records server: give --server URL, or records-server in "
                  << platform::VisibleText(records::LineSettingsPath()) << "\n";
        return kExitUsage;
    }
    const std::string path = options.path.empty() ? records::ResolveRecordsPath("", false).value_or("") : options.path;
    if (path.empty() || !platform::FileExists(path)) {
        if (!options.path.empty()) {
            std::cerr << path << ": no such records file\n";
            return kExitFailure;
        }
        std::cout << "No records to upload\n";
        return kExitOk;
    }
    records::BatchOutcome sent;
    std::unique_ptr<records::RecordStore> store;
    try {
        store = std::make_unique<records::RecordStore>(path, records::RecordStore::Access::ReadWrite);
        const bool journalStuck = !TakeJournal(*store);
        const std::unique_ptr<records::ServerLink> link = records::ConnectToServer(line.recordsServer);
        if (const auto news = records::EncodingNews(*link)) std::cerr << news->Text() << "\n";
        if (const size_t again = store->AdoptServer(link->Identity()))
            std::cout << "The " << link->Name() << " is not the database the file's " << Units(again)
                      << " were uploaded to (made anew?): they go up again\n";
        if (options.all) store->ClearUploadMarks();
        if (options.all || options.retryRefused) store->ClearRefusals();
        UploadAll(*store, *link, sent);
        if (!CompareWithServer(*store, *link, true)) {
            std::cout << "The " << link->Name()
                      << " holds fewer units than the file uploaded to it (restored from an older backup?): "
                         "they go up again\n";
            store->ClearUploadMarks();
            UploadAll(*store, *link, sent);
        }
        const records::ServerBacklog backlog = store->Backlog();
        std::cout << "Uploaded " << Units(sent.uploaded) << " to the " << link->Name() << "; "
                  << (backlog.waiting == 0 ? std::string("none wait") : Units(backlog.waiting) + " still wait");
        if (journalStuck) std::cout << "; the units in " << records::JournalPathOf(path) << " still wait";
        std::cout << "\n";
        CompareWithServer(*store, *link, false);
        PrintRefusals(*store, backlog.refused);
        return backlog.waiting == 0 && backlog.refused == 0 && !journalStuck ? kExitOk : kExitFailure;
    } catch (const std::runtime_error& e) {  // the file's or the server's error, naming it
        std::cerr << e.what() << "\n";
        records::ServerBacklog backlog;
        try {
            if (store) backlog = store->Backlog();
        } catch (const records::RecordStoreError&) {
        }
        std::cout << "Uploaded " << Units(sent.uploaded) << "; " << Units(backlog.waiting) << " still wait\n";
        if (store) PrintRefusals(*store, backlog.refused);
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
    command->add_option("--port,-p", options->port,
                        "Only units of this port (device, by-path or by-id name, or the name it was opened by)")
        ->check(VelmarToolSet::PortNameCheck());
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
    reportCommand->add_option("--output,-o", report->output, "The HTML file to write")->required();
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
        "sync", "Upload the records the line's records server does not have yet and name those it refused; "
                "exit 0 only when none waits and none is refused");
    syncCommand->add_option("--records", sync->path, "Records file (default as for records)")->type_name("PATH");
    syncCommand
        ->add_option("--server", sync->server, "The records server (default: records-server in line.conf)")
        ->type_name("URL")
        ->check(CLI::Validator(ServerOptionProblem, "URL"));
    syncCommand->add_flag("--retry-refused", sync->retryRefused,
                          "Send the units the server refused again (after the server or the units were mended)");
    syncCommand->add_flag("--all", sync->all,
                          "Send every unit of the file again (the server keeps each unit once)");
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
