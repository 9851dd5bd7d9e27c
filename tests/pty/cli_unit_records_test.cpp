// The production records that software-loader-cli upgrade and read leave, run as a
// separate program against simulated receivers on pseudo-terminals: one record per unit
// with its result, the failures-in-a-row warning, a records file that cannot be written,
// and a run killed in the middle.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "records/record_store.h"
#include "sim/pty_pair.h"
#include "sim/simulated_receiver.h"
#include "support/cli_runner.h"
#include "support/package_builder.h"
#include "support/temp_folder.h"
#include "support/test_upgrade_image.h"

using namespace VelmarToolSet;
using records::RecordStore;
using records::UnitKind;
using records::UnitRecord;
using records::UnitResult;
using Clock = std::chrono::steady_clock;

namespace {

// Runs the upgrade and read commands as a separate program, then opens the SQLite records file
// from the test's own process to see what each unit left there. Simulated receivers are set up to
// succeed, fail, vanish or lose bytes; they have to be started before the program and live until
// it ends, and their device paths tie a record to its receiver. Later tests disturb the file
// itself: it is no database, its writer is killed, or a second SQLite connection holds its lock.
// In the lock tests that connection has to let go before the test reads the records.
std::vector<UnitRecord> RecordsIn(const std::string& path) {
    return RecordStore(path, RecordStore::Access::ReadOnly).Query({});
}

// A later record of the same device replaces an earlier one, so this suits runs with one unit per
// port. Callers check the number of records first: with three records expected, a device recorded
// twice then shows up as another one missing.
std::map<std::string, UnitRecord> ByDevice(const std::vector<UnitRecord>& records) {
    std::map<std::string, UnitRecord> byDevice;
    for (const UnitRecord& record : records) byDevice[record.portDevice] = record;
    return byDevice;
}

struct PortCase {
    const char* name;
    ReceiverOptions options;
    UnitResult result;
    // Only a part of the status text: the test searches for it and does not compare the whole.
    const char* status;
};

ReceiverOptions Good() {
    ReceiverOptions options;
    options.garbage = "Receiver boot 1.2\r\n";  // console text before every frame
    return options;
}
ReceiverOptions Failing() {
    ReceiverOptions options;
    options.failUpgrade = true;
    return options;
}
ReceiverOptions Unplugged() {
    ReceiverOptions options;
    // Less than either image used with it (131072 and 65536 bytes), so the port is gone before the
    // image is out.
    options.closeAfterBytes = 40000;  // in the middle of the image
    return options;
}
ReceiverOptions Resending() {
    ReceiverOptions options;
    // Bytes lost on the wire: the receiver waits for a block in vain and asks for it again.
    options.dropByteEvery = 3000;
    // One byte lost in 3000 makes some twenty losses in a 64 KiB image, and a lost byte can cost a
    // wait. Kept at 200 ms, the waits add up to seconds and fit into the 30 s the run is given.
    options.blockTimeoutMs = 200;
    options.spareResult = true;
    return options;
}

TEST(CliUnitRecords, EachPortLeavesOneRecordWithItsResult) {
    const std::vector<PortCase> cases = {
        {"ok", Good(), UnitResult::Ok, "Upgrade finished"},
        {"failed", Failing(), UnitResult::Failed, "Upgrade failed"},
        {"port lost", Unplugged(), UnitResult::PortLost, "Port lost"},
    };
    sl_test::TempFolder folder;
    const std::string payload = sl_test::PatternPayload(128 * 1024);
    const std::string package = folder.Write("app.pck", sl_test::MakePackage(2, payload));
    const std::string db = folder.PathOf("records.sqlite");
    // The receivers are kept in the order of the cases, and their --port options are added in that
    // order too. Index i therefore means the same unit in cases, in receivers and in the record's
    // lineIndex.
    std::vector<std::unique_ptr<SimulatedReceiver>> receivers;
    std::vector<std::string> args{"upgrade", "--records", db};
    for (const PortCase& c : cases) {
        receivers.push_back(std::make_unique<SimulatedReceiver>(c.options));
        receivers.back()->Start();
        args.insert(args.end(), {"--port", receivers.back()->DevicePath()});
    }
    // This port comes last, so it takes line index 3 and leaves those of the three real units as
    // they are. The --timeout is what ends the wait for it.
    PtyPair silent;  // no receiver ever answers: no unit, no record
    args.insert(args.end(), {"--port", silent.SlavePath(), "--timeout", "5", package});

    const sl_test::CliResult run = sl_test::RunCli(args);
    // One good unit does not make the run a success: the exit code is 1 as soon as others failed.
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_EQ(run.err.find("records"), std::string::npos) << run.err;

    const std::vector<UnitRecord> records = RecordsIn(db);
    // Four ports but three records: the silent port must not appear.
    ASSERT_EQ(records.size(), cases.size()) << run.out;
    const auto byDevice = ByDevice(records);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const auto found = byDevice.find(receivers[i]->DevicePath());
        ASSERT_NE(found, byDevice.end());
        const UnitRecord& record = found->second;
        EXPECT_EQ(record.result, cases[i].result);
        EXPECT_NE(record.statusText.find(cases[i].status), std::string::npos) << record.statusText;
        EXPECT_EQ(record.kind, UnitKind::Upgrade);
        EXPECT_EQ(record.lineIndex, static_cast<int>(i));
        EXPECT_EQ(record.imageName, "app.pck");
        // The size is that of the package, 82 bytes more than its payload: 131072 + 82 = 131154.
        // bytesSent below counts payload bytes only, so even a complete upgrade stays 82 under
        // imageSize.
        EXPECT_EQ(record.imageSize, 82u + payload.size());
        EXPECT_EQ(record.imageCrc.size(), 8u) << record.imageCrc;
        EXPECT_FALSE(record.programVersion.empty());
        // The times are compared as text, which gives the order in time because both have the same
        // fixed form. Down to the second with a final Z that form has 20 characters; a point and
        // three digits make the 24 expected next.
        EXPECT_LE(record.startTime, record.endTime);
        EXPECT_EQ(record.endTime.size(), 24u) << record.endTime;  // to the millisecond
        EXPECT_EQ(record.unitId.size(), 32u) << record.unitId;
        EXPECT_EQ(record.jobFingerprint.size(), 64u) << record.jobFingerprint;
        EXPECT_FALSE(record.station.empty());  // the host name
        // Also true of the units that failed: both got part of the image or all of it, and the
        // record must say how much instead of zero.
        EXPECT_GT(record.bytesSent, 0u);
        EXPECT_LE(record.bytesSent, payload.size());
        EXPECT_GT(record.averageSpeed, 0.0);
    }
    const UnitRecord& ok = byDevice.at(receivers[0]->DevicePath());
    EXPECT_EQ(ok.bytesSent, payload.size());
    // The text the receiver sends before its frames is no part of the protocol, yet it has to be
    // kept with the unit.
    EXPECT_NE(ok.consoleText.find("Receiver boot 1.2"), std::string::npos) << ok.consoleText;
    // The port closes after 40000 bytes, so the count has to show a partial image and not the size
    // that was planned.
    EXPECT_LT(byDevice.at(receivers[2]->DevicePath()).bytesSent, payload.size());
}

