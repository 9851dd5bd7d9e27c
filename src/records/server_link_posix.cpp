// The records server through libpq.
#include <libpq-fe.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "records/record_fields.h"
#include "records/server_connection_posix.h"
#include "records/server_link.h"
#include "records/utc_time.h"
#include "platform/utf8_text.h"

namespace records {

namespace {

// The server schema this program writes; a server of a newer one is left alone. The
// database's identity came later without a new version: it is a table of its own that
// programs knowing only version 1 do not read, so they go on uploading beside this one.
constexpr int kServerSchemaVersion = 1;

// Makes what is missing, never more. The advisory lock keeps stations that connect at the
// same moment from making the same table twice (which PostgreSQL refuses).
const char* const kCreateSchema = R"sql(
SELECT pg_advisory_xact_lock(7263540917);
CREATE TABLE IF NOT EXISTS loader_schema_version (version integer NOT NULL);
INSERT INTO loader_schema_version SELECT 0 WHERE NOT EXISTS (SELECT 1 FROM loader_schema_version);
CREATE TABLE IF NOT EXISTS loader_units (
    unit_id text PRIMARY KEY,
    station text NOT NULL,
    port_device text NOT NULL,
    port_by_path text NOT NULL,
    port_by_id text NOT NULL,
    port_name text NOT NULL,
    line_index integer NOT NULL,
    kind text NOT NULL,
    start_time timestamptz,
    end_time timestamptz,
    image_name text NOT NULL,
    image_size bigint NOT NULL,
    image_crc text NOT NULL,
    bytes_sent bigint NOT NULL,
    average_speed double precision NOT NULL,
    block_retries integer NOT NULL,
    result text NOT NULL,
    status_text text NOT NULL,
    console_text text NOT NULL,
    program_version text NOT NULL,
    program_revision text NOT NULL,
    job_fingerprint text NOT NULL,
    received_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS loader_units_by_end_time ON loader_units (end_time);
CREATE INDEX IF NOT EXISTS loader_units_by_station ON loader_units (station, end_time);
CREATE INDEX IF NOT EXISTS loader_units_by_port_name ON loader_units (port_name);
CREATE INDEX IF NOT EXISTS loader_units_by_job ON loader_units (job_fingerprint);
UPDATE loader_schema_version SET version = 1 WHERE version < 1;
CREATE TABLE IF NOT EXISTS loader_server_identity (identity text NOT NULL);
INSERT INTO loader_server_identity
    SELECT md5(random()::text || clock_timestamp()::text || pg_backend_pid()::text)
    WHERE NOT EXISTS (SELECT 1 FROM loader_server_identity);
)sql";

// What a reader looks for, making nothing: whether the tables are there.
const char* const kFindSchema =
    "SELECT to_regclass('loader_schema_version') IS NOT NULL, to_regclass('loader_units') IS NOT NULL";

// The columns Query reads, in the table's order; times in the records' own form; without
// the console text, '' in its place.
std::string SelectColumns(bool consoleText) {
    // RecordOf reads the answer by position, with the same loop over kRecordFields and the same
    // IsSent test. The two must change together, or values land in the wrong fields; that is also
    // why a console text left out still takes up a column.
    std::string list;
    for (const RecordField& field : kRecordFields) {
        if (!IsSent(field)) continue;
        const std::string name = field.name;
        if (!list.empty()) list += ", ";
        // Formatting on the server makes the text independent of the session's time zone and date
        // style. A NULL time stays NULL, and PQgetvalue gives that as an empty string.
        if (field.role == FieldRole::Time)
            list += "to_char(" + name + " AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')";
        else if (field.role == FieldRole::ConsoleText && !consoleText)
            list += "''";
        else
            list += name;
    }
    return list;
}

// libpq allocates the option array as a whole, so it has to go back through PQconninfoFree;
// unique_ptr's own delete would be wrong for it.
struct ConninfoFree {
    void operator()(PQconninfoOption* options) const { PQconninfoFree(options); }
};
using Conninfo = std::unique_ptr<PQconninfoOption, ConninfoFree>;

using Result = PgResult;

// libpq's reason why it cannot read an address, without the parts it quotes from it
// (a percent-encoded token, a word without "=": they may be a password).
std::string ParseReason(const char* error) {
    std::string reason;
    bool quoted = false;
    for (const char c : OneLine(error)) {
        if (c == '"') {
            // The opening quote brings an ellipsis, and everything up to the closing one is
            // dropped: missing "=" after "abc" becomes missing "…" after "…". A quote that is
            // never closed drops the rest of the message.
            reason += quoted ? "\"" : "\"\xE2\x80\xA6";
            quoted = !quoted;
        } else if (!quoted) {
            reason += c;
        }
    }
    return reason;
}

// The address's settings as libpq takes them: a dbname that is itself an address (a URL or
// keyword pairs, quoted or not) is read as one, its settings over the outer ones. Nullopt,
// with the reason, when some part cannot be read.
using Settings = std::map<std::string, std::string>;
std::optional<Settings> ReadAddress(const std::string& address, std::string& reason, int depth = 0) {
    char* error = nullptr;
    const Conninfo options(PQconninfoParse(address.c_str(), &error));
    if (!options) {
        // When libpq gives neither options nor a message, it ran out of memory. The message is
        // libpq's allocation and is freed after ParseReason has made its copy.
        reason = error ? ParseReason(error) : "out of memory";
        PQfreemem(error);
        return std::nullopt;
    }
    Settings settings;
    // libpq lists the keywords it knows and leaves val null where the address sets nothing. Empty
    // values are skipped too, so a setting is either present with some text or absent.
    for (const PQconninfoOption* option = options.get(); option->keyword; ++option)
        if (option->val && *option->val) settings[option->keyword] = option->val;
    const auto dbname = settings.find("dbname");
    // The same test libpq uses to tell a connection string from a plain database name: a URL
    // prefix, or an equals sign anywhere.
    const auto isAddress = [](const std::string& value) {
        return value.rfind("postgresql://", 0) == 0 || value.rfind("postgres://", 0) == 0 ||
               value.find('=') != std::string::npos;
    };
    if (dbname == settings.end() || !isAddress(dbname->second)) return settings;
    // Bounds the recursion. The outer address has depth 0, so two levels nested in it are read and
    // a third is turned down.
    if (depth >= 2) {
        reason = "its database name holds addresses within addresses";
        return std::nullopt;
    }
    // Copied first, because erase destroys the string. The entry has to go: if the inner address
    // names no database, the raw inner address, password and all, would otherwise stay behind as
    // the dbname and be shown by ServerDisplayName.
    const std::string inner = dbname->second;
    settings.erase(dbname);
    const std::optional<Settings> expanded = ReadAddress(inner, reason, depth + 1);
    if (!expanded) return std::nullopt;
    // For host=a port=1 dbname='host=b' this leaves host b, port 1 and no dbname.
    for (const auto& [keyword, value] : *expanded) settings[keyword] = value;
    return settings;
}

// An empty answer means the address does not set the keyword, since ReadAddress stores no empty
// values.
std::string Setting(const Settings& settings, const char* keyword) {
    const auto found = settings.find(keyword);
    return found == settings.end() ? "" : found->second;
}

// PostgreSQL's text holds UTF-8 without NUL; a receiver's console may send anything.
std::string ServerText(const std::string& text) {
    std::string valid = platform::ValidUtf8(text);
    std::string out;
    out.reserve(valid.size());
    // NUL is valid UTF-8, so it needs a step of its own after ValidUtf8. It becomes U+FFFD, the
    // replacement character. Left in, it would also cut the value short, because values go to
    // libpq as C strings.
    for (const char c : valid) {
        if (c == '\0')
            out += "\xEF\xBF\xBD";
        else
            out += c;
    }
    return out;
}

// A value the server gives as text, in the field's form.
FieldValue ValueOfText(const char* text, FieldForm form) {
    // Nothing is checked here: text that is no number gives 0, and so does the empty string that
    // stands for NULL. Size is parsed as signed and then cast, which undoes BigInt: a stored -1
    // comes back as the largest 64-bit value.
    switch (form) {
    case FieldForm::Whole: return static_cast<std::int64_t>(std::strtoll(text, nullptr, 10));
    case FieldForm::Size: return static_cast<std::uint64_t>(std::strtoll(text, nullptr, 10));
    case FieldForm::Number: return std::strtod(text, nullptr);
    case FieldForm::Text: break;
    }
    return std::string(text);
}

// Row `row` of an answer to UnitsQuery.
UnitRecord RecordOf(const PGresult* result, int row) {
    UnitRecord r;
    int column = 0;
    for (const RecordField& field : kRecordFields)
        if (IsSent(field)) SetValue(field, r, ValueOfText(PQgetvalue(result, row, column++), FormOf(field)));
    return r;
}

// One connection serves the link for its whole life. The constructor throws unless the schema was
// made or looked for and its version accepted, so the other methods do not check that again. Once
// a statement is given up on, its answer stays unread and later statements fail too; going on then
// takes a new link.
class PostgresLink : public ServerLink {
public:
    enum class Use { Read, Upload };

