#include "records/record_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <sqlite3.h>

#include "records/utc_time.h"

namespace records {

namespace {

// kMigrations[i] takes a file from schema version i to i + 1; version 0 is an empty file.
// A new column or table is a new step at the end; a step once released never changes.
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
};
constexpr int kSchemaVersion = static_cast<int>(sizeof kMigrations / sizeof kMigrations[0]);

// Every column but the id, in the order Add binds them.
const char* const kDataColumns =
    "port_device, port_by_path, line_index, kind, start_time, end_time, image_name, image_size, "
    "image_crc, bytes_sent, average_speed, block_retries, result, status_text, console_text, program_version";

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
    std::string Text(int column) const {
        const auto* text = sqlite3_column_text(stmt_, column);
        return text ? std::string(reinterpret_cast<const char*>(text),
                                  static_cast<size_t>(sqlite3_column_bytes(stmt_, column)))
                    : std::string();
    }
    std::int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool Exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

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

// The WHERE clause of a filter, with its values in binding order.
std::string WhereClause(const RecordFilter& filter, std::vector<std::string>& values) {
    std::string where;
    auto add = [&where](const std::string& condition) { where += (where.empty() ? " WHERE " : " AND ") + condition; };
    if (!filter.since.empty()) {
        add("end_time >= ?");
        values.push_back(filter.since);
    }
    if (!filter.port.empty()) {
        add("(port_device = ? OR port_by_path = ?)");
        values.push_back(filter.port);
        values.push_back(filter.port);
    }
    if (!filter.results.empty()) {
        std::string in;
        for (UnitResult result : filter.results) {
            in += in.empty() ? "?" : ", ?";
            values.push_back(ResultName(result));
        }
        add("result IN (" + in + ")");
    }
    return where;
}

}  // namespace

int CurrentSchemaVersion() { return kSchemaVersion; }

RecordStore::RecordStore(const std::string& path, Access access) : path_(path) {
    const bool writing = access == Access::ReadWrite;
    // SQLite's own words for these cases ("unable to open database file") do not tell an
    // operator what to fix, so the folder and the file are checked first.
    if (writing) {
        const std::string folder = FolderOf(path);
        if (::access(folder.c_str(), W_OK | X_OK) != 0)
            Fail("cannot write in the folder " + folder + ": " + std::strerror(errno));
        if (Exists(path) && ::access(path.c_str(), W_OK) != 0)
            Fail(std::string("cannot write: ") + std::strerror(errno));
    } else if (!Exists(path)) {
        Fail(std::string("cannot open: ") + std::strerror(ENOENT));
    }
    const int flags = writing ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY;
    sqlite3* db = nullptr;
    const int opened = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    db_.reset(db);  // a handle comes back even when the open fails
    if (opened != SQLITE_OK) FailSqlite("cannot open");
    sqlite3_busy_timeout(db_.get(), 5000);
    if (writing && sqlite3_db_readonly(db_.get(), "main") == 1) Fail("cannot write: the file is read-only");

    const int version = ReadSchemaVersion();
    if (version > kSchemaVersion)
        Fail("written by a newer version of the program (records schema " + std::to_string(version) +
             "; this program knows up to " + std::to_string(kSchemaVersion) + ")");
    if (writing) {
        // WAL: a reader never blocks the writer, and a commit is one append. FULL makes
        // each unit's commit survive a power cut, not only a crash of the program.
        Execute("PRAGMA journal_mode=WAL");
        Execute("PRAGMA synchronous=FULL");
        if (version < kSchemaVersion) Migrate();
    } else if (version == 0) {
        empty_ = true;
    } else if (version < kSchemaVersion) {
        Fail("records schema " + std::to_string(version) + " is older than this program's (" +
             std::to_string(kSchemaVersion) + "); it is brought up to date when the program next writes to it");
    }
}

RecordStore::~RecordStore() = default;

void RecordStore::Closer::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

void RecordStore::Fail(const std::string& reason) const { throw RecordStoreError(path_ + ": " + reason); }

