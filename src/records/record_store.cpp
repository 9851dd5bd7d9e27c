#include "records/record_store.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <variant>

#include <sqlite3.h>

#include "platform/file_access.h"
#include "platform/path_parts.h"
#include "platform/sha256.h"
#include "records/record_fields.h"
#include "records/unit_id.h"
#include "records/utc_time.h"
#include "platform/utf8_text.h"

namespace records {

namespace {

// kMigrations[i] takes a file from schema version i to i + 1; version 0 is an empty file.
// A new column or table is a new step at the end; a step once released changes only to
// mend a fault in it (step 3 once gave older rows random ids, so a file migrated twice
// sent its units twice).
const char* const kMigrations[] = {
    R"sql(
CREATE TABLE schema_version (version INTEGER NOT NULL);
INSERT INTO schema_version VALUES (0);
CREATE TABLE units (
    id INTEGER PRIMARY KEY,
    port_device TEXT NOT NULL,
    port_by_path TEXT NOT NULL,
    line_index INTEGER NOT NULL,
    kind TEXT NOT NULL,
    start_time TEXT NOT NULL,
    end_time TEXT NOT NULL,
    image_name TEXT NOT NULL,
    image_size INTEGER NOT NULL,
    image_crc TEXT NOT NULL,
    bytes_sent INTEGER NOT NULL,
    average_speed REAL NOT NULL,
    block_retries INTEGER NOT NULL,
    result TEXT NOT NULL,
    status_text TEXT NOT NULL,
    console_text TEXT NOT NULL,
    program_version TEXT NOT NULL
);
CREATE INDEX units_by_end_time ON units (end_time);
CREATE INDEX units_by_device ON units (port_device);
CREATE INDEX units_by_path ON units (port_by_path);
)sql",
    // The by-id name, and the name the line opens, which groups a port's units: older
    // rows were grouped by their by-path name, else their device.
    R"sql(
ALTER TABLE units ADD COLUMN port_by_id TEXT NOT NULL DEFAULT '';
ALTER TABLE units ADD COLUMN port_name TEXT NOT NULL DEFAULT '';
UPDATE units SET port_name = CASE port_by_path WHEN '' THEN port_device ELSE port_by_path END;
CREATE INDEX units_by_port_name ON units (port_name);
)sql",
    // Where and what: each unit's id (older rows get one made from the row itself, so that
    // they can go to the line's server too, and two copies of one file migrated apart give
    // the server the same units), the station, the program's revision and the job; and
    // whether the server has the unit. Older rows keep an empty station: the file may have
    // come from another PC.
    R"sql(
ALTER TABLE units ADD COLUMN unit_id TEXT NOT NULL DEFAULT '';
ALTER TABLE units ADD COLUMN station TEXT NOT NULL DEFAULT '';
ALTER TABLE units ADD COLUMN program_revision TEXT NOT NULL DEFAULT '';
ALTER TABLE units ADD COLUMN job_fingerprint TEXT NOT NULL DEFAULT '';
ALTER TABLE units ADD COLUMN uploaded INTEGER NOT NULL DEFAULT 0;
UPDATE units SET unit_id = row_unit_id(id, port_device, port_by_path, line_index, kind, start_time, end_time,
    image_name, image_size, image_crc, bytes_sent, average_speed, block_retries, result, status_text,
    console_text, program_version, port_by_id, port_name);
CREATE UNIQUE INDEX units_by_unit_id ON units (unit_id);
CREATE INDEX units_by_station ON units (station);
CREATE INDEX units_waiting ON units (id) WHERE uploaded = 0;
)sql",
    // Units the server refused for what they hold: kept with the server's reason and out
    // of the queue, so that one unit cannot hold up the others. And the records server the
    // uploaded marks refer to: a server made anew (or another) holds none of those units.
    R"sql(
ALTER TABLE units ADD COLUMN refused INTEGER NOT NULL DEFAULT 0;
ALTER TABLE units ADD COLUMN refusal TEXT NOT NULL DEFAULT '';
CREATE INDEX units_to_send ON units (id) WHERE uploaded = 0 AND refused = 0;
CREATE INDEX units_refused ON units (id) WHERE refused = 1;
CREATE TABLE uploaded_to (server_identity TEXT NOT NULL);
)sql",
};
constexpr int kSchemaVersion = static_cast<int>(sizeof kMigrations / sizeof kMigrations[0]);