    // Members are initialised in the order they are declared, so name_ is set before connection_
    // uses it. The parameter has been moved from by then and must not be passed on instead, and
    // the two members must not change places.
    PostgresLink(const std::string& address, std::string name, Use use, const ServerCutoff* cutoff)
        : name_(std::move(name)), connection_(address, name_, cutoff) {
        if (use == Use::Upload)
            MakeSchema();
        else
            FindSchema();
        // The server reports this setting by itself while connecting, so no query is needed, and
        // it stays the same for the session.
        encoding_ = connection_.ParameterStatus("server_encoding");
    }

    const std::string& Name() const override { return name_; }
    const std::string& Identity() const override { return identity_; }
    const std::string& Encoding() const override { return encoding_; }

    size_t CountUnits(const std::string& station) const override {
        // Selecting from a missing table would be an error, so a reader that found none answers 0.
        // The flag is set at connecting: a table made later is seen by a new link.
        if (!hasUnits_) return 0;
        // Upload stores the station's name through ServerText, so the name looked for must go the
        // same way to match.
        Result result = Select("SELECT count(*) FROM loader_units WHERE station = $1", {ServerText(station)});
        return static_cast<size_t>(std::strtoull(PQgetvalue(result.get(), 0, 0), nullptr, 10));
    }

