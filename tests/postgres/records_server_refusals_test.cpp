// The line's records server refuses or loses units, against a real PostgreSQL 15 of the
// test's own: a unit the server refuses for what it holds (Chinese console text for a
// LATIN1 database, a station name longer than an index entry may be, a constraint) costs
// only that unit; a database dropped and made anew, or one that lost units, gets them
// again; a role that may only SELECT reads. In the end the server holds exactly the file's
// units (but those refused), each once.
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/record_store.h"
#include "records/utc_time.h"
#include "support/cli_runner.h"
#include "support/package_builder.h"
#include "support/postgres_server.h"
#include "support/temp_folder.h"
#include "support/test_upgrade_image.h"

namespace {

using records::RecordStore;
using records::UnitRecord;
using sl_test::CliResult;
using sl_test::PostgresServer;
using sl_test::ProgramCall;

size_t Occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

const char* const kChinese = "\xE5\x8D\x87\xE7\xBA\xA7\xE5\xAE\x8C\xE6\x88\x90";  // "upgrade done"

class RecordsServerRefusalsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(server_.Failure(), ""); }

    ProgramCall Call(std::vector<std::string> args) const {
        ProgramCall call;
        call.args = std::move(args);
        call.environment = {"PGPASSWORD=" + std::string(PostgresServer::kPassword),
                            "XDG_CONFIG_HOME=" + folder_.Path(), "PGCONNECT_TIMEOUT=5"};
        return call;
    }

    CliResult Run(std::vector<std::string> args) const {
        return sl_test::RunProgram(Call(std::move(args)), std::chrono::seconds(120));
    }

    CliResult Sync(const std::string& url, const std::vector<std::string>& extra = {}) const {
        std::vector<std::string> args = {"records", "sync", "--records", file_, "--server", url};
        args.insert(args.end(), extra.begin(), extra.end());
        return Run(args);
    }

    // Adds `count` units of `station` to the file.
    void AddUnits(int count, const std::string& station = "bench") const {
        RecordStore store(file_, RecordStore::Access::ReadWrite);
        for (int i = 0; i < count; ++i) store.Add(Unit(station));
    }

    static UnitRecord Unit(const std::string& station) {
        UnitRecord unit;
        unit.portDevice = "/dev/ttyUSB0";
        unit.startTime = unit.endTime = records::FormatUtc(std::chrono::system_clock::now());
        unit.imageName = "app.pck";
        unit.statusText = "Upgrade finished";
        unit.consoleText = "boot ok";
        unit.station = station;
        unit.programVersion = "1.0.0";
        return unit;
    }

    std::multiset<std::string> ServerUnits(const std::string& database) const {
        const auto rows = server_.Column(database, "SELECT unit_id FROM loader_units");
        return {rows.begin(), rows.end()};
    }

    // The file's unit ids: every one, or those not refused.
    std::multiset<std::string> FileUnits(bool refusedToo) const {
        const RecordStore store(file_, RecordStore::Access::ReadOnly);
        std::set<std::string> refused;
        for (const auto& refusal : store.Refusals(1000000)) refused.insert(refusal.unitId);
        std::multiset<std::string> ids;
        for (const auto& unit : store.Query({}))
            if (refusedToo || refused.count(unit.unitId) == 0) ids.insert(unit.unitId);
        return ids;
    }

    records::ServerBacklog Backlog() const { return RecordStore(file_, RecordStore::Access::ReadOnly).Backlog(); }

    // The server holds each of the file's units once (those refused aside, unless none may be).
    void ExpectServerHoldsTheFile(const std::string& database, bool refusedToo) const {
        EXPECT_EQ(ServerUnits(database), FileUnits(refusedToo)) << database;
        if (refusedToo) {
            EXPECT_EQ(FileUnits(true), FileUnits(false));
        }
        EXPECT_EQ(Backlog().waiting, 0u);
    }

    sl_test::TempFolder folder_;
    PostgresServer server_;
    const std::string file_ = folder_.PathOf("bench.sqlite");
};

// The refusals about the data: each costs only its unit, wherever it sits in the queue.
struct RefusalCase {
    const char* name;
    bool latin1;           // the line's database in LATIN1
    UnitRecord (*bad)();   // the unit the server refuses
    const char* sqlstate;  // as the refusal names it
    const char* warning;   // said once on stderr ("" for none)
    const char* held;      // how records sync counts station bench's units
};