// A column as a file of `schemaVersion` gives it, for a SELECT list.
std::string ColumnAsOf(const RecordField& field, int schemaVersion) {
    return schemaVersion >= field.since ? field.name : field.before;
}

// Every column in the table's order, as a file of `schemaVersion` gives it, for a SELECT
// list; without the console text, '' in its place.
std::string SelectColumns(int schemaVersion, bool consoleText) {
    std::string list;
    for (const RecordField& field : kRecordFields) {
        if (!list.empty()) list += ", ";
        list += field.role == FieldRole::ConsoleText && !consoleText ? "''" : ColumnAsOf(field, schemaVersion);
    }
    return list;
}

// The INSERT of a unit: every column but the id, which the file gives.
std::string InsertStatement() {
    std::string placeholders;
    for (const RecordField& field : kRecordFields)
        if (IsSent(field)) placeholders += placeholders.empty() ? "?" : ", ?";
    return "INSERT INTO units (" + SentColumns() + ") VALUES (" + placeholders + ") ON CONFLICT (unit_id) DO NOTHING";
}

// How long a statement waits for another connection's write lock before it gives up
// with SQLITE_BUSY. Short: the record writer keeps the unit and tries again later.
constexpr int kBusyWaitMs = 1000;

// Failures that pass: a lock held by another connection, a full disk, an I/O error.
bool IsTransient(int sqliteCode) {
    switch (sqliteCode & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_NOMEM:
    case SQLITE_PROTOCOL: return true;
    default: return false;
    }
}

// A URI that opens the file read-only and without locks or its -shm file: for a reader
// who may not create files beside it. Characters that mean something in a URI are escaped.
std::string ImmutableUri(const std::string& path) {
    std::string uri = "file:";
    if (path.compare(0, 2, "//") == 0) uri += "//";  // an empty authority keeps the path's own slashes
    for (const char c : path) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '/' || c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            uri += c;
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
            uri += escaped;
        }
    }
    return uri + "?immutable=1";
}