    void Upload(const std::vector<UnitRecord>& units) override {
        // An INSERT with no rows after VALUES is a syntax error.
        if (units.empty()) return;
        std::string rows;
        std::vector<std::string> values;
        std::vector<bool> isNull;
        for (const UnitRecord& unit : units) {
            std::string row;
            for (const RecordField& field : kRecordFields) {
                if (!IsSent(field)) continue;
                // The number is taken before AddValue adds the value it stands for. With three
                // fields sent, two units give ($1, $2, $3), ($4, $5, $6). PostgreSQL takes at most
                // 65535 values in one statement, which limits the units of one call.
                row += (row.empty() ? "$" : ", $") + std::to_string(values.size() + 1);
                if (field.role == FieldRole::Time) row += "::timestamptz";
                AddValue(field, unit, values, isNull);
            }
            rows += (rows.empty() ? "(" : ", (") + row + ")";
        }
        // Values are matched to columns by position, so SentColumns has to name them in the loop's
        // order. A single statement is a transaction of its own: an error stores none of the
        // units. A unit id that is there already, or comes twice in one call, is passed over
        // without an error, so sending again after a lost answer does no harm.
        const std::string sql = "INSERT INTO loader_units (" + SentColumns() + ") VALUES " + rows +
                                " ON CONFLICT (unit_id) DO NOTHING";
        std::vector<const char*> pointers;
        // Pointers are taken once values is complete, because a growing vector moves its strings
        // and would leave earlier pointers dangling. A null pointer is how libpq is told of an SQL
        // NULL.
        for (size_t i = 0; i < values.size(); ++i) pointers.push_back(isNull[i] ? nullptr : values[i].c_str());
        connection_.Execute(sql, pointers, "cannot store the records", ServerConnection::Refusal::ForTheData);
    }