TEST(CliUnitRecords, ResentBlocksCountAsRetries) {
    sl_test::TempFolder folder;
    const std::string package = folder.Write("app.pck", sl_test::MakePackage(2, sl_test::PatternPayload(64 * 1024)));
    const std::string db = folder.PathOf("records.sqlite");
    SimulatedReceiver receiver(Resending());
    receiver.Start();
    const sl_test::CliResult run =
        sl_test::RunCli({"upgrade", "--records", db, "--timeout", "30", "--port", receiver.DevicePath(), package});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::vector<UnitRecord> records = RecordsIn(db);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].result, UnitResult::Ok);
    // Only more than zero is asked for: how many blocks are sent again depends on where the lost
    // bytes fall and on timing. The unit still has to end as Ok.
    EXPECT_GT(records[0].blockRetries, 0);
}

TEST(CliUnitRecords, ReadBackLeavesARecordOfTheFileItWrote) {
    sl_test::TempFolder folder;
    const std::string db = folder.PathOf("records.sqlite");
    const sl_test::CliResult run = sl_test::RunCli({"read", "--kind", "programs", "--output",
                                                    folder.PathOf("out.bin"), "--simulate", "2", "--records", db});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::vector<UnitRecord> records = RecordsIn(db);
    ASSERT_EQ(records.size(), 2u) << run.out;
    for (const UnitRecord& record : records) {
        EXPECT_EQ(record.kind, UnitKind::ReadBack);
        EXPECT_EQ(record.result, UnitResult::Ok);
        EXPECT_EQ(record.imageName, "out-" + std::to_string(record.lineIndex + 1) + ".bin");
        EXPECT_GT(record.imageSize, 0u);
        // In a read-back both numbers describe the same data, unlike an upgrade, where the package
        // is larger than what is sent.
        EXPECT_EQ(record.bytesSent, record.imageSize);
        EXPECT_EQ(record.statusText, "Read Finished");
    }
}