// A prepared statement, finalized on every path out.
class Statement {
public:
    Statement(sqlite3* db, const std::string& sql) {
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool Ok() const { return stmt_ != nullptr; }
    sqlite3_stmt* Get() const { return stmt_; }
    void Bind(int index, const std::string& text) {
        sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    void Bind(int index, std::int64_t value) { sqlite3_bind_int64(stmt_, index, value); }
    void Bind(int index, double value) { sqlite3_bind_double(stmt_, index, value); }
    // A size as SQLite's signed 64 bits.
    void Bind(int index, const FieldValue& value) {
        std::visit(
            [&](const auto& v) {
                using Value = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<Value, std::uint64_t>)
                    Bind(index, static_cast<std::int64_t>(v));
                else
                    Bind(index, v);
            },
            value);
    }
    std::string Text(int column) const {
        const auto* text = sqlite3_column_text(stmt_, column);
        return text ? std::string(reinterpret_cast<const char*>(text),
                                  static_cast<size_t>(sqlite3_column_bytes(stmt_, column)))
                    : std::string();
    }
    std::int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
    FieldValue Value(int column, FieldForm form) const {
        switch (form) {
        case FieldForm::Whole: return Int(column);
        case FieldForm::Size: return static_cast<std::uint64_t>(Int(column));
        case FieldForm::Number: return sqlite3_column_double(stmt_, column);
        case FieldForm::Text: break;
        }
        return Text(column);
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// The last `limit` bytes, not starting inside a UTF-8 sequence.
std::string LastBytes(const std::string& text, size_t limit) {
    if (text.size() <= limit) return text;
    size_t start = text.size() - limit;
    for (int i = 0; i < 3 && start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80; ++i)
        ++start;
    return text.substr(start);
}

std::string Canonical(const std::string& time) {
    auto canonical = CanonicalUtc(time);
    return canonical ? *canonical : time;
}

// row_unit_id(column, ...): a unit id (32 hex digits) made from the SHA-256 of the values,
// each with its type and length, so that no two different rows run together.
void RowUnitId(sqlite3_context* context, int count, sqlite3_value** values) {
    std::string row;
    for (int i = 0; i < count; ++i) {
        sqlite3_value* value = values[i];
        std::string text;
        switch (sqlite3_value_type(value)) {
        case SQLITE_INTEGER: text = "i" + std::to_string(sqlite3_value_int64(value)); break;
        case SQLITE_FLOAT: {  // its bits: the same on every system, whatever printf makes of it
            const double number = sqlite3_value_double(value);
            std::uint64_t bits = 0;
            std::memcpy(&bits, &number, sizeof bits);
            text = "f" + std::to_string(bits);
            break;
        }
        case SQLITE_NULL: text = "n"; break;
        default: {  // text and blobs alike: their bytes
            const auto* bytes = static_cast<const char*>(sqlite3_value_blob(value));
            text = "t" + std::string(bytes ? bytes : "", static_cast<size_t>(sqlite3_value_bytes(value)));
            break;
        }
        }
        row += std::to_string(text.size()) + ":" + text;
    }
    try {
        const std::string id = platform::Sha256Hex(row).substr(0, 32);
        sqlite3_result_text(context, id.c_str(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
    } catch (const std::exception& e) {
        sqlite3_result_error(context, e.what(), -1);
    }
}

// The WHERE clause of a filter, with its values in binding order.
std::string WhereClause(const RecordFilter& filter, int schemaVersion, std::vector<std::string>& values) {
    std::string where;
    auto add = [&where](const std::string& condition) { where += (where.empty() ? " WHERE " : " AND ") + condition; };
    if (!filter.since.empty()) {
        add("end_time >= ?");
        values.push_back(LowerBoundText(filter.since));
    }
    if (!filter.port.empty()) {
        // A file of schema 1 names a port by its device and by-path name only.
        const int names = schemaVersion >= 2 ? 4 : 2;
        add(names == 4 ? "(port_device = ? OR port_by_path = ? OR port_by_id = ? OR port_name = ?)"
                       : "(port_device = ? OR port_by_path = ?)");
        for (int i = 0; i < names; ++i) values.push_back(filter.port);
    }
    if (!filter.results.empty()) {
        std::string in;
        for (UnitResult result : filter.results) {
            in += in.empty() ? "?" : ", ?";
            values.push_back(ResultName(result));
        }
        add("result IN (" + in + ")");
    }
    if (!filter.station.empty()) {
        add(ColumnAsOf(FieldOf(&UnitRecord::station), schemaVersion) + " = ?");
        values.push_back(filter.station);
    }
    return where;
}

}  // namespace

int CurrentSchemaVersion() { return kSchemaVersion; }

bool RecordStoreError::Transient() const { return IsTransient(sqliteCode_); }

RecordStore::RecordStore(const std::string& path, Access access) : path_(path) {
    if (access == Access::ReadOnly) {
        OpenForReading();
        return;
    }
    // SQLite's own words for these cases ("unable to open database file") do not tell an
    // operator what to fix, so the folder and the file are checked first.
    const std::string folder = platform::FolderOfFile(path);
    const std::string folderRefusal = platform::WhyFolderRefusesNewFiles(folder);
    if (!folderRefusal.empty()) Fail("cannot write in the folder " + folder + ": " + folderRefusal);
    if (platform::FileExists(path)) {
        const std::string fileRefusal = platform::WhyFileRefusesWrites(path);
        if (!fileRefusal.empty()) Fail("cannot write: " + fileRefusal);
    }
    Open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (sqlite3_db_readonly(db_.get(), "main") == 1) Fail("cannot write: the file is read-only");
    version_ = ReadSchemaVersion();
    RefuseNewerSchema();
    // WAL: a reader never blocks the writer, and a commit is one append. FULL makes
    // each unit's commit survive a power cut, not only a crash of the program.
    Execute("PRAGMA journal_mode=WAL");
    Execute("PRAGMA synchronous=FULL");
    if (sqlite3_create_function(db_.get(), "row_unit_id", -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                RowUnitId, nullptr, nullptr) != SQLITE_OK)
        FailSqlite("cannot use the file");
    if (version_ < kSchemaVersion) Migrate();
}

void RecordStore::OpenForReading() {
    if (!platform::FileExists(path_)) Fail(std::string("cannot open: ") + std::strerror(ENOENT));
    try {
        Open(path_, SQLITE_OPEN_READONLY);
        version_ = ReadSchemaVersion();
    } catch (const RecordStoreError& e) {
        // A file in WAL mode is read through its -shm file, which a reader who may not
        // write beside the file (another user's folder, a read-only mount) cannot create.
        // Such a file is read as it lies on disk, without locks.
        const int code = e.SqliteCode() & 0xFF;
        if (code != SQLITE_READONLY && code != SQLITE_CANTOPEN) throw;
        Open(ImmutableUri(path_), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
        version_ = ReadSchemaVersion();
    }
    RefuseNewerSchema();
}

void RecordStore::Open(const std::string& name, int flags) {
    sqlite3* db = nullptr;
    const int opened = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
    db_.reset(db);  // a handle comes back even when the open fails
    if (opened != SQLITE_OK) FailSqlite("cannot open");
    sqlite3_busy_timeout(db_.get(), kBusyWaitMs);
}

void RecordStore::RefuseNewerSchema() const {
    if (version_ > kSchemaVersion)
        Fail("written by a newer version of the program (records schema " + std::to_string(version_) +
             "; this program knows up to " + std::to_string(kSchemaVersion) + ")");
}

RecordStore::~RecordStore() = default;

void RecordStore::Closer::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

void RecordStore::Fail(const std::string& reason, int sqliteCode) const {
    throw RecordStoreError(path_ + ": " + reason, sqliteCode);
}

void RecordStore::FailSqlite(const std::string& doing) const {
    const int code = db_.get() ? sqlite3_extended_errcode(db_.get()) : SQLITE_NOMEM;
    const std::string detail = db_.get() ? sqlite3_errmsg(db_.get()) : "out of memory";
    if ((code & 0xFF) == SQLITE_NOTADB) Fail("not a records database (" + detail + ")", code);
    Fail(doing + ": " + detail, code);
}

void RecordStore::Execute(const char* sql) const {
    if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) FailSqlite("cannot use the file");
}

int RecordStore::ReadSchemaVersion() const {
    Statement tables(db_.get(), "SELECT name FROM sqlite_master WHERE type = 'table'");
    if (!tables.Ok()) FailSqlite("cannot read");
    bool anyTable = false, versionTable = false;
    int step;
    while ((step = sqlite3_step(tables.Get())) == SQLITE_ROW) {
        anyTable = true;
        if (tables.Text(0) == "schema_version") versionTable = true;
    }
    if (step != SQLITE_DONE) FailSqlite("cannot read");
    if (!versionTable) {
        if (anyTable) Fail("not a records database (an SQLite database of something else)");
        return 0;
    }
    Statement version(db_.get(), "SELECT version FROM schema_version");
    if (!version.Ok()) FailSqlite("cannot read");
    if (sqlite3_step(version.Get()) != SQLITE_ROW) Fail("not a records database (no schema version)");
    return static_cast<int>(version.Int(0));
}

void RecordStore::Migrate() {
    // Another process may be migrating the same file: take the write lock, then look again.
    Execute("BEGIN IMMEDIATE");
    try {
        version_ = ReadSchemaVersion();
        RefuseNewerSchema();
        for (; version_ < kSchemaVersion; ++version_) {
            Execute(kMigrations[version_]);
            Execute(("UPDATE schema_version SET version = " + std::to_string(version_ + 1)).c_str());
        }
        Execute("COMMIT");
    } catch (...) {
        sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

std::int64_t RecordStore::Add(const UnitRecord& record) {
    Statement insert(db_.get(), InsertStatement());
    if (!insert.Ok()) FailSqlite("cannot write");
    std::string unitId = record.unitId;
    if (unitId.empty()) {
        try {
            unitId = NewUnitId();
        } catch (const std::runtime_error& e) {
            Fail(std::string("cannot write: ") + e.what());
        }
    }
    int parameter = 0;
    for (const RecordField& field : kRecordFields) {
        if (!IsSent(field)) continue;
        FieldValue value = ValueOf(field, record);
        if (field.role == FieldRole::UnitId) value = unitId;
        if (field.role == FieldRole::Time) value = Canonical(std::get<std::string>(value));
        // A receiver may send any bytes; other readers of a TEXT column expect UTF-8.
        if (field.role == FieldRole::ConsoleText)
            value = LastBytes(platform::ValidUtf8(std::get<std::string>(value)), kConsoleTextLimit);
        insert.Bind(++parameter, value);
    }
    // One statement outside BEGIN is its own transaction: it is in the file once
    // SQLITE_DONE comes back, and not at all when anything else does, so a unit written
    // again after a failure is never there twice. A unit id already in the file is the
    // same unit: it stays as it is.
    if (sqlite3_step(insert.Get()) != SQLITE_DONE) FailSqlite("cannot write");
    return sqlite3_last_insert_rowid(db_.get());
}

void RecordStore::AddAll(const std::vector<UnitRecord>& records) {
    if (records.empty()) return;
    Execute("BEGIN IMMEDIATE");
    try {
        for (const UnitRecord& record : records) Add(record);
        Execute("COMMIT");
    } catch (...) {
        sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

std::vector<UnitRecord> RecordStore::Query(const RecordFilter& filter) const {
    if (version_ == 0) return {};  // read-only, and no schema yet
    std::vector<std::string> values;
    const std::string where = WhereClause(filter, version_, values);
    return Select(where, values, " ORDER BY end_time DESC, id DESC", filter.consoleText);
}

void RecordStore::QueryInPages(const RecordFilter& filter, size_t pageSize, const PageTaker& take) const {
    if (version_ == 0) return;  // read-only, and no schema yet
    std::vector<std::string> values;
    const std::string where = WhereClause(filter, version_, values);
    std::vector<UnitRecord> page;
    SelectEach(where, values, " ORDER BY end_time DESC, id DESC", filter.consoleText, [&](UnitRecord&& unit) {
        page.push_back(std::move(unit));
        if (page.size() < std::max<size_t>(pageSize, 1)) return;
        take(page);
        page.clear();
    });
    if (!page.empty()) take(page);
}

std::vector<UnitRecord> RecordStore::Select(const std::string& where, const std::vector<std::string>& values,
                                            const std::string& order, bool consoleText) const {
    std::vector<UnitRecord> found;
    SelectEach(where, values, order, consoleText, [&found](UnitRecord&& unit) { found.push_back(std::move(unit)); });
    return found;
}

void RecordStore::SelectEach(const std::string& where, const std::vector<std::string>& values,
                             const std::string& order, bool consoleText,
                             const std::function<void(UnitRecord&&)>& take) const {
    Statement query(db_.get(), "SELECT " + SelectColumns(version_, consoleText) + " FROM units" + where + order);
    if (!query.Ok()) FailSqlite("cannot read");
    for (size_t i = 0; i < values.size(); ++i) query.Bind(static_cast<int>(i + 1), values[i]);
    int step;
    while ((step = sqlite3_step(query.Get())) == SQLITE_ROW) {
        UnitRecord r;
        for (size_t column = 0; column < kRecordFieldCount; ++column) {
            const RecordField& field = kRecordFields[column];
            SetValue(field, r, query.Value(static_cast<int>(column), FormOf(field)));
        }
        take(std::move(r));
    }
    if (step != SQLITE_DONE) FailSqlite("cannot read");
}

std::vector<UnitOutcome> RecordStore::QueryOutcomes(const RecordFilter& filter) const {
    std::vector<UnitOutcome> found;
    if (version_ == 0) return found;  // read-only, and no schema yet
    std::vector<std::string> values;
    const std::string where = WhereClause(filter, version_, values);
    Statement query(db_.get(), "SELECT " + ColumnAsOf(FieldOf(&UnitRecord::portName), version_) + ", result, " +
                                   ColumnAsOf(FieldOf(&UnitRecord::station), version_) + " FROM units" + where +
                                   " ORDER BY end_time DESC, id DESC");
    if (!query.Ok()) FailSqlite("cannot read");
    for (size_t i = 0; i < values.size(); ++i) query.Bind(static_cast<int>(i + 1), values[i]);
    int step;
    while ((step = sqlite3_step(query.Get())) == SQLITE_ROW)
        found.push_back({query.Text(0), ResultFromName(query.Text(1)).value_or(UnitResult::Failed), query.Text(2)});
    if (step != SQLITE_DONE) FailSqlite("cannot read");
    return found;
}

// The units that wait for the server, as SQL: a refused unit waits only for a retry.
std::string RecordStore::WaitingCondition() const {
    return version_ >= 4 ? " WHERE uploaded = 0 AND refused = 0" : " WHERE uploaded = 0";
}

size_t RecordStore::CountWhere(const std::string& where) const {
    Statement count(db_.get(), "SELECT count(*) FROM units" + where);
    if (!count.Ok() || sqlite3_step(count.Get()) != SQLITE_ROW) FailSqlite("cannot read");
    return static_cast<size_t>(count.Int(0));
}

size_t RecordStore::CountWaiting() const {
    if (version_ < 3) return 0;
    return CountWhere(WaitingCondition());
}

size_t RecordStore::CountRefused() const {
    if (version_ < 4) return 0;
    return CountWhere(" WHERE refused = 1");
}

ServerBacklog RecordStore::Backlog() const { return {CountWaiting(), CountRefused()}; }

std::vector<UnitRecord> RecordStore::TakeWaiting(size_t limit) const {
    if (version_ < 3) return {};
    return Select(WaitingCondition(), {}, " ORDER BY id LIMIT " + std::to_string(limit), true);
}

void RecordStore::MarkUploaded(const std::vector<std::int64_t>& ids) {
    if (ids.empty()) return;
    InTransaction([&] {
        Statement mark(db_.get(), "UPDATE units SET uploaded = 1 WHERE id = ?");
        if (!mark.Ok()) FailSqlite("cannot write");
        for (const std::int64_t id : ids) {
            mark.Bind(1, id);
            if (sqlite3_step(mark.Get()) != SQLITE_DONE) FailSqlite("cannot write");
            sqlite3_reset(mark.Get());
        }
    });
}

void RecordStore::MarkRefused(std::int64_t id, const std::string& reason) {
    Statement mark(db_.get(), "UPDATE units SET refused = 1, refusal = ? WHERE id = ?");
    if (!mark.Ok()) FailSqlite("cannot write");
    mark.Bind(1, reason);
    mark.Bind(2, id);
    if (sqlite3_step(mark.Get()) != SQLITE_DONE) FailSqlite("cannot write");
}

std::vector<Refusal> RecordStore::Refusals(size_t limit) const {
    std::vector<Refusal> found;
    if (version_ < 4) return found;
    Statement query(db_.get(), "SELECT unit_id, refusal FROM units WHERE refused = 1 ORDER BY id LIMIT " +
                                   std::to_string(limit));
    if (!query.Ok()) FailSqlite("cannot read");
    int step;
    while ((step = sqlite3_step(query.Get())) == SQLITE_ROW) found.push_back({query.Text(0), query.Text(1)});
    if (step != SQLITE_DONE) FailSqlite("cannot read");
    return found;
}

size_t RecordStore::ClearRefusals() {
    Execute("UPDATE units SET refused = 0, refusal = '' WHERE refused = 1");
    return static_cast<size_t>(sqlite3_changes(db_.get()));
}

size_t RecordStore::ClearUploadMarks() {
    Execute("UPDATE units SET uploaded = 0 WHERE uploaded = 1");
    return static_cast<size_t>(sqlite3_changes(db_.get()));
}

std::string RecordStore::ServerIdentity() const {
    if (version_ < 4) return "";
    Statement query(db_.get(), "SELECT server_identity FROM uploaded_to");
    if (!query.Ok()) FailSqlite("cannot read");
    const int step = sqlite3_step(query.Get());
    if (step == SQLITE_ROW) return query.Text(0);
    if (step != SQLITE_DONE) FailSqlite("cannot read");
    return "";
}

size_t RecordStore::AdoptServer(const std::string& identity) {
    if (ServerIdentity() == identity) return 0;
    // Another process may adopt the same server at once: take the write lock, then look again.
    size_t again = 0;
    InTransaction([&] {
        if (ServerIdentity() == identity) return;
        again = ClearUploadMarks();
        ClearRefusals();  // another database may take what this one refused
        Execute("DELETE FROM uploaded_to");
        Statement remember(db_.get(), "INSERT INTO uploaded_to (server_identity) VALUES (?)");
        if (!remember.Ok()) FailSqlite("cannot write");
        remember.Bind(1, identity);
        if (sqlite3_step(remember.Get()) != SQLITE_DONE) FailSqlite("cannot write");
    });
    return again;
}

std::vector<StationUnits> RecordStore::UnitsPerStation() const {
    std::vector<StationUnits> found;
    if (version_ < 3) return found;
    Statement query(db_.get(), std::string("SELECT station, count(*), sum(uploaded) FROM units GROUP BY station"));
    if (!query.Ok()) FailSqlite("cannot read");
    int step;
    while ((step = sqlite3_step(query.Get())) == SQLITE_ROW)
        found.push_back({query.Text(0), static_cast<size_t>(query.Int(1)), static_cast<size_t>(query.Int(2))});
    if (step != SQLITE_DONE) FailSqlite("cannot read");
    return found;
}

void RecordStore::InTransaction(const std::function<void()>& work) {
    Execute("BEGIN IMMEDIATE");
    try {
        work();
        Execute("COMMIT");
    } catch (...) {
        sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

}  // namespace records