void RecordStore::FailSqlite(const std::string& doing) const {
    const int code = db_.get() ? sqlite3_extended_errcode(db_.get()) : SQLITE_CANTOPEN;
    const std::string detail = db_.get() ? sqlite3_errmsg(db_.get()) : "out of memory";
    if ((code & 0xFF) == SQLITE_NOTADB) Fail("not a records database (" + detail + ")");
    Fail(doing + ": " + detail);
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
        for (int version = ReadSchemaVersion(); version < kSchemaVersion; ++version) {
            Execute(kMigrations[version]);
            Execute(("UPDATE schema_version SET version = " + std::to_string(version + 1)).c_str());
        }
        Execute("COMMIT");
    } catch (...) {
        sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

std::int64_t RecordStore::Add(const UnitRecord& record) {
    Statement insert(db_.get(), std::string("INSERT INTO units (") + kDataColumns +
                              ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (!insert.Ok()) FailSqlite("cannot write");
    insert.Bind(1, record.portDevice);
    insert.Bind(2, record.portByPath);
    insert.Bind(3, static_cast<std::int64_t>(record.lineIndex));
    insert.Bind(4, std::string(KindName(record.kind)));
    insert.Bind(5, Canonical(record.startTime));
    insert.Bind(6, Canonical(record.endTime));
    insert.Bind(7, record.imageName);
    insert.Bind(8, static_cast<std::int64_t>(record.imageSize));
    insert.Bind(9, record.imageCrc);
    insert.Bind(10, static_cast<std::int64_t>(record.bytesSent));
    insert.Bind(11, record.averageSpeed);
    insert.Bind(12, static_cast<std::int64_t>(record.blockRetries));
    insert.Bind(13, std::string(ResultName(record.result)));
    insert.Bind(14, record.statusText);
    insert.Bind(15, LastBytes(record.consoleText, kConsoleTextLimit));
    insert.Bind(16, record.programVersion);
    // One statement outside BEGIN is its own transaction.
    if (sqlite3_step(insert.Get()) != SQLITE_DONE) FailSqlite("cannot write");
    return sqlite3_last_insert_rowid(db_.get());
}

std::vector<UnitRecord> RecordStore::Query(const RecordFilter& filter) const {
    std::vector<UnitRecord> found;
    if (empty_) return found;
    std::vector<std::string> values;
    const std::string where = WhereClause(filter, values);
    Statement query(db_.get(), std::string("SELECT id, ") + kDataColumns + " FROM units" + where +
                                   " ORDER BY end_time DESC, id DESC");
    if (!query.Ok()) FailSqlite("cannot read");
    for (size_t i = 0; i < values.size(); ++i) query.Bind(static_cast<int>(i + 1), values[i]);
    int step;
    while ((step = sqlite3_step(query.Get())) == SQLITE_ROW) {
        UnitRecord r;
        r.id = query.Int(0);
        r.portDevice = query.Text(1);
        r.portByPath = query.Text(2);
        r.lineIndex = static_cast<int>(query.Int(3));
        r.kind = KindFromName(query.Text(4)).value_or(UnitKind::Upgrade);
        r.startTime = query.Text(5);
        r.endTime = query.Text(6);
        r.imageName = query.Text(7);
        r.imageSize = static_cast<std::uint64_t>(query.Int(8));
        r.imageCrc = query.Text(9);
        r.bytesSent = static_cast<std::uint64_t>(query.Int(10));
        r.averageSpeed = sqlite3_column_double(query.Get(), 11);
        r.blockRetries = static_cast<int>(query.Int(12));
        r.result = ResultFromName(query.Text(13)).value_or(UnitResult::Failed);
        r.statusText = query.Text(14);
        r.consoleText = query.Text(15);
        r.programVersion = query.Text(16);
        found.push_back(std::move(r));
    }
    if (step != SQLITE_DONE) FailSqlite("cannot read");
    return found;
}

std::vector<UnitOutcome> RecordStore::QueryOutcomes(const RecordFilter& filter) const {
    std::vector<UnitOutcome> found;
    if (empty_) return found;
    std::vector<std::string> values;
    const std::string where = WhereClause(filter, values);
    Statement query(db_.get(),
                    "SELECT CASE port_by_path WHEN '' THEN port_device ELSE port_by_path END, result FROM units" +
                        where + " ORDER BY end_time DESC, id DESC");
    if (!query.Ok()) FailSqlite("cannot read");
    for (size_t i = 0; i < values.size(); ++i) query.Bind(static_cast<int>(i + 1), values[i]);
    int step;
    while ((step = sqlite3_step(query.Get())) == SQLITE_ROW)
        found.push_back({query.Text(0), ResultFromName(query.Text(1)).value_or(UnitResult::Failed)});
    if (step != SQLITE_DONE) FailSqlite("cannot read");
    return found;
}

}  // namespace records