// Both options are given at once: --no-records has to win over the path in --records.
TEST(CliUnitRecords, NoRecordsWritesNothing) {
    sl_test::TempFolder folder;
    const std::string package = folder.Write("app.pck", sl_test::MakePackage(2, sl_test::PatternPayload(8 * 1024)));
    const std::string db = folder.PathOf("records.sqlite");
    const sl_test::CliResult run =
        sl_test::RunCli({"upgrade", "--simulate", "1", "--records", db, "--no-records", package});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_TRUE(sl_test::ReadWholeFile(db).empty());
}

TEST(CliUnitRecords, AFileThatCannotBeWrittenIsReportedOnceAndTheUpgradeGoesOn) {
    sl_test::TempFolder folder;
    const std::string package = folder.Write("app.pck", sl_test::MakePackage(2, sl_test::PatternPayload(8 * 1024)));
    // An SQLite file begins with a fixed header text, so a file full of x exists and can be opened
    // but is refused as a database.
    const std::string notADatabase = folder.Write("records.sqlite", std::string(4096, 'x'));
    const sl_test::CliResult run =
        sl_test::RunCli({"upgrade", "--simulate", "3", "--records", notADatabase, package});
    // Records are secondary to the upgrade: losing them may not change the exit code of a run
    // whose units are all good.
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Upgrade finished"), std::string::npos) << run.out;
    const std::string prefix = "Production records are not kept: " + notADatabase + ": ";
    const size_t first = run.err.find(prefix);
    EXPECT_NE(first, std::string::npos) << run.err;
    // Three units meet the same bad file, but the message may come once only. If it never came,
    // first is npos and first + 1 wraps to 0, so this search simply starts at the beginning.
    EXPECT_EQ(run.err.find(prefix, first + 1), std::string::npos) << "reported once\n" << run.err;
}

