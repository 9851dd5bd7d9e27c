// The records server through libpq.
#include <libpq-fe.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "records/server_link.h"
#include "records/utc_time.h"
#include "records/utf8_text.h"

namespace records {

namespace {

// The server schema this program writes; a server of a newer one is left alone.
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
)sql";

// The columns Upload sends, in order.
const char* const kColumns[] = {
    "unit_id",     "station",      "port_device",   "port_by_path",  "port_by_id",      "port_name",
    "line_index",  "kind",         "start_time",    "end_time",      "image_name",      "image_size",
    "image_crc",   "bytes_sent",   "average_speed", "block_retries", "result",          "status_text",
    "console_text", "program_version", "program_revision", "job_fingerprint"};
// 22 columns. The same count sizes AddValues' row and numbers Upload's placeholders, so a new
// column needs its entry here and in AddValues at the same position.
constexpr size_t kColumnCount = sizeof kColumns / sizeof kColumns[0];

// The columns Query reads, in UnitRecord's terms; times in the records' own form; without
// the console text, '' in its place.
std::string SelectColumns(bool consoleText) {
    // The order is a contract with RecordOf, which reads by position: the '' in place of the
    // console text keeps the program version at column 19. AT TIME ZONE 'UTC' makes the text
    // independent of the session's time zone, so an end at 12:00:00.5+02 comes out as
    // T10:00:00.500Z.
    return std::string("unit_id, station, port_device, port_by_path, port_by_id, port_name, line_index, kind, "
                       "to_char(start_time AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'), "
                       "to_char(end_time AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'), "
                       "image_name, image_size, image_crc, bytes_sent, average_speed, block_retries, result, "
                       "status_text, ") +
           (consoleText ? "console_text" : "''") + ", program_version, program_revision, job_fingerprint";
}

struct ConninfoFree {
    void operator()(PQconninfoOption* options) const { PQconninfoFree(options); }
};
using Conninfo = std::unique_ptr<PQconninfoOption, ConninfoFree>;

struct ResultClear {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultClear>;

// libpq wants PQfinish even for a connection that failed to open. As the deleter of connection_ it
// also runs when PostgresLink's constructor throws, which closes the session and rolls back an
// open transaction.
struct ConnectionFinish {
    void operator()(PGconn* connection) const { PQfinish(connection); }
};

// libpq's reason quotes the address, or the part of it at fault, which may be the password:
// each quoted part longer than a character ("=", "]" stay) is left out.
std::string WithoutQuotedParts(const std::string& reason) {
    std::string shown;
    size_t from = 0;
    for (size_t open; (open = reason.find('"', from)) != std::string::npos;) {
        const size_t close = reason.find('"', open + 1);
        if (close == std::string::npos) break;
        shown.append(reason, from, open - from);
        shown += close - open - 1 <= 1 ? reason.substr(open, close - open + 1) : "\"\xE2\x80\xA6\"";
        from = close + 1;
    }
    return shown + reason.substr(from);
}

// The address's settings, or null with libpq's reason (no part of the address in it).
Conninfo Parse(const std::string& address, std::string& reason) {
    char* error = nullptr;
    // libpq fills in only what the address itself spells out: a password from PGPASSWORD or
    // ~/.pgpass does not show up here, and a service name is not looked up.
    Conninfo options(PQconninfoParse(address.c_str(), &error));
    if (!options) {
        // libpq leaves the error null when it ran out of memory. The text is copied before
        // PQfreemem releases it.
        reason = WithoutQuotedParts(error ? error : "out of memory");
        PQfreemem(error);
        while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
    }
    return options;
}

// Walks libpq's array up to the entry with a null keyword. A setting the address leaves out has a
// null value and reads as "", the same as an empty one.
std::string Setting(const PQconninfoOption* options, const char* keyword) {
    for (const PQconninfoOption* option = options; option && option->keyword; ++option)
        if (std::string(option->keyword) == keyword && option->val) return option->val;
    return "";
}

// libpq's messages end in a line end and may run over lines: one line.
std::string OneLine(const char* message) {
    std::string text = message ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    for (char& c : text)
        if (c == '\n') c = ' ';
    return text.empty() ? "no reason given" : text;
}

// PostgreSQL's text holds UTF-8 without NUL; a receiver's console may send anything.
std::string ServerText(const std::string& text) {
    // A NUL is valid UTF-8, so it needs its own check below. Parameters go to libpq as C strings,
    // and one left in would cut the text there: "ab", NUL, "c" would arrive as "ab". With the
    // three-byte replacement the four bytes become six and the "c" is kept.
    std::string valid = ValidUtf8(text);
    std::string out;
    out.reserve(valid.size());
    for (const char c : valid) {
        if (c == '\0')
            out += "\xEF\xBF\xBD";
        else
            out += c;
    }
    return out;
}

// Row `row` of an answer to UnitsQuery.
UnitRecord RecordOf(const PGresult* result, int row) {
    // PQgetvalue gives "" for an SQL NULL, so a unit without a known start or end gets an empty
    // time.
    auto text = [&](int column) { return std::string(PQgetvalue(result, row, column)); };
    auto number = [&](int column) { return std::strtoll(PQgetvalue(result, row, column), nullptr, 10); };
    UnitRecord r;
    r.unitId = text(0);
    r.station = text(1);
    r.portDevice = text(2);
    r.portByPath = text(3);
    r.portById = text(4);
    r.portName = text(5);
    r.lineIndex = static_cast<int>(number(6));
    // A kind this program does not know reads as Upgrade, and further down an unknown result as
    // Failed, so one odd row does not stop a whole query.
    r.kind = KindFromName(text(7)).value_or(UnitKind::Upgrade);
    r.startTime = text(8);
    r.endTime = text(9);
    r.imageName = text(10);
    // Undoes BigInt's cast: a size stored as -1 comes back as 18446744073709551615, the value that
    // was sent.
    r.imageSize = static_cast<std::uint64_t>(number(11));
    r.imageCrc = text(12);
    r.bytesSent = static_cast<std::uint64_t>(number(13));
    r.averageSpeed = std::strtod(PQgetvalue(result, row, 14), nullptr);
    r.blockRetries = static_cast<int>(number(15));
    r.result = ResultFromName(text(16)).value_or(UnitResult::Failed);
    r.statusText = text(17);
    r.consoleText = text(18);
    r.programVersion = text(19);
    r.programRevision = text(20);
    r.jobFingerprint = text(21);
    return r;
}

// One open connection to a PostgreSQL server. The constructor connects and brings the schema up to
// date, so an object that exists is ready for Upload and the queries. Failures leave as
// ServerError with the server's name in front. There is no reconnecting: the uploader drops the
// link after an error and makes a new one.
class PostgresLink : public ServerLink {
public:
    PostgresLink(const std::string& address, std::string name) : name_(std::move(name)) {
        // Keywords after the address override it: none does here but what it leaves unset
        // counts, so the address's own connect_timeout or sslmode wins.
        const char* keywords[] = {"connect_timeout", "application_name", "client_encoding", "dbname", nullptr};
        const char* values[] = {"5", "software-loader", "UTF8", address.c_str(), nullptr};
        // The last argument has libpq take dbname apart as a whole address, a URI or key=value
        // pairs. Without it the address would be taken for the name of a database.
        connection_.reset(PQconnectdbParams(keywords, values, 1));
        if (!connection_) Fail("cannot connect: out of memory");
        if (PQstatus(connection_.get()) != CONNECTION_OK)
            Fail("cannot connect: " + OneLine(PQerrorMessage(connection_.get())));
        // A server that stops answering mid-statement must not hold the uploader forever.
        Run("SET statement_timeout = 30000");
        // The advisory lock in kCreateSchema is held until the transaction ends, so the version is
        // read before another station can change the schema. If a step throws, the connection
        // closes and the server undoes what was begun.
        Run("BEGIN");
        Run(kCreateSchema);
        // max() answers with exactly one row, so row 0 can be read without a check.
        Result version = Run("SELECT max(version) FROM loader_schema_version");
        const int found = std::atoi(PQgetvalue(version.get(), 0, 0));
        Run("COMMIT");
        // Marked lasting, since trying again cannot help: the uploader then turns itself off for
        // the run instead of retrying.
        if (found > kServerSchemaVersion)
            Fail("the server's records schema is " + std::to_string(found) + ", newer than this program knows (" +
                     std::to_string(kServerSchemaVersion) + ")",
                 true);
    }

