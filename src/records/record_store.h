#pragma once
// The production records file: an SQLite database in WAL mode with one row per unit.
// Each Add is one transaction, so a crash or power cut loses only units not yet added.
// The file carries a schema version; opening for writing migrates an older file step by
// step, reading takes an older file as it is, and a file from a newer program is refused
// rather than guessed at.
//
// One RecordStore is used by one thread at a time. Several processes may share the file
// (a statement waits up to 1 s for another's transaction, then fails as busy).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "records/record_source.h"
#include "records/server_backlog.h"
#include "records/unit_record.h"

struct sqlite3;

namespace records {

// What went wrong, as "<file>: <reason>" (the reason carries the system's errno text
// where there is one).
class RecordStoreError : public std::runtime_error {
public:
    explicit RecordStoreError(const std::string& what, int sqliteCode = 0)
        : std::runtime_error(what), sqliteCode_(sqliteCode) {}
    // SQLite's extended result code; 0 when the failure is not SQLite's.
    int SqliteCode() const { return sqliteCode_; }
    // The same step may work later: the file was busy (another connection's lock), the
    // disk full, or an I/O error. Anything else (not a database, a newer schema, no right
    // to write) stays until someone changes the file.
    bool Transient() const;

private:
    int sqliteCode_;
};

// The console text kept per unit: its last 4 KiB.
constexpr size_t kConsoleTextLimit = 4096;

// The schema this program writes.
int CurrentSchemaVersion();

// A unit the server refused, and the server's reason.
struct Refusal {
    std::string unitId;
    std::string reason;
};

// One station's units in the file, and how many of them are marked uploaded.
struct StationUnits {
    std::string station;
    size_t units = 0;
    size_t uploaded = 0;
};

class RecordStore : public RecordSource {
public:
    enum class Access { ReadWrite, ReadOnly };

    // ReadWrite creates the file if it is missing and brings its schema up to date;
    // ReadOnly needs an existing file and changes nothing; it reads a file that the user
    // may not write, nor write beside. Throws RecordStoreError.
    RecordStore(const std::string& path, Access access);
    ~RecordStore() override;
    RecordStore(const RecordStore&) = delete;
    RecordStore& operator=(const RecordStore&) = delete;

    const std::string& Path() const { return path_; }

    // Stores one unit in its own transaction and returns its id. Times are stored in
    // their canonical form; the console text is stored as UTF-8 (U+FFFD for each byte that
    // is not) and cut to its last 4 KiB; a record without a unit id gets a new one. Throws
    // RecordStoreError.
    std::int64_t Add(const UnitRecord& record);
    // Stores the units as Add does, all in one transaction (a unit whose id is in the file
    // already stays as it is). Throws RecordStoreError; then none is stored.
    void AddAll(const std::vector<UnitRecord>& records);

    // Matching units, newest end time first (ties: last added first).
    std::vector<UnitRecord> Query(const RecordFilter& filter) const override;
    std::vector<UnitOutcome> QueryOutcomes(const RecordFilter& filter) const override;
    void QueryInPages(const RecordFilter& filter, size_t pageSize, const PageTaker& take) const override;

    // Units not yet on the records server and not refused by it (a file of an older
    // schema, read as it is, has none: its units get their ids when the file is migrated).
    size_t CountWaiting() const;
    size_t CountRefused() const;
    ServerBacklog Backlog() const;
    // The oldest `limit` waiting units, oldest first.
    std::vector<UnitRecord> TakeWaiting(size_t limit) const;
    // The server has these units (by the store's ids); one transaction.
    void MarkUploaded(const std::vector<std::int64_t>& ids);
    // The server refused this unit for what it holds: it stays out of the queue.
    void MarkRefused(std::int64_t id, const std::string& reason);
    // The oldest `limit` refused units.
    std::vector<Refusal> Refusals(size_t limit) const;
    // The refused units wait again; returns how many.
    size_t ClearRefusals();
    // The uploaded units wait again (the server keeps each unit once); returns how many.
    size_t ClearUploadMarks();
    // The records server the uploaded marks refer to ("" when none yet).
    std::string ServerIdentity() const;
    // The uploads go to the server of `identity`: when it is not the one the marks refer
    // to, every unit waits again, the refused ones too. Returns how many units had been
    // marked uploaded. One transaction.
    size_t AdoptServer(const std::string& identity);
    // Each station's units in the file.
    std::vector<StationUnits> UnitsPerStation() const;

private:
    void OpenForReading();
    void Open(const std::string& name, int flags);
    [[noreturn]] void Fail(const std::string& reason, int sqliteCode = 0) const;
    [[noreturn]] void FailSqlite(const std::string& doing) const;
    void Execute(const char* sql) const;
    int ReadSchemaVersion() const;
    void RefuseNewerSchema() const;
    void Migrate();
    void InTransaction(const std::function<void()>& work);
    std::string WaitingCondition() const;
    size_t CountWhere(const std::string& where) const;
    std::vector<UnitRecord> Select(const std::string& where, const std::vector<std::string>& values,
                                   const std::string& order, bool consoleText) const;
    // Hands each unit found to `take` as it is read.
    void SelectEach(const std::string& where, const std::vector<std::string>& values, const std::string& order,
                    bool consoleText, const std::function<void(UnitRecord&&)>& take) const;

    struct Closer {
        void operator()(sqlite3* db) const;
    };

    std::string path_;
    std::unique_ptr<sqlite3, Closer> db_;  // closed also when the constructor throws
    int version_ = 0;  // the file's schema; 0: read-only and the file holds none yet
};

}  // namespace records