    std::vector<UnitRecord> Query(const RecordFilter& filter) const override {
        if (!hasUnits_) return {};
        std::vector<std::string> values;
        // UnitsQuery fills values while the arguments are made. Select takes values by reference,
        // so it sees them filled whichever argument is evaluated first.
        Result result = Select(UnitsQuery(filter, values), values);
        std::vector<UnitRecord> found;
        const int rows = PQntuples(result.get());
        for (int row = 0; row < rows; ++row) found.push_back(RecordOf(result.get(), row));
        return found;
    }

    // Row by row (libpq's single-row mode): the client never holds the whole answer.
    void QueryInPages(const RecordFilter& filter, size_t pageSize, const PageTaker& take) const override {
        if (!hasUnits_) return;
        std::vector<std::string> values;
        const std::string sql = UnitsQuery(filter, values);
        std::vector<const char*> pointers;
        for (const std::string& value : values) pointers.push_back(value.c_str());
        std::vector<UnitRecord> page;
        // The answer is still under way while take runs here, so take must not call this link: the
        // connection would refuse. If take throws, the rest stays unread and the connection takes
        // no further statement. When the server fails midway, the pages handed over stay handed
        // over and the units gathered since are dropped.
        connection_.Stream(sql, pointers, "cannot read the records", [&](const PGresult* row) {
            page.push_back(RecordOf(row, 0));
            if (page.size() < std::max<size_t>(pageSize, 1)) return;
            take(page);
            page.clear();
        });
        // The rest that did not fill a page: five units with a page size of 2 arrive as 2, 2 and
        // 1.
        if (!page.empty()) take(page);
    }

    std::vector<UnitOutcome> QueryOutcomes(const RecordFilter& filter) const override {
        if (!hasUnits_) return {};
        std::vector<std::string> values;
        // The same order as UnitsQuery. The unit id settles equal end times, so that repeated
        // calls list them alike.
        const std::string sql = "SELECT port_name, result, station FROM loader_units" + Where(filter, values) +
                                " ORDER BY end_time DESC NULLS LAST, unit_id DESC";
        Result result = Select(sql, values);
        std::vector<UnitOutcome> found;
        const int rows = PQntuples(result.get());
        // A result name this program does not know counts as Failed, so it cannot raise a yield.
        for (int row = 0; row < rows; ++row)
            found.push_back({PQgetvalue(result.get(), row, 0),
                             ResultFromName(PQgetvalue(result.get(), row, 1)).value_or(UnitResult::Failed),
                             PQgetvalue(result.get(), row, 2)});
        return found;
    }

private:
    [[noreturn]] void Fail(const std::string& reason, bool lasting = false) const {
        connection_.Fail(reason, lasting);
    }

    // The uploader's: makes what is missing and reads the database's identity.
    void MakeSchema() {
        // The advisory lock taken in kCreateSchema is held until the transaction ends, so a second
        // station waits there until COMMIT and then finds the tables made. If a step throws, the
        // constructor fails, the connection closes and the server rolls everything back.
        Run("BEGIN");
        Run(kCreateSchema);
        // kCreateSchema raises a lower version to 1 and leaves a higher one alone, so what is read
        // here is at least 1.
        Result version = Run("SELECT max(version) FROM loader_schema_version");
        const int found = std::atoi(PQgetvalue(version.get(), 0, 0));
        // An aggregate gives exactly one row, so row 0 can be read unchecked; were there several
        // identities, each station would still pick the same one.
        Result identity = Run("SELECT min(identity) FROM loader_server_identity");
        identity_ = PQgetvalue(identity.get(), 0, 0);
        Run("COMMIT");
        RefuseNewerSchema(found);
    }

