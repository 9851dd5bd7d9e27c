// The line's records server, against a real PostgreSQL 15 of the test's own: stations
// (software-loader-cli with simulated receivers) upload their units while the server runs,
// dies, comes back, refuses them, or while a station is killed; in the end every unit of
// every station's file is on the server exactly once.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "records/record_store.h"
#include "support/cli_runner.h"
#include "support/package_builder.h"
#include "support/postgres_server.h"
#include "support/temp_folder.h"
#include "support/test_upgrade_image.h"

namespace {

using records::RecordStore;
using sl_test::CliProcess;
using sl_test::CliResult;
using sl_test::PostgresServer;
using sl_test::ProgramCall;
using Clock = std::chrono::steady_clock;

size_t Occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

class RecordsServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(server_.Failure(), "");
        url_ = server_.CreateDatabase("line");
        ASSERT_FALSE(url_.empty()) << server_.Failure();
        package_ = folder_.Write("app.pck", sl_test::MakePackage(2, sl_test::PatternPayload(8 * 1024)));
    }

    // The tool as a station of the line would run it; the password comes from the environment.
    ProgramCall Call(std::vector<std::string> args, const std::string& password = PostgresServer::kPassword) const {
        ProgramCall call;
        call.args = std::move(args);
        call.environment = {"PGPASSWORD=" + password, "XDG_CONFIG_HOME=" + folder_.Path(), "PGCONNECT_TIMEOUT=5"};
        return call;
    }

    std::vector<std::string> Station(const std::string& name, int receivers, bool autoRestart, int seconds) const {
        std::vector<std::string> args = {"upgrade",          "--simulate", std::to_string(receivers),
                                         "--records",        File(name),   "--station",
                                         name,               "--records-server", url_,
                                         "--timeout",        std::to_string(seconds)};
        if (autoRestart) args.push_back("--auto-restart");
        args.push_back(package_);
        return args;
    }

    std::string File(const std::string& station) const { return folder_.PathOf(station + ".sqlite"); }

    CliResult Sync(const std::string& station) const {
        return sl_test::RunProgram(Call({"records", "sync", "--records", File(station), "--server", url_}),
                                   std::chrono::seconds(120));
    }

    std::multiset<std::string> ServerUnits(const std::string& station) const {
        const auto rows =
            server_.Column("line", "SELECT unit_id FROM loader_units WHERE station = '" + station + "'");
        return {rows.begin(), rows.end()};
    }

    size_t ServerCount() const {
        const auto rows = server_.Column("line", "SELECT count(*) FROM loader_units");
        return rows.empty() ? 0 : std::stoul(rows[0].rfind("ERROR", 0) == 0 ? "0" : rows[0]);
    }

    std::multiset<std::string> FileUnits(const std::string& station) const {
        std::multiset<std::string> ids;
        for (const auto& unit : RecordStore(File(station), RecordStore::Access::ReadOnly).Query({}))
            ids.insert(unit.unitId);
        return ids;
    }

    size_t FileWaiting(const std::string& station) const {
        return RecordStore(File(station), RecordStore::Access::ReadOnly).CountWaiting();
    }

    // Waits (generously) until the server holds at least `count` units.
    bool ServerReaches(size_t count) const {
        const auto giveUp = Clock::now() + std::chrono::seconds(60);
        while (ServerCount() < count) {
            if (Clock::now() > giveUp) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return true;
    }

    // The server holds the station's units exactly once each: the same ids as its file.
    void ExpectServerMatchesFile(const std::string& station) const {
        const auto inFile = FileUnits(station);
        EXPECT_FALSE(inFile.empty()) << station;
        EXPECT_EQ(std::set<std::string>(inFile.begin(), inFile.end()).size(), inFile.size()) << station;
        EXPECT_EQ(ServerUnits(station), inFile) << station;
        EXPECT_EQ(FileWaiting(station), 0u) << station;
    }

    sl_test::TempFolder folder_;
    PostgresServer server_;
    std::string url_;
    std::string package_;
};