UnitRecord ChineseConsole() {
    UnitRecord unit;
    unit.portDevice = "/dev/ttyUSB1";
    unit.startTime = unit.endTime = "2027-01-04T08:00:00Z";
    unit.station = "bench";
    unit.consoleText = std::string("boot: ") + kChinese;
    return unit;
}

// A name from before names were bounded: over PostgreSQL's index-entry limit (letters that
// do not compress, as a name pasted from elsewhere would not).
UnitRecord LongStation() {
    UnitRecord unit = ChineseConsole();
    unit.consoleText = "boot ok";
    unsigned state = 12345;
    for (int i = 0; i < 4000; ++i) {
        state = state * 1103515245u + 12345u;
        unit.station += static_cast<char>('a' + (state >> 16) % 26);
    }
    return unit;
}

class Refusals : public RecordsServerRefusalsTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusals, OneRefusedUnitCostsOnlyItselfAndIsCountedNamedAndKept) {
    const RefusalCase& c = GetParam();
    const std::string url = c.latin1 ? server_.CreateLatin1Database("line") : server_.CreateDatabase("line");
    ASSERT_FALSE(url.empty()) << server_.Failure();
    AddUnits(250);
    const std::string badId = [&] {
        RecordStore store(file_, RecordStore::Access::ReadWrite);
        store.Add(c.bad());
        return store.TakeWaiting(1000).back().unitId;
    }();
    AddUnits(250);

    // A run of the station sends the rest and counts the refused unit in its summary.
    const std::string package =
        folder_.Write("app.pck", sl_test::MakePackage(2, sl_test::PatternPayload(8 * 1024)));
    const CliResult run = Run({"upgrade", "--simulate", "1", "--records", file_, "--station", "bench",
                               "--records-server", url, "--timeout", "60", package});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Records waiting for the records server: 0; refused by the records server: 1"),
              std::string::npos)
        << run.out;
    if (*c.warning) {
        EXPECT_EQ(Occurrences(run.err, c.warning), 1u) << run.err;
    }
    EXPECT_EQ(run.err.find("Production records wait for the records server"), std::string::npos) << run.err;
    EXPECT_EQ(Backlog().refused, 1u);
    ExpectServerHoldsTheFile("line", false);
    EXPECT_EQ(ServerUnits("line").size(), 501u);

    // records sync names it, with the server's reason, and fails while it stays refused.
    for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"--retry-refused"}}) {
        const CliResult sync = Sync(url, extra);
        EXPECT_EQ(sync.exitCode, 1) << sync.out << sync.err;
        EXPECT_NE(sync.out.find("Uploaded 0 units"), std::string::npos) << sync.out;
        EXPECT_NE(sync.out.find("1 unit refused by the records server"), std::string::npos) << sync.out;
        EXPECT_NE(sync.out.find(badId + ": "), std::string::npos) << sync.out;
        EXPECT_NE(sync.out.find(std::string("SQLSTATE ") + c.sqlstate), std::string::npos) << sync.out;
        EXPECT_NE(sync.out.find(c.held), std::string::npos) << sync.out;
        if (*c.warning) {
            EXPECT_EQ(Occurrences(sync.err, c.warning), 1u) << sync.err;
        }
        ExpectServerHoldsTheFile("line", false);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refusals,
    ::testing::Values(RefusalCase{"ChineseConsoleTextForALatin1Database", true, ChineseConsole, "22P05",
                                  "the database's encoding is LATIN1, not UTF8",
                                  "holds 501 of station bench's units: the file has 502"},
                      RefusalCase{"StationNameOverTheIndexEntryLimit", false, LongStation, "54000", "",
                                  "holds 501 of station bench's units: the file has 501"}),
    [](const ::testing::TestParamInfo<RefusalCase>& param) { return std::string(param.param.name); });