    const std::string& Name() const override { return name_; }

    // Sends the batch as one INSERT, so either the whole batch is stored or none of it, and the
    // caller can mark it as a whole. The protocol takes at most 65535 parameters in a statement;
    // at 22 a unit that allows 2978 units, so a larger batch would fail.
    void Upload(const std::vector<UnitRecord>& units) override {
        if (units.empty()) return;
        std::string sql = "INSERT INTO loader_units (";
        for (size_t c = 0; c < kColumnCount; ++c) sql += (c ? ", " : "") + std::string(kColumns[c]);
        sql += ") VALUES ";
        std::vector<std::string> values;
        values.reserve(units.size() * kColumnCount);
        std::vector<bool> isNull;
        for (size_t u = 0; u < units.size(); ++u) {
            sql += u ? ", (" : "(";
            for (size_t c = 0; c < kColumnCount; ++c) {
                // Placeholders count from 1 across all rows: the second unit (u = 1) starts at 1 *
                // 22 + 0 + 1 = $23, and its start time is $31. AddValues appends values in the
                // same order.
                sql += (c ? ", $" : "$") + std::to_string(u * kColumnCount + c + 1);
                if (c == 8 || c == 9) sql += "::timestamptz";
            }
            sql += ")";
            AddValues(units[u], values, isNull);
        }
        // A unit sent again after a lost answer or a failed marking is skipped, not refused, and
        // the row already there is left as it was.
        sql += " ON CONFLICT (unit_id) DO NOTHING";
        // Filled only once values is complete: strings that move as the vector grows would leave
        // these pointers dangling. A null pointer is how libpq sends SQL NULL.
        std::vector<const char*> pointers;
        for (size_t i = 0; i < values.size(); ++i) pointers.push_back(isNull[i] ? nullptr : values[i].c_str());
        Result result(PQexecParams(connection_.get(), sql.c_str(), static_cast<int>(pointers.size()), nullptr,
                                   pointers.data(), nullptr, nullptr, 0));
        Check(result.get(), "cannot store the records");
    }

