/*
 * Binds the records options to a CLI11 command and turns the parsed values into a records path and
 * a line choice. AddOptions hands CLI11 references to the members, so the struct must outlive the
 * parse, and RecordsPath and Line reflect the command line once that parse is done.
 */
#include "session/records_options.h"

#include <CLI/CLI.hpp>

#include "records/records_location.h"
#include "records/server_link.h"

namespace VelmarToolSet {

void RecordsOptions::AddOptions(CLI::App& command) {
    command.add_option("--records", path, "Keep the production records in this SQLite file")->type_name("PATH");
    CLI::Option* none = command.add_flag("--no-records", off, "Keep no production records");
    // The validator runs while parsing, so a refused name stops the command line before Line can
    // hand it on.
    command
        .add_option("--station", station,
                    "This station's name in its records (default: line.conf's, else the host name)")
        ->type_name("NAME")
        ->check(CLI::Validator(records::StationNameProblem, "NAME"));
    // Given together with --no-records this is a parse error, because there would be no records to
    // send on.
    command
        .add_option("--records-server", server,
                    "Send the records on to the line's PostgreSQL server too: a libpq URL or service=NAME "
                    "(the password goes in ~/.pgpass, a service file or PGPASSWORD)")
        ->type_name("URL")
        ->check(CLI::Validator(records::ServerAddressProblem, "URL"))
        ->excludes(none);
}

std::optional<std::string> RecordsOptions::RecordsPath() const { return records::ResolveRecordsPath(path, off); }

records::LineChoice RecordsOptions::Line() const {
    const records::LineSettings file =
        off ? records::LineSettings{} : records::ReadLineSettings(records::LineSettingsPath());
    return records::ChooseLine(station, server, file);
}

}  // namespace VelmarToolSet