// Once the line's database is made anew in UTF8, the station's units all go up, the one the
// LATIN1 database refused too.
TEST_F(RecordsServerRefusalsTest, ALatin1DatabaseMadeAnewInUtf8GetsEveryUnit) {
    const std::string url = server_.CreateLatin1Database("line");
    ASSERT_FALSE(url.empty()) << server_.Failure();
    AddUnits(20);
    RecordStore(file_, RecordStore::Access::ReadWrite).Add(ChineseConsole());
    EXPECT_EQ(Sync(url).exitCode, 1);
    ASSERT_EQ(Backlog().refused, 1u);

    ASSERT_TRUE(server_.DropDatabase("line")) << server_.Failure();
    ASSERT_FALSE(server_.CreateDatabase("line").empty()) << server_.Failure();
    const CliResult sync = Sync(url);
    EXPECT_EQ(sync.exitCode, 0) << sync.out << sync.err;
    EXPECT_NE(sync.out.find("is not the database the file's 20 units were uploaded to"), std::string::npos)
        << sync.out;
    EXPECT_NE(sync.out.find("Uploaded 21 units"), std::string::npos) << sync.out;
    ExpectServerHoldsTheFile("line", true);
    const auto console = server_.Column("line", "SELECT console_text FROM loader_units WHERE console_text <> 'boot ok'");
    ASSERT_EQ(console.size(), 1u);
    EXPECT_EQ(console[0], std::string("boot: ") + kChinese);
}

// A refusal the server's administrator mends (here a constraint dropped): --retry-refused
// sends the refused units again; a plain sync leaves them.
TEST_F(RecordsServerRefusalsTest, RetryRefusedSendsThemAgainOnceTheServerTakesThem) {
    const std::string url = server_.CreateDatabase("line");
    ASSERT_FALSE(url.empty()) << server_.Failure();
    AddUnits(3);
    ASSERT_EQ(Sync(url).exitCode, 0);
    const auto added = server_.Column(
        "line", "ALTER TABLE loader_units ADD CONSTRAINT no_night_shift CHECK (station <> 'night')");
    ASSERT_TRUE(added.empty()) << added[0];
    AddUnits(2, "night");
    AddUnits(2);

    const CliResult refused = Sync(url);
    EXPECT_EQ(refused.exitCode, 1) << refused.out << refused.err;
    EXPECT_NE(refused.out.find("Uploaded 2 units"), std::string::npos) << refused.out;
    EXPECT_NE(refused.out.find("2 units refused by the records server"), std::string::npos) << refused.out;
    EXPECT_NE(refused.out.find("no_night_shift"), std::string::npos) << refused.out;
    EXPECT_NE(refused.out.find("SQLSTATE 23514"), std::string::npos) << refused.out;

    ASSERT_TRUE(server_.Column("line", "ALTER TABLE loader_units DROP CONSTRAINT no_night_shift").empty());
    EXPECT_EQ(Sync(url).exitCode, 1);
    EXPECT_EQ(Backlog().refused, 2u);
    const CliResult retried = Sync(url, {"--retry-refused"});
    EXPECT_EQ(retried.exitCode, 0) << retried.out << retried.err;
    EXPECT_NE(retried.out.find("Uploaded 2 units"), std::string::npos) << retried.out;
    EXPECT_NE(retried.out.find("holds 2 of station night's units: the file has 2"), std::string::npos)
        << retried.out;
    ExpectServerHoldsTheFile("line", true);
}