    std::vector<UnitRecord> Query(const RecordFilter& filter) const override {
        std::vector<std::string> values;
        // UnitsQuery fills values while it builds the text, so both must come from the same call.
        // The whole answer is held in memory here; QueryInPages is for large ones.
        Result result = Select(UnitsQuery(filter, values), values);
        std::vector<UnitRecord> found;
        const int rows = PQntuples(result.get());
        for (int row = 0; row < rows; ++row) found.push_back(RecordOf(result.get(), row));
        return found;
    }

    // Row by row (libpq's single-row mode): the client never holds the whole answer.
    void QueryInPages(const RecordFilter& filter, size_t pageSize, const PageTaker& take) const override {
        std::vector<std::string> values;
        const std::string sql = UnitsQuery(filter, values);
        std::vector<const char*> pointers;
        for (const std::string& value : values) pointers.push_back(value.c_str());
        PGconn* connection = connection_.get();
        if (!PQsendQueryParams(connection, sql.c_str(), static_cast<int>(pointers.size()), nullptr, pointers.data(),
                               nullptr, nullptr, 0) ||
            !PQsetSingleRowMode(connection))
            Fail("cannot read the records: " + OneLine(PQerrorMessage(connection)));
        std::vector<UnitRecord> page;
        std::string error;
        // Every result is taken, an error's too: the connection is only free again after the last.
        while (PGresult* raw = PQgetResult(connection)) {
            const Result result(raw);
            const ExecStatusType status = PQresultStatus(raw);
            if (status == PGRES_SINGLE_TUPLE && error.empty()) {
                page.push_back(RecordOf(raw, 0));
                // A page size of 0 counts as 1. With 100 and 250 rows, take gets 100, 100 and,
                // after the loop, the last 50.
                if (page.size() < std::max<size_t>(pageSize, 1)) continue;
                take(page);
                page.clear();
            } else if (status != PGRES_TUPLES_OK && status != PGRES_SINGLE_TUPLE && error.empty()) {
                error = OneLine(PQresultErrorMessage(raw));
            }
        }
        // Thrown only after the loop has emptied the connection. Pages already taken stay with the
        // caller; rows of the unfinished page are not handed over.
        if (!error.empty()) Fail("cannot read the records: " + error);
        if (!page.empty()) take(page);
    }