TEST(CliUnitRecords, ThirdFailureInARowWarns) {
    sl_test::TempFolder folder;
    const std::string package = folder.Write("app.pck", sl_test::MakePackage(2, sl_test::PatternPayload(8 * 1024)));
    const std::string db = folder.PathOf("records.sqlite");
    SimulatedReceiver receiver(Failing());
    receiver.Start();
    {
        // Two failures are put in beforehand and the run adds the third, which is the one that has
        // to warn. The inner scope closes the store before the program opens the same file.
        RecordStore store(db, RecordStore::Access::ReadWrite);
        for (const char* end : {"2026-12-15T10:00:00Z", "2026-12-15T10:05:00Z"}) {
            UnitRecord earlier;
            // The device path is what joins these units to the coming one; under another port's
            // name they would not count towards its row of failures.
            earlier.portDevice = receiver.DevicePath();
            earlier.startTime = earlier.endTime = end;
            earlier.result = UnitResult::Failed;
            store.Add(earlier);
        }
    }
    const sl_test::CliResult run =
        sl_test::RunCli({"upgrade", "--records", db, "--timeout", "20", "--port", receiver.DevicePath(), package});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    // The escapes are the UTF-8 bytes of a dash. The space after them matters: a hex escape takes
    // in every hex digit that follows, and the c of "check" is one.
    EXPECT_NE(run.out.find(receiver.DevicePath() + ": 3 failures in a row \xE2\x80\x94 check the cable"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(RecordsIn(db).size(), 3u);
}

// A bench that names its port by a link of its own: the unit lost with the port and the
// next one, on the receiver behind the same link under another device number, belong to
// one port in the records and in the yield.
TEST(CliUnitRecords, APortNamedByALinkKeepsItsNameWhenItsDeviceChanges) {
    sl_test::TempFolder folder;
    const std::string package = folder.Write("app.pck", sl_test::MakePackage(2, sl_test::PatternPayload(64 * 1024)));
    const std::string db = folder.PathOf("records.sqlite");
    const std::string link = folder.PathOf("slot1");
    std::string firstDevice;
    {
        // The scope ends the first receiver before the second is made, as when one unit is
        // unplugged and the next one connected.
        SimulatedReceiver unplugged(Unplugged());
        unplugged.Start();
        firstDevice = unplugged.DevicePath();
        ASSERT_EQ(symlink(firstDevice.c_str(), link.c_str()), 0);
        const sl_test::CliResult run =
            sl_test::RunCli({"upgrade", "--records", db, "--timeout", "20", "--port", link, package});
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    }
    SimulatedReceiver good(Good());
    good.Start();
    // symlink fails when the name already exists, so the old link has to go before the same name
    // can point to the new device.
    ASSERT_EQ(unlink(link.c_str()), 0);
    ASSERT_EQ(symlink(good.DevicePath().c_str(), link.c_str()), 0);
    const sl_test::CliResult run =
        sl_test::RunCli({"upgrade", "--records", db, "--timeout", "20", "--port", link, package});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;

    const std::vector<UnitRecord> records = RecordsIn(db);
    ASSERT_EQ(records.size(), 2u);
    // Query gives the newest unit first: index 0 is the good unit of the second run, index 1 the
    // one lost in the first.
    EXPECT_EQ(records[0].result, UnitResult::Ok);
    EXPECT_EQ(records[0].portDevice, good.DevicePath());
    EXPECT_EQ(records[1].result, UnitResult::PortLost);
    // PortName is the link for both units, though portDevice holds the device behind it. Grouping
    // by the device could split one slot of the bench into two ports.
    for (const UnitRecord& record : records) EXPECT_EQ(record.PortName(), link);

    const sl_test::CliResult yield = sl_test::RunCli({"records", "--records", db, "--yield", "--format", "json"});
    ASSERT_EQ(yield.exitCode, 0) << yield.err;
    // With false as the last argument the parser does not throw on bad text but returns a
    // discarded value. That is no array, so the next check fails and prints the output.
    const nlohmann::json ports = nlohmann::json::parse(yield.out, nullptr, false);
    ASSERT_TRUE(ports.is_array()) << yield.out;
    ASSERT_EQ(ports.size(), 1u) << yield.out;
    EXPECT_EQ(ports[0]["port"], link);
    EXPECT_EQ(ports[0]["units"], 2);
}

// Meant for polling while the program runs. Every store error counts as no records, whether the
// file is absent or cannot be read at that moment, and the caller just asks again.
size_t CountRecords(const std::string& path) {
    try {
        return RecordsIn(path).size();
    } catch (const records::RecordStoreError&) {
        return 0;  // not created yet
    }
}

// Returns the first row of SQLite's own check, "ok" for a sound file. If opening, preparing or
// stepping fails, the text stays "cannot open", which is not "ok" either.
std::string IntegrityCheck(const std::string& path) {
    sqlite3* db = nullptr;
    std::string result = "cannot open";
    // Opened for writing because a killed writer can leave a journal that has to be rolled back,
    // which a read-only connection cannot do. Without the create flag a missing file is an error
    // and not a new, empty and therefore sound database.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            result = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        // The column's text belongs to the statement and is gone after this call; result already
        // holds its own copy. Finalizing a null statement, after a failed prepare, does nothing.
        sqlite3_finalize(stmt);
    }
    // A connection has to be closed even when opening it failed, since SQLite usually hands out a
    // handle in that case too.
    sqlite3_close(db);
    return result;
}

TEST(CliUnitRecords, KilledInTheMiddleKeepsTheFinishedUnits) {
    sl_test::TempFolder folder;
    const std::string package = folder.Write("app.pck", sl_test::MakePackage(2, sl_test::PatternPayload(32 * 1024)));
    const std::string db = folder.PathOf("records.sqlite");
    // Three fast receivers finish at once; a slow one is still sending when the tool is killed.
    std::vector<std::unique_ptr<SimulatedReceiver>> receivers = StartSimulatedReceivers(3, ReceiverOptions{});
    ReceiverOptions slowOptions;
    // At about 960 bytes a second the 32 KiB image takes some 34 s, longer than the 20 s deadline
    // below, so this unit cannot finish before the kill.
    slowOptions.baudRate = 9600;
    receivers.push_back(std::make_unique<SimulatedReceiver>(slowOptions));
    receivers.back()->Start();
    std::vector<std::string> args{"upgrade", "--records", db};
    for (const auto& receiver : receivers) args.insert(args.end(), {"--port", receiver->DevicePath()});
    args.push_back(package);

    sl_test::CliProcess tool(args, sl_test::CliProcess::Output::Discard);
    ASSERT_TRUE(tool.Started());
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    // Both conditions are needed: three records on disk, and the slow unit well into its image.
    // The deadline only keeps the loop from hanging; if it passes, the checks after it report what
    // was missing.
    while ((CountRecords(db) < 3 || receivers.back()->BytesReceived() < 2000) && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_GE(receivers.back()->BytesReceived(), 2000) << "the slow unit runs";
    // SIGKILL cannot be caught, so nothing is written on the way out. Whatever is in the file must
    // have been committed when its unit ended.
    tool.Signal(SIGKILL);
    tool.Finish();
    // Makes sure that the signal ended the program; a run that had ended by itself would prove
    // nothing about a kill.
    ASSERT_TRUE(tool.EndedBySignal());

    EXPECT_EQ(IntegrityCheck(db), "ok");
    const std::vector<UnitRecord> records = RecordsIn(db);
    // The slow unit was cut off and has no record, not even a partial one.
    ASSERT_EQ(records.size(), 3u);
    const auto byDevice = ByDevice(records);
    for (int i = 0; i < 3; ++i) {
        const auto found = byDevice.find(receivers[static_cast<size_t>(i)]->DevicePath());
        ASSERT_NE(found, byDevice.end()) << i;
        EXPECT_EQ(found->second.result, UnitResult::Ok);
        EXPECT_EQ(found->second.bytesSent, 32u * 1024u);
    }
}

// Another program holds the records file's write lock while the units end: they wait,
// and are written once the lock is gone, each once.
TEST(CliUnitRecords, UnitsWaitForALockedFileAndAreWrittenOnceItIsFree) {
    sl_test::TempFolder folder;
    const std::string package = folder.Write("app.pck", sl_test::MakePackage(2, sl_test::PatternPayload(8 * 1024)));
    const std::string db = folder.PathOf("records.sqlite");
    { RecordStore store(db, RecordStore::Access::ReadWrite); }
    // The file was created just before, so the connection opens a finished records database and
    // the program finds one that is locked, not one that is missing.
    sqlite3* blocker = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &blocker), SQLITE_OK);
    // BEGIN EXCLUSIVE takes the lock at once, where a plain BEGIN would wait for the first access.
    // Nothing is changed under it, so the COMMIT later only releases it.
    ASSERT_EQ(sqlite3_exec(blocker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    sl_test::CliProcess tool({"upgrade", "--simulate", "3", "--records", db, package});
    ASSERT_TRUE(tool.Started());
    // The result is not tested here: whether the message came or the 30 s ran out, the lock has to
    // be released so that the run can end. The missing message is then reported below.
    tool.ReadUntil(
        [](const sl_test::CliResult& soFar) {
            return soFar.err.find("Production records are waiting") != std::string::npos;
        },
        std::chrono::seconds(30));
    sqlite3_exec(blocker, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(blocker);
    const sl_test::CliResult& run = tool.FinishWithin(std::chrono::seconds(120));
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;

    const std::string err = run.err;
    const std::string waiting = "Production records are waiting: " + db + ": cannot write: database is locked";
    const size_t first = err.find(waiting);
    EXPECT_NE(first, std::string::npos) << err;
    EXPECT_EQ(err.find(waiting, first + 1), std::string::npos) << "said once\n" << err;
    EXPECT_NE(err.find("Production records are written again: "), std::string::npos) << err;
    EXPECT_EQ(err.find("not kept"), std::string::npos) << err;
    const std::vector<UnitRecord> records = RecordsIn(db);
    ASSERT_EQ(records.size(), 3u);
    std::set<int> lines;
    for (const UnitRecord& record : records) lines.insert(record.lineIndex);
    // Together with the count of three, this shows that each line was written exactly once: a unit
    // written twice would leave another line out.
    EXPECT_EQ(lines, (std::set<int>{0, 1, 2}));
}

// Another program holds the records file's write lock for 8 s, past the end of a 4-unit
// run and the writer's wait: the run keeps its units in the journal beside the file and
// says where; the next run takes them in. Every unit is in the file afterwards, each once.
TEST(CliUnitRecords, UnitsOfARunThatEndsWhileTheFileIsLockedWaitInTheJournal) {
    sl_test::TempFolder folder;
    const std::string package = folder.Write("app.pck", sl_test::MakePackage(2, sl_test::PatternPayload(8 * 1024)));
    const std::string db = folder.PathOf("records.sqlite");
    const std::string journal = db + ".pending";
    { RecordStore store(db, RecordStore::Access::ReadWrite); }
    sqlite3* blocker = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &blocker), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(blocker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    // The moment the lock was taken; the 8 s are counted from here, not from the start or the end
    // of the run.
    const auto locked = Clock::now();

    sl_test::CliProcess tool({"upgrade", "--simulate", "4", "--records", db, package});
    ASSERT_TRUE(tool.Started());
    // Kept for later instead of asserted at once, so that the lock is released and the connection
    // closed before anything is judged.
    const bool keptAside = tool.ReadUntil(
        [](const sl_test::CliResult& soFar) { return soFar.err.find("they wait in") != std::string::npos; },
        std::chrono::seconds(30));
    const auto told = Clock::now();
    const sl_test::CliResult& run = tool.FinishWithin(std::chrono::seconds(30));
    const auto ended = Clock::now();
    std::printf("told the units wait in the journal %.1f s after the lock was taken; ended %.2f s after that\n",
                std::chrono::duration<double>(told - locked).count(), std::chrono::duration<double>(ended - told).count());
    EXPECT_TRUE(keptAside) << run.err;
    std::this_thread::sleep_until(locked + std::chrono::seconds(8));  // the lock's 8 s, held past the run's end
    sqlite3_exec(blocker, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(blocker);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.err.find("Production records: 4 units could not be written (" + db +
                           ": cannot write: database is locked); they wait in " + journal),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("could not be recorded"), std::string::npos) << run.err;
    // Releasing the lock brings nothing in by itself: the run is over and its units are still only
    // in the journal. It takes another run to move them.
    EXPECT_TRUE(RecordsIn(db).empty());

    const sl_test::CliResult next = sl_test::RunCli({"upgrade", "--simulate", "1", "--records", db, package});
    EXPECT_EQ(next.exitCode, 0) << next.out << next.err;
    EXPECT_NE(next.err.find("Production records: 4 units that waited in " + journal + " are in the file now"),
              std::string::npos)
        << next.err;
    const std::vector<UnitRecord> records = RecordsIn(db);
    // Four units from the journal and the one of this run.
    ASSERT_EQ(records.size(), 5u);
    std::set<std::string> ids;
    for (const UnitRecord& record : records) ids.insert(record.unitId);
    // The count alone would not notice one unit taken in twice while another was lost; five
    // different ids do.
    EXPECT_EQ(ids.size(), 5u);
    EXPECT_EQ(access(journal.c_str(), F_OK), -1) << "the journal is gone";

    // A third run shows that the journal is not taken in again: it reports nothing waiting and
    // adds only its own unit, 5 + 1 = 6.
    const sl_test::CliResult again = sl_test::RunCli({"upgrade", "--simulate", "1", "--records", db, package});
    EXPECT_EQ(again.err.find("waited in"), std::string::npos) << again.err;
    EXPECT_EQ(RecordsIn(db).size(), 6u);
}

}  // namespace