    // A reader's: looks, and makes nothing (it may have no right to).
    void FindSchema() {
        Result found = Select(kFindSchema, {});
        // PostgreSQL writes a boolean as t or f. to_regclass gives NULL for a missing table
        // instead of an error, so an empty server gets through with hasUnits_ false.
        const bool versioned = std::string(PQgetvalue(found.get(), 0, 0)) == "t";
        hasUnits_ = std::string(PQgetvalue(found.get(), 0, 1)) == "t";
        if (!versioned) return;
        Result version = Select("SELECT max(version) FROM loader_schema_version", {});
        // A version table without rows gives NULL, read as an empty string and then as 0, which
        // passes.
        RefuseNewerSchema(std::atoi(PQgetvalue(version.get(), 0, 0)));
    }

    // Version 1 and below pass, 2 is refused. The error is marked lasting, because connecting
    // again would meet the same schema.
    void RefuseNewerSchema(int found) const {
        if (found > kServerSchemaVersion)
            Fail("the server's records schema is " + std::to_string(found) + ", newer than this program knows (" +
                     std::to_string(kServerSchemaVersion) + ")",
                 true);
    }

    // Without values Execute uses libpq's simple query, which allows several statements in one
    // string, as kCreateSchema needs.
    Result Run(const char* sql) const { return connection_.Execute(sql, {}, "cannot set up the records table"); }

    Result Select(const std::string& sql, const std::vector<std::string>& values) const {
        std::vector<const char*> pointers;
        for (const std::string& value : values) pointers.push_back(value.c_str());
        return connection_.Execute(sql, pointers, "cannot read the records");
    }

    // The units Query reads, newest first, as SQL with its values.
    static std::string UnitsQuery(const RecordFilter& filter, std::vector<std::string>& values) {
        const std::string where = Where(filter, values);
        return "SELECT " + SelectColumns(filter.consoleText) + " FROM loader_units" + where +
               " ORDER BY end_time DESC NULLS LAST, unit_id DESC";
    }

    // A filter for a start time and two results gives WHERE end_time >= $1::timestamptz AND result
    // IN ($2, $3); an empty filter gives no WHERE at all. Each value is pushed before its number
    // is taken, which keeps the numbers and the vector in step, and quotes in a value need no
    // escaping.
    static std::string Where(const RecordFilter& filter, std::vector<std::string>& values) {
        std::string where;
        auto next = [&values](const std::string& value) {
            values.push_back(value);
            return "$" + std::to_string(values.size());
        };
        auto add = [&where](const std::string& condition) {
            where += (where.empty() ? " WHERE " : " AND ") + condition;
        };
        // A unit whose end time is NULL fails this comparison, so it is left out as soon as a
        // start is given.
        if (!filter.since.empty()) add("end_time >= " + next(filter.since) + "::timestamptz");
        if (!filter.port.empty()) {
            // One parameter, named four times in the condition.
            const std::string p = next(filter.port);
            add("(port_device = " + p + " OR port_by_path = " + p + " OR port_by_id = " + p + " OR port_name = " + p +
                ")");
        }
        if (!filter.results.empty()) {
            std::string in;
            for (UnitResult result : filter.results) in += (in.empty() ? "" : ", ") + next(ResultName(result));
            add("result IN (" + in + ")");
        }
        if (!filter.station.empty()) add("station = " + next(filter.station));
        return where;
    }