TEST_F(RecordsServerTest, ThreeStationsAtOnceEachUnitOnceOnTheServer) {
    const std::vector<std::string> stations = {"north", "middle", "south"};
    std::vector<std::unique_ptr<CliProcess>> runs;
    for (const std::string& station : stations)
        runs.push_back(std::make_unique<CliProcess>(Call(Station(station, 2, true, 3))));
    for (size_t i = 0; i < runs.size(); ++i) {
        const CliResult& result = runs[i]->FinishWithin(std::chrono::seconds(120));
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        EXPECT_NE(result.out.find("Records waiting for the records server: 0"), std::string::npos) << result.out;
    }
    size_t total = 0;
    for (const std::string& station : stations) {
        ExpectServerMatchesFile(station);
        total += FileUnits(station).size();
    }
    EXPECT_EQ(ServerCount(), total);

    // The line's view from the server: per station and port, and one station alone.
    const CliResult yield =
        sl_test::RunProgram(Call({"records", "--server", url_, "--yield", "--format", "csv"}), std::chrono::seconds(60));
    EXPECT_EQ(yield.exitCode, 0) << yield.err;
    for (const std::string& station : stations) EXPECT_NE(yield.out.find(station + " "), std::string::npos) << yield.out;
    const CliResult south = sl_test::RunProgram(
        Call({"records", "--server", url_, "--station", "south", "--format", "csv"}), std::chrono::seconds(60));
    EXPECT_EQ(south.exitCode, 0) << south.err;
    EXPECT_EQ(Occurrences(south.out, ",south,"), FileUnits("south").size()) << south.out;
    EXPECT_EQ(Occurrences(south.out, ",north,"), 0u);

    // The report, from the records server that line.conf names: every station's units.
    std::filesystem::create_directories(folder_.PathOf("software-loader"));
    folder_.Write("software-loader/line.conf", "records-server = " + url_ + "\n");
    const std::string page = folder_.PathOf("line.html");
    const CliResult report =
        sl_test::RunProgram(Call({"records", "report", "--output", page}), std::chrono::seconds(60));
    EXPECT_EQ(report.exitCode, 0) << report.err;
    EXPECT_EQ(report.out, page + ": report of " + std::to_string(total) + " units\n");
    const std::string html = sl_test::ReadWholeFile(page);
    for (const std::string& station : stations) EXPECT_NE(html.find(station), std::string::npos) << station;
    EXPECT_EQ(html.find(PostgresServer::kPassword), std::string::npos) << "the page names the server without its password";
}

TEST_F(RecordsServerTest, ServerStoppedHardMidRunLosesNothingAndDoublesNothing) {
    CliProcess station(Call(Station("bench", 2, true, 8)));
    ASSERT_TRUE(ServerReaches(1));
    ASSERT_TRUE(server_.StopImmediately()) << server_.Failure();
    std::this_thread::sleep_for(std::chrono::seconds(2));  // units go on meanwhile
    ASSERT_TRUE(server_.Start()) << server_.Failure();
    const CliResult& run = station.FinishWithin(std::chrono::seconds(120));
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    // What the run could not upload after the server came back waits for a sync.
    const CliResult sync = Sync("bench");
    EXPECT_EQ(sync.exitCode, 0) << sync.out << sync.err;
    ExpectServerMatchesFile("bench");
}