    std::vector<UnitOutcome> QueryOutcomes(const RecordFilter& filter) const override {
        std::vector<std::string> values;
        // Fetches three columns instead of whole units. PostgreSQL sorts NULL first in descending
        // order, so NULLS LAST keeps units without an end time from heading the list; unit_id
        // settles equal times, so the order is the same on each call.
        const std::string sql = "SELECT port_name, result, station FROM loader_units" + Where(filter, values) +
                                " ORDER BY end_time DESC NULLS LAST, unit_id DESC";
        Result result = Select(sql, values);
        std::vector<UnitOutcome> found;
        const int rows = PQntuples(result.get());
        for (int row = 0; row < rows; ++row)
            found.push_back({PQgetvalue(result.get(), row, 0),
                             ResultFromName(PQgetvalue(result.get(), row, 1)).value_or(UnitResult::Failed),
                             PQgetvalue(result.get(), row, 2)});
        return found;
    }

private:
    // Uses the display name, not the address. Unless told otherwise a failure is not lasting, and
    // the uploader tries again after a pause.
    [[noreturn]] void Fail(const std::string& reason, bool lasting = false) const {
        throw ServerError(name_ + ": " + reason, lasting);
    }

    void Check(const PGresult* result, const std::string& doing) const {
        // libpq returns no result at all when it runs out of memory or cannot send the command;
        // that counts as a failure too.
        const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return;
        Fail(doing + ": " + OneLine(PQerrorMessage(connection_.get())));
    }

    Result Run(const char* sql) const {
        // PQexec accepts several statements in one string, as kCreateSchema needs, but takes no
        // parameters. It stops at the first statement that fails and returns that one's result, so
        // Check sees an error anywhere in the script.
        Result result(PQexec(connection_.get(), sql));
        Check(result.get(), "cannot set up the records table");
        return result;
    }

    Result Select(const std::string& sql, const std::vector<std::string>& values) const {
        std::vector<const char*> pointers;
        for (const std::string& value : values) pointers.push_back(value.c_str());
        Result result(PQexecParams(connection_.get(), sql.c_str(), static_cast<int>(pointers.size()), nullptr,
                                   pointers.data(), nullptr, nullptr, 0));
        Check(result.get(), "cannot read the records");
        return result;
    }

    // The units Query reads, newest first, as SQL with its values.
    static std::string UnitsQuery(const RecordFilter& filter, std::vector<std::string>& values) {
        // Built first because it fills values; the selected columns take no parameters, so the
        // numbering starts in the WHERE part.
        const std::string where = Where(filter, values);
        return "SELECT " + SelectColumns(filter.consoleText) + " FROM loader_units" + where +
               " ORDER BY end_time DESC NULLS LAST, unit_id DESC";
    }

    // Turns the filter into conditions joined by AND; filter texts travel as parameters and never
    // become part of the SQL. With a time, a port, two results and a station the numbers are $1,
    // $2, $3 and $4, and $5. An empty filter gives "", which selects every unit. values must come
    // in empty, or the numbers start later.
    static std::string Where(const RecordFilter& filter, std::vector<std::string>& values) {
        std::string where;
        auto next = [&values](const std::string& value) {
            values.push_back(value);
            return "$" + std::to_string(values.size());
        };
        auto add = [&where](const std::string& condition) {
            where += (where.empty() ? " WHERE " : " AND ") + condition;
        };
        // A comparison with NULL is not true, so units without an end time drop out as soon as a
        // start of the period is given.
        if (!filter.since.empty()) add("end_time >= " + next(filter.since) + "::timestamptz");
        if (!filter.port.empty()) {
            // One value is enough for all four comparisons, since a numbered placeholder may be
            // used repeatedly.
            const std::string p = next(filter.port);
            add("(port_device = " + p + " OR port_by_path = " + p + " OR port_by_id = " + p + " OR port_name = " + p +
                ")");
        }
        // No results chosen means no condition at all; an empty IN () would be a syntax error.
        if (!filter.results.empty()) {
            std::string in;
            for (UnitResult result : filter.results) in += (in.empty() ? "" : ", ") + next(ResultName(result));
            add("result IN (" + in + ")");
        }
        if (!filter.station.empty()) add("station = " + next(filter.station));
        return where;
    }