    // Adds exactly one entry to both vectors whatever the value, since Upload pairs them by index
    // and has already written the $n.
    static void AddValue(const RecordField& field, const UnitRecord& unit, std::vector<std::string>& values,
                         std::vector<bool>& isNull) {
        const FieldValue value = ValueOf(field, unit);
        // Doubles go through Number because std::to_string keeps just six decimals.
        std::optional<std::string> text = std::visit(
            [](const auto& v) -> std::string {
                using Value = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<Value, std::string>)
                    return v;
                else if constexpr (std::is_same_v<Value, double>)
                    return Number(v);
                else if constexpr (std::is_same_v<Value, std::uint64_t>)
                    return BigInt(v);
                else
                    return std::to_string(v);
            },
            value);
        // A time the file holds in no readable form goes up as unknown rather than holding the queue.
        if (field.role == FieldRole::Time)
            text = CanonicalUtc(*text);
        else if (field.role != FieldRole::UnitId)
            text = ServerText(*text);
        // An unreadable time leaves an empty placeholder here, with its null flag set. A unit id
        // is sent without ServerText: replacing characters could make two ids equal, and the
        // second unit would then be passed over as stored.
        values.push_back(text.value_or(""));
        isNull.push_back(!text);
    }

    // The file stores sizes as SQLite's signed 64 bits: sent the same way, so that no value
    // the server's bigint refuses can hold up the queue.
    static std::string BigInt(std::uint64_t value) { return std::to_string(static_cast<std::int64_t>(value)); }

    // 17 significant digits bring the same double back, at the price of 0.1 going up as
    // 0.10000000000000001. Infinities and NaN are sent as 0.
    static std::string Number(double value) {
        char text[64];
        std::snprintf(text, sizeof text, "%.17g", std::isfinite(value) ? value : 0.0);
        return text;
    }

    std::string name_;
    ServerConnection connection_;
    std::string identity_;
    std::string encoding_;
    bool hasUnits_ = true;  // false: a reader found no table yet
};

std::unique_ptr<ServerLink> Connect(const std::string& address, PostgresLink::Use use, const ServerCutoff* cutoff) {
    const std::string name = ServerDisplayName(address);
    // Checked before any connection is tried. The error is lasting, as the same address would fail
    // again.
    if (const std::string problem = ServerAddressProblem(address); !problem.empty())
        throw ServerError(name + ": " + problem, true);
    return std::make_unique<PostgresLink>(address, name, use, cutoff);
}

}  // namespace

std::string ServerAddressProblem(const std::string& address) {
    // libpq would read an empty string as all defaults and try a local server.
    if (address.empty()) return "the records server's address is empty";
    std::string reason;
    const std::optional<Settings> settings = ReadAddress(address, reason);
    if (!settings) return "the records server's address cannot be read: " + reason;
    // ReadAddress has merged nested addresses by now, so a password inside a dbname is found too.
    if (!Setting(*settings, "password").empty())
        return "the records server's address holds a password; keep it out of the address: use ~/.pgpass, "
               "a service file (service=NAME) or the PGPASSWORD environment variable";
    return "";
}

std::string ServerDisplayName(const std::string& address) {
    std::string reason;
    const std::optional<Settings> settings = ReadAddress(address, reason);
    // No part of an unreadable address is shown, since it cannot be told which part is a password.
    if (!settings) return "records server (unreadable address)";
    const std::string service = Setting(*settings, "service");
    if (!service.empty()) return "records server service " + service;
    // With host db1, port 5433 and dbname line the name ends in db1:5433/line; with none of them
    // set, in localhost/.
    std::string host = Setting(*settings, "host");
    if (host.empty()) host = Setting(*settings, "hostaddr");
    const std::string port = Setting(*settings, "port");
    const std::string dbname = Setting(*settings, "dbname");
    return "records server postgresql://" + (host.empty() ? "localhost" : host) + (port.empty() ? "" : ":" + port) +
           "/" + dbname;
}

bool ServerLinkBuilt() { return true; }

std::unique_ptr<ServerLink> ConnectToServer(const std::string& address, const ServerCutoff* cutoff) {
    return Connect(address, PostgresLink::Use::Upload, cutoff);
}

std::unique_ptr<ServerLink> ConnectToServerForReading(const std::string& address, const ServerCutoff* cutoff) {
    return Connect(address, PostgresLink::Use::Read, cutoff);
}

}  // namespace records