TEST_F(RecordsServerTest, ServerDownFromTheStartRecordsWaitThenSyncUploadsThem) {
    ASSERT_TRUE(server_.StopFast()) << server_.Failure();
    const CliResult run = sl_test::RunProgram(Call(Station("bench", 3, false, 60)), std::chrono::seconds(120));
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(Occurrences(run.err, "Production records wait for the records server"), 1u) << run.err;
    EXPECT_NE(run.out.find("Records waiting for the records server: 3"), std::string::npos) << run.out;
    EXPECT_EQ(FileWaiting("bench"), 3u);

    const CliResult whileDown = Sync("bench");
    EXPECT_EQ(whileDown.exitCode, 1) << whileDown.out << whileDown.err;
    EXPECT_NE(whileDown.out.find("3 units still wait"), std::string::npos) << whileDown.out;

    ASSERT_TRUE(server_.Start()) << server_.Failure();
    const CliResult sync = Sync("bench");
    EXPECT_EQ(sync.exitCode, 0) << sync.out << sync.err;
    EXPECT_NE(sync.out.find("Uploaded 3 units"), std::string::npos) << sync.out;
    ExpectServerMatchesFile("bench");
    // Nothing waits: a second sync has nothing to do and says so with exit 0.
    const CliResult again = Sync("bench");
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_NE(again.out.find("Uploaded 0 units"), std::string::npos) << again.out;
}

TEST_F(RecordsServerTest, StationKilledWhileUploadingLeavesOneCopyOfEachUnit) {
    {
        CliProcess station(Call(Station("bench", 3, true, 60)));
        ASSERT_TRUE(ServerReaches(4));
        station.Signal(SIGKILL);
        station.FinishWithin(std::chrono::seconds(30));
        EXPECT_TRUE(station.EndedBySignal());
    }
    // The station is started again, then what waits is synced.
    const CliResult restarted = sl_test::RunProgram(Call(Station("bench", 1, false, 60)), std::chrono::seconds(120));
    EXPECT_EQ(restarted.exitCode, 0) << restarted.out << restarted.err;
    const CliResult sync = Sync("bench");
    EXPECT_EQ(sync.exitCode, 0) << sync.out << sync.err;
    ExpectServerMatchesFile("bench");
}