// A server that lost units gets them again: dropped and made anew (a new identity), or
// restored from an older backup (fewer units than the file sent it), or on request (--all).
TEST_F(RecordsServerRefusalsTest, AServerThatLostUnitsGetsThemBack) {
    const std::string url = server_.CreateDatabase("line");
    ASSERT_FALSE(url.empty()) << server_.Failure();
    AddUnits(50);
    // First over the server's socket: the same database, however it is reached.
    ASSERT_EQ(Sync(server_.SocketAddress("line")).exitCode, 0);
    ASSERT_EQ(ServerUnits("line").size(), 50u);
    const CliResult overTcp = Sync(url);
    EXPECT_EQ(overTcp.exitCode, 0) << overTcp.out << overTcp.err;
    EXPECT_NE(overTcp.out.find("Uploaded 0 units"), std::string::npos) << overTcp.out;

    struct Loss {
        const char* name;
        bool madeAnew;
        std::vector<std::string> extra;
        const char* said;
    };
    const Loss losses[] = {
        {"dropped and made anew", true, {}, "is not the database the file's 50 units were uploaded to"},
        {"restored from an older backup", false, {}, "holds fewer units than the file uploaded to it"},
        {"sent again on request", false, {"--all"}, ""},
    };
    for (const Loss& loss : losses) {
        if (loss.madeAnew) {
            ASSERT_TRUE(server_.DropDatabase("line")) << server_.Failure();
            ASSERT_FALSE(server_.CreateDatabase("line").empty()) << server_.Failure();
        } else {
            server_.Column("line", "DELETE FROM loader_units WHERE unit_id IN "
                                   "(SELECT unit_id FROM loader_units ORDER BY unit_id LIMIT 17)");
            ASSERT_EQ(ServerUnits("line").size(), 33u) << loss.name;
        }
        const CliResult sync = Sync(url, loss.extra);
        EXPECT_EQ(sync.exitCode, 0) << loss.name << sync.out << sync.err;
        if (*loss.said) {
            EXPECT_NE(sync.out.find(loss.said), std::string::npos) << loss.name << sync.out;
        }
        EXPECT_NE(sync.out.find("holds 50 of station bench's units: the file has 50"), std::string::npos)
            << loss.name << sync.out;
        ExpectServerHoldsTheFile("line", true);
    }
}

// A running station notices a database made anew too: its run sends every unit again.
TEST_F(RecordsServerRefusalsTest, AStationRunSendsEveryUnitToADatabaseMadeAnew) {
    const std::string url = server_.CreateDatabase("line");
    ASSERT_FALSE(url.empty()) << server_.Failure();
    AddUnits(40);
    ASSERT_EQ(Sync(url).exitCode, 0);
    ASSERT_TRUE(server_.DropDatabase("line")) << server_.Failure();
    ASSERT_FALSE(server_.CreateDatabase("line").empty()) << server_.Failure();

    const std::string package =
        folder_.Write("app.pck", sl_test::MakePackage(2, sl_test::PatternPayload(8 * 1024)));
    const CliResult run = Run({"upgrade", "--simulate", "2", "--records", file_, "--station", "bench",
                               "--records-server", url, "--timeout", "60", package});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Records waiting for the records server: 0"), std::string::npos) << run.out;
    EXPECT_EQ(ServerUnits("line").size(), 42u);
    ExpectServerHoldsTheFile("line", true);
}

// The readers make nothing on the server: a role that may only SELECT lists, yields and
// reports, before the uploader made the table (nothing to read) and after.
TEST_F(RecordsServerRefusalsTest, ARoleThatMayOnlySelectReads) {
    const std::string url = server_.CreateDatabase("line");
    ASSERT_FALSE(url.empty()) << server_.Failure();
    ASSERT_TRUE(server_.CreateReadOnlyRole("viewer", "line")) << server_.Failure();
    const std::string viewer = server_.UrlAs("viewer", "line");
    const std::string page = folder_.PathOf("report.html");
    const auto readers = [&] {
        return std::vector<std::vector<std::string>>{
            {"records", "--server", viewer, "--format", "csv"},
            {"records", "--server", viewer, "--yield"},
            {"records", "report", "--server", viewer, "--output", page},
        };
    };
    for (const auto& args : readers()) {
        const CliResult read = Run(args);
        EXPECT_EQ(read.exitCode, 0) << args[1] << read.out << read.err;
    }
    EXPECT_EQ(server_.Column("line", "SELECT to_regclass('loader_units')::text").at(0), "");

    AddUnits(4);
    ASSERT_EQ(Sync(url).exitCode, 0);
    ASSERT_TRUE(server_.Column("line", "GRANT SELECT ON ALL TABLES IN SCHEMA public TO viewer").empty());
    const CliResult listed = Run(readers()[0]);
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    for (const std::string& id : FileUnits(true)) EXPECT_NE(listed.out.find(id), std::string::npos) << listed.out;
    const CliResult yield = Run(readers()[1]);
    EXPECT_EQ(yield.exitCode, 0) << yield.err;
    EXPECT_NE(yield.out.find("bench"), std::string::npos) << yield.out;
    const CliResult report = Run(readers()[2]);
    EXPECT_EQ(report.exitCode, 0) << report.err;
    EXPECT_NE(report.out.find("report of 4 units"), std::string::npos) << report.out;
}

}  // namespace