    // Appends one unit's 22 values in the order of kColumns, and one isNull entry for each, so the
    // two vectors stay in step across units.
    static void AddValues(const UnitRecord& r, std::vector<std::string>& values, std::vector<bool>& isNull) {
        const auto time = [](const std::string& text) { return CanonicalUtc(text); };
        const auto start = time(r.startTime);
        const auto end = time(r.endTime);
        // The port's name comes from PortName(), not from the portName field. Too few entries
        // would compile and leave the last columns empty, so count them when the columns change.
        const std::string row[kColumnCount] = {
            r.unitId, ServerText(r.station), ServerText(r.portDevice), ServerText(r.portByPath),
            ServerText(r.portById), ServerText(r.PortName()), std::to_string(r.lineIndex), KindName(r.kind),
            start.value_or(""), end.value_or(""), ServerText(r.imageName), BigInt(r.imageSize),
            ServerText(r.imageCrc), BigInt(r.bytesSent), Number(r.averageSpeed),
            std::to_string(r.blockRetries), ResultName(r.result), ServerText(r.statusText),
            ServerText(r.consoleText), ServerText(r.programVersion), ServerText(r.programRevision),
            ServerText(r.jobFingerprint)};
        for (size_t c = 0; c < kColumnCount; ++c) {
            values.push_back(row[c]);
            // A time the file holds in no readable form goes up as unknown rather than holding the queue.
            isNull.push_back((c == 8 && !start) || (c == 9 && !end));
        }
    }

    // The file stores sizes as SQLite's signed 64 bits: sent the same way, so that no value
    // the server's bigint refuses can hold up the queue.
    static std::string BigInt(std::uint64_t value) { return std::to_string(static_cast<std::int64_t>(value)); }

    static std::string Number(double value) {
        char text[64];
        // 17 significant digits bring a double back exactly. Infinity and NaN go up as 0.
        std::snprintf(text, sizeof text, "%.17g", std::isfinite(value) ? value : 0.0);
        return text;
    }

    std::string name_;
    std::unique_ptr<PGconn, ConnectionFinish> connection_;
};

}  // namespace

// Returns "" for an address that can be used, otherwise a sentence for the operator. Nothing is
// contacted: only the address's form is checked.
std::string ServerAddressProblem(const std::string& address) {
    if (address.empty()) return "the records server's address is empty";
    std::string reason;
    const Conninfo options = Parse(address, reason);
    if (!options) return "the records server's address cannot be read: " + reason;
    if (!Setting(options.get(), "password").empty())
        return "the records server's address holds a password; keep it out of the address: use ~/.pgpass, "
               "a service file (service=NAME) or the PGPASSWORD environment variable";
    return "";
}

std::string ServerDisplayName(const std::string& address) {
    std::string reason;
    const Conninfo options = Parse(address, reason);
    if (!options) return "records server (unreadable address)";
    const std::string service = Setting(options.get(), "service");
    if (!service.empty()) return "records server service " + service;
    std::string host = Setting(options.get(), "host");
    if (host.empty()) host = Setting(options.get(), "hostaddr");
    const std::string port = Setting(options.get(), "port");
    const std::string user = Setting(options.get(), "user");
    const std::string dbname = Setting(options.get(), "dbname");
    return "records server postgresql://" + (user.empty() ? "" : user + "@") + (host.empty() ? "localhost" : host) +
           (port.empty() ? "" : ":" + port) + "/" + dbname;
}

bool ServerLinkBuilt() { return true; }

std::unique_ptr<ServerLink> ConnectToServer(const std::string& address) {
    // Made before the check, because it also has an answer for an unreadable address and the error
    // below needs a name.
    const std::string name = ServerDisplayName(address);
    // An address that is empty, unreadable or holds a password stays so for the whole run, hence
    // lasting. A failed connection, thrown by the constructor, is not, and may be tried again.
    if (const std::string problem = ServerAddressProblem(address); !problem.empty())
        throw ServerError(name + ": " + problem, true);
    return std::make_unique<PostgresLink>(address, name);
}

}  // namespace records