TEST_F(RecordsServerTest, WrongPasswordUpgradeSucceedsOneMessageRecordsWait) {
    const CliResult run =
        sl_test::RunProgram(Call(Station("bench", 2, false, 60), "not-the-password"), std::chrono::seconds(120));
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(Occurrences(run.err, "Production records wait for the records server"), 1u) << run.err;
    EXPECT_NE(run.err.find("postgresql://127.0.0.1:" + std::to_string(server_.Port()) + "/line"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("password authentication failed"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("not-the-password"), std::string::npos);
    EXPECT_EQ(FileWaiting("bench"), 2u);
    EXPECT_EQ(ServerCount(), 0u);
    EXPECT_NE(run.out.find("Records waiting for the records server: 2"), std::string::npos) << run.out;
}

// A file of the second schema, as that release left it: three units, the third of the
// first one's content.
const char* const kVersion2File = R"sql(
CREATE TABLE schema_version (version INTEGER NOT NULL);
INSERT INTO schema_version VALUES (2);
CREATE TABLE units (
    id INTEGER PRIMARY KEY, port_device TEXT NOT NULL, port_by_path TEXT NOT NULL, line_index INTEGER NOT NULL,
    kind TEXT NOT NULL, start_time TEXT NOT NULL, end_time TEXT NOT NULL, image_name TEXT NOT NULL,
    image_size INTEGER NOT NULL, image_crc TEXT NOT NULL, bytes_sent INTEGER NOT NULL, average_speed REAL NOT NULL,
    block_retries INTEGER NOT NULL, result TEXT NOT NULL, status_text TEXT NOT NULL, console_text TEXT NOT NULL,
    program_version TEXT NOT NULL, port_by_id TEXT NOT NULL DEFAULT '', port_name TEXT NOT NULL DEFAULT '');
INSERT INTO units VALUES (1, '/dev/ttyUSB0', '', 0, 'upgrade', '2026-12-15T10:00:00Z', '2026-12-15T10:00:00Z',
    'a.pck', 1, '00000000', 1, 1.0, 0, 'ok', '', '', '1.0', '', '/dev/ttyUSB0');
INSERT INTO units VALUES (2, '/dev/ttyUSB1', '', 1, 'upgrade', '2026-12-15T10:01:00Z', '2026-12-15T10:01:00Z',
    'a.pck', 1, '00000000', 1, 1.0, 0, 'failed', '', '', '1.0', '', '/dev/ttyUSB1');
INSERT INTO units VALUES (3, '/dev/ttyUSB0', '', 0, 'upgrade', '2026-12-15T10:00:00Z', '2026-12-15T10:00:00Z',
    'a.pck', 1, '00000000', 1, 1.0, 0, 'ok', '', '', '1.0', '', '/dev/ttyUSB0');
)sql";

// One older file, copied to two PCs (or restored from a backup) and synced from each: the
// server holds its units once.
TEST_F(RecordsServerTest, AnOlderFileMigratedOnTwoPcsIsOnTheServerOnce) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(File("original").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, kVersion2File, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
    for (const char* copy : {"first-pc", "second-pc"}) {
        std::filesystem::copy_file(File("original"), File(copy));
        const CliResult sync = Sync(copy);
        EXPECT_EQ(sync.exitCode, 0) << sync.out << sync.err;
        EXPECT_NE(sync.out.find("Uploaded 3 units"), std::string::npos) << sync.out;
    }
    EXPECT_EQ(ServerCount(), 3u);
    EXPECT_EQ(ServerUnits(""), FileUnits("first-pc"));
    EXPECT_EQ(FileUnits("second-pc"), FileUnits("first-pc"));
}

// Another program holds the station's file locked past the run's end: its units wait in
// the journal, and records sync takes them in and uploads them, each once.
TEST_F(RecordsServerTest, UnitsKeptInTheJournalGoUpWithSync) {
    { RecordStore store(File("bench"), RecordStore::Access::ReadWrite); }
    sqlite3* blocker = nullptr;
    ASSERT_EQ(sqlite3_open(File("bench").c_str(), &blocker), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(blocker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    const auto start = Clock::now();
    const CliResult run = sl_test::RunProgram(Call(Station("bench", 3, false, 60)), std::chrono::seconds(120));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    sqlite3_exec(blocker, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(blocker);
    std::printf("the run with a locked file took %.1f s\n", seconds);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.err.find("3 units could not be written"), std::string::npos) << run.err;
    EXPECT_EQ(ServerCount(), 0u);

    const CliResult sync = Sync("bench");
    EXPECT_EQ(sync.exitCode, 0) << sync.out << sync.err;
    EXPECT_NE(sync.err.find("3 units that waited in " + File("bench") + ".pending are in the file now"),
              std::string::npos)
        << sync.err;
    EXPECT_NE(sync.out.find("Uploaded 3 units"), std::string::npos) << sync.out;
    ExpectServerMatchesFile("bench");
    EXPECT_EQ(ServerCount(), 3u);
    // Nothing is taken in twice.
    const CliResult again = Sync("bench");
    EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
    EXPECT_EQ(again.err.find("waited in"), std::string::npos) << again.err;
    EXPECT_EQ(ServerCount(), 3u);
}

// A password never goes into an address: it would end up on command lines and in logs.
TEST(RecordsServerAddress, APasswordInTheAddressIsRefused) {
    sl_test::TempFolder folder;
    const std::string package = folder.Write("app.pck", sl_test::MakePackage(2, sl_test::PatternPayload(1024)));
    for (const std::string& address :
         {std::string("postgresql://loader:secret@127.0.0.1/line"), std::string("host=127.0.0.1 password=secret")}) {
        const CliResult run = sl_test::RunCli({"upgrade", "--simulate", "1", "--records", folder.PathOf("r.sqlite"),
                                               "--records-server", address, package});
        EXPECT_EQ(run.exitCode, 2) << address;
        EXPECT_NE(run.err.find(".pgpass"), std::string::npos) << run.err;
        const CliResult sync = sl_test::RunCli({"records", "sync", "--server", address});
        EXPECT_EQ(sync.exitCode, 2) << sync.err;
    }
}

}  // namespace
