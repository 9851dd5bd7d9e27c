// The records file: every field survives a round trip, queries filter and order by time,
// the schema is versioned, and a file that cannot serve gives a clear error, never a crash.
#include <iconv.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <map>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "records/record_fields.h"
#include "records/record_store.h"
#include "records/utc_time.h"
#include "support/temp_folder.h"

namespace {

using records::RecordFilter;
using records::RecordStore;
using records::RecordStoreError;
using records::UnitKind;
using records::UnitRecord;
using records::UnitResult;

// Runs RecordStore against real SQLite files in temporary folders, mostly by writing through one
// store and reading through the same one or a second. Unit makes a record with a fixed start time,
// so the end time alone decides the order in which queries return it. RunSql prepares files that
// the store itself would not write, and OpenError and DevicesRead turn exceptions into text that
// can be compared. Tests of file permissions go through RunUnprivileged, because root is not bound
// by file modes. Stores are often closed by a scope before the next step, so that what is checked
// comes from the file.
UnitRecord Unit(const std::string& device, const std::string& byPath, const std::string& end, UnitResult result) {
    UnitRecord r;
    r.portDevice = device;
    r.portByPath = byPath;
    r.startTime = "2026-12-01T00:00:00Z";
    r.endTime = end;
    r.result = result;
    return r;
}

std::vector<std::int64_t> Ids(const std::vector<UnitRecord>& found) {
    std::vector<std::int64_t> ids;
    for (const UnitRecord& r : found) ids.push_back(r.id);
    return ids;
}

// Runs SQL on the file directly, as another program (or an older or newer one) would.
void RunSql(const std::string& path, const std::string& sql) {
    // The assertion returns from this helper only; a test that calls it goes on.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    // Accepts null, which is what the pointer still is when the statement succeeded.
    sqlite3_free(error);
    sqlite3_close(db);
}

// An empty answer means that the file opened. The store is closed again at once, so opening alone
// is tested, but opening for writing can still create or upgrade the file.
std::string OpenError(const std::string& path, RecordStore::Access access) {
    try {
        RecordStore store(path, access);
    } catch (const RecordStoreError& e) {
        return e.what();
    }
    return "";
}

// Runs `work` as a user whom file modes bind ("nobody" when the test runs as root) in a
// child process, and gives what it returned.
std::string RunUnprivileged(const std::function<std::string()>& work) {
    // An ordinary user is already bound by the modes, so no child process is needed.
    if (geteuid() != 0) return work();
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    // The child gets a copy of the test's memory, so a failed expectation in it would not reach
    // the parent. That is why `work` returns text, which comes back through the pipe for the
    // parent to compare.
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // The group goes first: after setuid the process is no longer root and may not change its
        // group.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        const std::string text = work();
        const ssize_t written = write(fds[1], text.data(), text.size());
        // _exit skips destructors and exit handlers, so the child does not clean up objects that
        // still belong to the parent, such as a temporary folder or an open store. Code 3 reports
        // a text that was not written whole.
        _exit(written == static_cast<ssize_t>(text.size()) ? 0 : 3);
    }
    // While the parent holds this end open, read would not report the end of the data and the loop
    // below would hang.
    close(fds[1]);
    std::string text;
    char buffer[512];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    // Waiting comes after reading: a child with more text than the pipe holds would block in
    // write, and the parent would wait for it forever.
    waitpid(pid, &status, 0);
    // Covers a signal as well as the exit codes 2 and 3. The text matches no expected result, so
    // the calling test fails.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
    return text;
}

std::string OpenErrorUnprivileged(const std::string& path) {
    return RunUnprivileged([&path] { return OpenError(path, RecordStore::Access::ReadWrite); });
}

// The units' device names, oldest first, or the error of reading them.
std::string DevicesRead(const std::string& path) {
    try {
        std::string devices;
        // The store is a temporary that closes at the end of this statement; the units found are
        // kept in a vector of their own.
        const auto found = RecordStore(path, RecordStore::Access::ReadOnly).Query({});
        // Query gives the newest first, so walking backwards gives the oldest first. Each name is
        // followed by a space, the last one too, and the expected text has to include it.
        for (auto it = found.rbegin(); it != found.rend(); ++it) devices += it->portDevice + " ";
        return devices;
    } catch (const RecordStoreError& e) {
        return e.what();
    }
}

class RecordStoreTest : public ::testing::Test {
protected:
    // Must stay above path_, since members are initialised in order of declaration and path_ is
    // made from this one. Each test gets a fresh fixture, so it starts with no records file.
    sl_test::TempFolder folder_;
    const std::string path_ = folder_.PathOf("records.sqlite");
};

TEST_F(RecordStoreTest, EveryFieldSurvivesARoundTrip) {
    UnitRecord r;
    r.portDevice = "/dev/ttyUSB3";
    r.portByPath = "pci-0000:00:14.0-usb-0:2.3:1.0-port0";
    r.lineIndex = 3;
    r.kind = UnitKind::ReadBack;
    r.startTime = "2026-12-15T08:00:01Z";
    r.endTime = "2026-12-15T08:03:59Z";
    // A comma and quotes, which would show if the value were pasted into the SQL text unescaped.
    r.imageName = "main, \"v2\".pck";
    r.imageSize = 5000000000ull;  // more than 32 bits
    r.imageCrc = "1A2B3C4D";
    // This is 2 to the power of 32, the first value that 32 bits cannot hold.
    r.bytesSent = 4294967296ull;
    r.averageSpeed = 11264.5;
    r.blockRetries = 7;
    r.result = UnitResult::PortLost;
    r.statusText = "Port lost";
    // The length is given because the text has a zero byte inside: 4 + 1 + 7 = 12. Storing or
    // reading it as a C string would cut it down to "boot".
    r.consoleText = std::string("boot\0loader\n", 12) + "\xC3\xA9";
    r.programVersion = "1.0.0";
    r.unitId = "00112233445566778899aabbccddeeff";
    r.station = "line-1 station \xC3\xA9";
    r.programRevision = "1a2b3c4-dirty";
    r.jobFingerprint = std::string(64, 'e');

    std::int64_t id;
    {
        // The scope closes the store, so the second one below has to find everything in the file.
        RecordStore store(path_, RecordStore::Access::ReadWrite);
        id = store.Add(r);
    }
    const RecordStore reopened(path_, RecordStore::Access::ReadOnly);
    const auto found = reopened.Query({});
    ASSERT_EQ(found.size(), 1u);
    const UnitRecord& got = found[0];
    EXPECT_EQ(got.id, id);
    EXPECT_EQ(got.portDevice, r.portDevice);
    EXPECT_EQ(got.portByPath, r.portByPath);
    EXPECT_EQ(got.lineIndex, r.lineIndex);
    EXPECT_EQ(got.kind, r.kind);
    EXPECT_EQ(got.startTime, r.startTime);
    EXPECT_EQ(got.endTime, r.endTime);
    EXPECT_EQ(got.imageName, r.imageName);
    EXPECT_EQ(got.imageSize, r.imageSize);
    EXPECT_EQ(got.imageCrc, r.imageCrc);
    EXPECT_EQ(got.bytesSent, r.bytesSent);
    EXPECT_DOUBLE_EQ(got.averageSpeed, r.averageSpeed);
    EXPECT_EQ(got.blockRetries, r.blockRetries);
    EXPECT_EQ(got.result, r.result);
    EXPECT_EQ(got.statusText, r.statusText);
    EXPECT_EQ(got.consoleText, r.consoleText);
    EXPECT_EQ(got.programVersion, r.programVersion);
    EXPECT_EQ(got.unitId, r.unitId);
    EXPECT_EQ(got.station, r.station);
    EXPECT_EQ(got.programRevision, r.programRevision);
    EXPECT_EQ(got.jobFingerprint, r.jobFingerprint);

    // Read for a page that shows no console text: the unit without it, the rest in place.
    RecordFilter withoutConsoleText;
    withoutConsoleText.consoleText = false;
    const auto light = reopened.Query(withoutConsoleText);
    ASSERT_EQ(light.size(), 1u);
    EXPECT_EQ(light[0].consoleText, "");
    // These fields are checked because leaving a column out of the query must not shift the ones
    // read next to it.
    EXPECT_EQ(light[0].statusText, r.statusText);
    EXPECT_EQ(light[0].programVersion, r.programVersion);
    EXPECT_EQ(light[0].jobFingerprint, r.jobFingerprint);
}

// A unit without an id gets a fresh one; a unit whose id is in the file already is the same
// unit and is not stored twice.
TEST_F(RecordStoreTest, UnitIdsAreMadeWhenMissingAndStoredOnce) {
    RecordStore store(path_, RecordStore::Access::ReadWrite);
    UnitRecord unit = Unit("/dev/ttyS0", "", "2026-12-15T10:00:00.250Z", UnitResult::Ok);
    store.Add(unit);
    // The first Add did not make this a repeat: without an id in the record, each call stores a
    // new unit. Four calls give three units, since only the last one repeats an id.
    store.Add(unit);
    unit.unitId = "0000000000000000000000000000000a";
    store.Add(unit);
    store.Add(unit);
    const auto found = store.Query({});
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].unitId.size(), 32u);
    EXPECT_NE(found[0].unitId, found[1].unitId);
    EXPECT_NE(found[1].unitId, found[2].unitId);
    EXPECT_EQ(found[0].endTime, "2026-12-15T10:00:00.250Z");
}

// What waits for the records server: every unit until it is marked, oldest first.
TEST_F(RecordStoreTest, UnitsWaitForTheServerUntilMarkedUploaded) {
    RecordStore store(path_, RecordStore::Access::ReadWrite);
    for (int i = 0; i < 5; ++i)
        store.Add(Unit("/dev/ttyS" + std::to_string(i), "", "2026-12-15T10:00:0" + std::to_string(i) + "Z",
                       UnitResult::Ok));
    EXPECT_EQ(store.CountWaiting(), 5u);
    // Taking does not remove anything; only MarkUploaded does, by row id and not by unit id. The
    // count therefore goes from 5 to 3 after marking two, not after taking them.
    const auto first = store.TakeWaiting(2);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].portDevice, "/dev/ttyS0");
    EXPECT_EQ(first[1].portDevice, "/dev/ttyS1");
    store.MarkUploaded({first[0].id, first[1].id});
    EXPECT_EQ(store.CountWaiting(), 3u);
    // at() throws on an empty result, which fails the test instead of reading past the end.
    EXPECT_EQ(store.TakeWaiting(100).at(0).portDevice, "/dev/ttyS2");
    // Another connection to the file (the uploader's own) sees the same.
    const RecordStore other(path_, RecordStore::Access::ReadOnly);
    EXPECT_EQ(other.CountWaiting(), 3u);
}

// `count` units, of ports /dev/ttyS0 onwards, oldest first.
void AddUnits(RecordStore& store, int count) {
    for (int i = 0; i < count; ++i)
        store.Add(Unit("/dev/ttyS" + std::to_string(i), "", "2026-12-15T10:00:00Z", UnitResult::Ok));
}

// A refused unit leaves the queue, keeps the server's reason and is counted apart, until a
// retry puts it back; the others go on in their order.
TEST_F(RecordStoreTest, ARefusedUnitLeavesTheQueueWithItsReasonUntilRetried) {
    RecordStore store(path_, RecordStore::Access::ReadWrite);
    AddUnits(store, 4);
    const auto units = store.TakeWaiting(4);
    store.MarkRefused(units[1].id, "value too long (SQLSTATE 22001)");
    store.MarkUploaded({units[0].id});
    EXPECT_EQ(store.Backlog().waiting, 2u);
    EXPECT_EQ(store.Backlog().refused, 1u);
    EXPECT_EQ(Ids(store.TakeWaiting(10)), (std::vector<std::int64_t>{units[2].id, units[3].id}));
    const auto refusals = store.Refusals(10);
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_EQ(refusals[0].unitId, units[1].unitId);
    EXPECT_EQ(refusals[0].reason, "value too long (SQLSTATE 22001)");
    // Another connection (the window's, a sync's) counts the same.
    EXPECT_EQ(RecordStore(path_, RecordStore::Access::ReadOnly).Backlog().refused, 1u);

    EXPECT_EQ(store.ClearRefusals(), 1u);
    EXPECT_EQ(store.Backlog().refused, 0u);
    EXPECT_EQ(Ids(store.TakeWaiting(10)), (std::vector<std::int64_t>{units[1].id, units[2].id, units[3].id}));
    EXPECT_TRUE(store.Refusals(10).empty());
}

// The uploaded marks refer to one server: another (a database made anew) gets every unit
// again, refused ones too; the same server changes nothing.
TEST_F(RecordStoreTest, AnotherServerIdentityPutsEveryUnitBackInTheQueue) {
    RecordStore store(path_, RecordStore::Access::ReadWrite);
    AddUnits(store, 3);
    EXPECT_EQ(store.ServerIdentity(), "");
    EXPECT_EQ(store.AdoptServer("first"), 0u);
    const auto units = store.TakeWaiting(3);
    store.MarkUploaded({units[0].id, units[1].id});
    store.MarkRefused(units[2].id, "refused");
    EXPECT_EQ(store.AdoptServer("first"), 0u);
    EXPECT_EQ(store.Backlog().waiting, 0u);

    EXPECT_EQ(store.AdoptServer("second"), 2u);
    EXPECT_EQ(store.ServerIdentity(), "second");
    EXPECT_EQ(store.Backlog().waiting, 3u);
    EXPECT_EQ(store.Backlog().refused, 0u);
    EXPECT_EQ(RecordStore(path_, RecordStore::Access::ReadOnly).ServerIdentity(), "second");

    store.MarkUploaded({units[0].id});
    EXPECT_EQ(store.ClearUploadMarks(), 1u);
    EXPECT_EQ(store.Backlog().waiting, 3u);
    const auto stations = store.UnitsPerStation();
    ASSERT_EQ(stations.size(), 1u);
    EXPECT_EQ(stations[0].units, 3u);
    EXPECT_EQ(stations[0].uploaded, 0u);
}

// A file of schema 3 (before refusals and server identities) keeps its marks when it is
// migrated; they refer to no known server, so the first server it meets gets them again.
TEST_F(RecordStoreTest, AFileOfSchema3KeepsItsMarksAndSendsThemToTheFirstServerItMeets) {
    {
        RecordStore store(path_, RecordStore::Access::ReadWrite);
        AddUnits(store, 3);
        store.MarkUploaded({store.TakeWaiting(1).at(0).id});
    }
    // Back to schema 3 as that release left it.
    RunSql(path_, "DROP INDEX units_to_send; DROP INDEX units_refused; DROP TABLE uploaded_to; "
                  "ALTER TABLE units DROP COLUMN refused; ALTER TABLE units DROP COLUMN refusal; "
                  "UPDATE schema_version SET version = 3");
    {
        const RecordStore asItIs(path_, RecordStore::Access::ReadOnly);
        EXPECT_EQ(asItIs.Backlog().waiting, 2u);
        EXPECT_EQ(asItIs.Backlog().refused, 0u);
        EXPECT_EQ(asItIs.ServerIdentity(), "");
        EXPECT_TRUE(asItIs.Refusals(10).empty());
    }
    RecordStore store(path_, RecordStore::Access::ReadWrite);
    EXPECT_EQ(store.Backlog().waiting, 2u);
    EXPECT_EQ(store.Backlog().refused, 0u);
    EXPECT_EQ(store.AdoptServer("line"), 1u);
    EXPECT_EQ(store.Backlog().waiting, 3u);
}

// Times to the millisecond and older whole-second times in one file: --since takes both.
TEST_F(RecordStoreTest, SinceTakesMillisecondAndWholeSecondTimes) {
    RecordStore store(path_, RecordStore::Access::ReadWrite);
    store.Add(Unit("/dev/old", "", "2026-12-15T10:00:00Z", UnitResult::Ok));
    store.Add(Unit("/dev/new", "", "2026-12-15T10:00:00.500Z", UnitResult::Ok));
    store.Add(Unit("/dev/before", "", "2026-12-15T09:59:59.999Z", UnitResult::Ok));
    // Compared as plain text, "10:00:00.500Z" sorts before "10:00:00Z", because "." comes before
    // "Z". The later unit would then be missed, so the query has to allow for both forms.
    EXPECT_EQ(store.Query({"2026-12-15T10:00:00Z", "", {}}).size(), 2u);
    // A time without a fraction stands for its whole second, so the unit of 10:00:00Z is kept
    // although .400 is later than its start.
    EXPECT_EQ(store.Query({"2026-12-15T10:00:00.400Z", "", {}}).size(), 2u);
    EXPECT_EQ(store.Query({"2026-12-15T10:00:00.600Z", "", {}}).size(), 1u);  // the whole second counts
}

TEST_F(RecordStoreTest, StationFilter) {
    RecordStore store(path_, RecordStore::Access::ReadWrite);
    UnitRecord a = Unit("/dev/ttyS0", "", "2026-12-15T10:00:00Z", UnitResult::Ok);
    a.station = "north";
    // A copy, so that the station is the only difference the filter can act on.
    UnitRecord b = a;
    b.station = "south";
    store.Add(a);
    store.Add(b);
    RecordFilter filter;
    filter.station = "south";
    ASSERT_EQ(store.Query(filter).size(), 1u);
    EXPECT_EQ(store.Query(filter)[0].station, "south");
    // The outcomes come from a call of their own, which has to apply the same filter.
    ASSERT_EQ(store.QueryOutcomes(filter).size(), 1u);
    EXPECT_EQ(store.QueryOutcomes(filter)[0].station, "south");
}

TEST_F(RecordStoreTest, KeepsTheLastFourKiBOfConsoleTextWithoutSplittingACharacter) {
    RecordStore store(path_, RecordStore::Access::ReadWrite);
    UnitRecord r = Unit("/dev/ttyS0", "", "2026-12-15T08:00:00Z", UnitResult::Ok);
    // The whole text is 5000 + 3 + 4094 = 9097 bytes, so the last 4096 start at offset 5001, the
    // second byte of the character. Its two left-over bytes are dropped as well, and exactly these
    // 4094 remain.
    const std::string tail(4094, 'b');
    // The cut at 4096 bytes from the end lands inside the three bytes of "€".
    r.consoleText = std::string(5000, 'a') + "\xE2\x82\xAC" + tail;
    store.Add(r);
    r.consoleText = "short";
    store.Add(r);
    const auto found = store.Query({});
    ASSERT_EQ(found.size(), 2u);
    // Both units end at the same time, so the one added last comes first.
    EXPECT_EQ(found[0].consoleText, "short");
    EXPECT_EQ(found[1].consoleText, tail);
}

TEST_F(RecordStoreTest, StoresTimesInTheirCanonicalForm) {
    RecordStore store(path_, RecordStore::Access::ReadWrite);
    // A space in place of the "T" and no "Z": Add has to normalise what it gets, since filtering
    // and ordering rely on one form of the time.
    UnitRecord r = Unit("/dev/ttyS0", "", "2026-12-15 08:00:05.250", UnitResult::Ok);
    r.startTime = "2026-12-15T07:59";
    store.Add(r);
    const auto found = store.Query({});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].startTime, "2026-12-15T07:59:00Z");
    EXPECT_EQ(found[0].endTime, "2026-12-15T08:00:05.250Z");  // to the millisecond
}

struct QueryCase {
    const char* what;
    // In the order since, port, results; an empty value leaves that filter out.
    RecordFilter filter;
    std::vector<std::int64_t> expected;  // ids, in the order returned
};

class RecordQueries : public ::testing::TestWithParam<QueryCase> {};

TEST_P(RecordQueries, FilterAndOrderNewestFirst) {
    // This fixture carries the parameter and has no folder of its own, unlike RecordStoreTest, so
    // the test makes one.
    sl_test::TempFolder folder;
    RecordStore store(folder.PathOf("records.sqlite"), RecordStore::Access::ReadWrite);
    // Added out of time order, so that the order returned is the time order, not the
    // order of adding. Ids are 1 to 6 in this order.
    store.Add(Unit("/dev/ttyUSB0", "usb-port-a", "2026-12-15T10:00:00Z", UnitResult::Ok));
    store.Add(Unit("/dev/ttyUSB1", "usb-port-b", "2026-12-14T23:59:59Z", UnitResult::Failed));
    store.Add(Unit("/dev/ttyUSB0", "usb-port-a", "2026-12-15T09:00:00Z", UnitResult::TimedOut));
    store.Add(Unit("/dev/ttyS0", "", "2026-12-16T00:00:00Z", UnitResult::PortLost));
    store.Add(Unit("/dev/ttyUSB1", "usb-port-b", "2026-12-15T10:00:00Z", UnitResult::Stopped));
    store.Add(Unit("/dev/ttyS0", "", "2026-12-13T12:00:00Z", UnitResult::Ok));
    EXPECT_EQ(Ids(store.Query(GetParam().filter)), GetParam().expected);
    // Read a page at a time, the same units in the same order.
    for (const size_t pageSize : {size_t(1), size_t(4)}) {
        std::vector<std::int64_t> paged;
        // Six units in pages of four leave a short last page of two. Units 5 and 1 have the same
        // end time, and pages of one put a boundary between them: going on from the time alone
        // would skip one or give it twice.
        store.QueryInPages(GetParam().filter, pageSize, [&](std::vector<UnitRecord>& page) {
            EXPECT_FALSE(page.empty());
            EXPECT_LE(page.size(), pageSize);
            for (const UnitRecord& unit : page) paged.push_back(unit.id);
        });
        EXPECT_EQ(paged, GetParam().expected) << "pages of " << pageSize;
    }
}

// Newest first, the units are 4 on the 16th, 5 and 1 at 10:00 on the 15th, 3 at 09:00, 2 on the
// 14th and 6 on the 13th. Each expected list is this order with the filtered units taken out. A
// port matches by its device or by its path name, whichever is given.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordQueries,
    ::testing::Values(
        // Equal end times: the one added last comes first.
        QueryCase{"All", {}, {4, 5, 1, 3, 2, 6}},
        QueryCase{"SinceADate", {"2026-12-15T00:00:00Z", "", {}}, {4, 5, 1, 3}},
        QueryCase{"SinceIsInclusive", {"2026-12-15T10:00:00Z", "", {}}, {4, 5, 1}},
        QueryCase{"SinceAfterEverything", {"2027-01-01T00:00:00Z", "", {}}, {}},
        QueryCase{"PortByDevice", {"", "/dev/ttyUSB0", {}}, {1, 3}},
        QueryCase{"PortByPathName", {"", "usb-port-b", {}}, {5, 2}},
        QueryCase{"PortWithoutPathName", {"", "/dev/ttyS0", {}}, {4, 6}},
        QueryCase{"UnknownPort", {"", "/dev/ttyACM0", {}}, {}},
        QueryCase{"ResultOk", {"", "", {UnitResult::Ok}}, {1, 6}},
        QueryCase{"EveryFailure",
                  {"", "", {UnitResult::Failed, UnitResult::PortLost, UnitResult::TimedOut}},
                  {4, 3, 2}},
        QueryCase{"AllFiltersTogether", {"2026-12-15T00:00:00Z", "usb-port-a", {UnitResult::TimedOut}}, {3}}),
    [](const ::testing::TestParamInfo<QueryCase>& testCase) { return std::string(testCase.param.what); });

TEST_F(RecordStoreTest, OutcomesNameThePortByPathElseDevice) {
    RecordStore store(path_, RecordStore::Access::ReadWrite);
    store.Add(Unit("/dev/ttyUSB0", "usb-port-a", "2026-12-15T10:00:00Z", UnitResult::Ok));
    store.Add(Unit("/dev/ttyS0", "", "2026-12-15T11:00:00Z", UnitResult::Failed));
    const auto outcomes = store.QueryOutcomes({});
    ASSERT_EQ(outcomes.size(), 2u);
    // The empty path name falls back to the device, so that units from such ports still have a
    // name to be grouped under.
    EXPECT_EQ(outcomes[0].port, "/dev/ttyS0");
    EXPECT_EQ(outcomes[0].result, UnitResult::Failed);
    EXPECT_EQ(outcomes[1].port, "usb-port-a");
}

TEST_F(RecordStoreTest, NewFileIsInWalModeAtTheCurrentSchema) {
    { RecordStore store(path_, RecordStore::Access::ReadWrite); }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT version FROM schema_version", -1, &stmt, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    // Compared with the program's own number, so this line stays valid when the schema grows.
    EXPECT_EQ(sqlite3_column_int(stmt, 0), records::CurrentSchemaVersion());
    sqlite3_finalize(stmt);
    // WAL mode is kept in the file itself, so a new connection made without the store sees it too.
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &stmt, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    // The text belongs to the statement and has to be used before sqlite3_finalize frees it.
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "wal");
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

// The migrations make the columns the table of fields names, with its types, and besides
// them only the file's own marks of what the server holds.
TEST_F(RecordStoreTest, TheMigratedFileHasTheColumnsOfTheTableOfFields) {
    { RecordStore store(path_, RecordStore::Access::ReadWrite); }
    std::map<std::string, std::string> expected = {{"uploaded", "INTEGER"}, {"refused", "INTEGER"}, {"refusal", "TEXT"}};
    for (const records::RecordField& field : records::kRecordFields) expected[field.name] = field.fileType;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT name, type FROM pragma_table_info('units')", -1, &stmt, nullptr),
              SQLITE_OK);
    std::map<std::string, std::string> found;
    while (sqlite3_step(stmt) == SQLITE_ROW)
        found[reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))] =
            reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    EXPECT_EQ(found, expected);
}

TEST_F(RecordStoreTest, AnEmptyFileIsBroughtToTheCurrentSchema) {
    // SQLite takes a file of no bytes as an empty database, so this is not one of the bad files
    // below.
    folder_.Write("records.sqlite", "");
    {
        // A reader may not create the tables, so it has to treat their absence as no units and not
        // as an error.
        const RecordStore reader(path_, RecordStore::Access::ReadOnly);
        EXPECT_TRUE(reader.Query({}).empty());
    }
    RecordStore store(path_, RecordStore::Access::ReadWrite);
    store.Add(Unit("/dev/ttyS0", "", "2026-12-15T10:00:00Z", UnitResult::Ok));
    EXPECT_EQ(store.Query({}).size(), 1u);
}

TEST_F(RecordStoreTest, ReopeningKeepsTheRecords) {
    // Each round opens, adds and closes, so opening an existing file must neither clear it nor
    // start the ids again.
    for (int i = 0; i < 3; ++i) {
        RecordStore store(path_, RecordStore::Access::ReadWrite);
        store.Add(Unit("/dev/ttyS0", "", "2026-12-15T10:00:0" + std::to_string(i) + "Z", UnitResult::Ok));
    }
    EXPECT_EQ(Ids(RecordStore(path_, RecordStore::Access::ReadOnly).Query({})), (std::vector<std::int64_t>{3, 2, 1}));
}

struct BadFileCase {
    const char* what;
    // Makes the bad file (or folder) in `folder`; returns the path to open.
    std::string (*make)(const sl_test::TempFolder& folder);
    const char* reason;  // expected after "<path>: "
};

class BadRecordsFile : public ::testing::TestWithParam<BadFileCase> {};

TEST_P(BadRecordsFile, NamesTheFileAndTheReason) {
    sl_test::TempFolder folder;
    const std::string path = GetParam().make(folder);
    const std::string expected = path + ": " + GetParam().reason;
    // Opening for writing comes first and must leave the file as it was, or the second line would
    // not get the same reason.
    EXPECT_EQ(OpenError(path, RecordStore::Access::ReadWrite), expected);
    EXPECT_EQ(OpenError(path, RecordStore::Access::ReadOnly), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadRecordsFile,
    ::testing::Values(
        BadFileCase{"NotADatabase",
                    [](const sl_test::TempFolder& f) {
                        return f.Write("records.sqlite", std::string(4096, '\x5A') + "not sqlite at all");
                    },
                    "not a records database (file is not a database)"},
        BadFileCase{"AnotherProgramsDatabase",
                    [](const sl_test::TempFolder& f) {
                        const std::string path = f.PathOf("other.sqlite");
                        RunSql(path, "CREATE TABLE invoices (id INTEGER)");
                        return path;
                    },
                    "not a records database (an SQLite database of something else)"},
        BadFileCase{"NewerSchema",
                    [](const sl_test::TempFolder& f) {
                        const std::string path = f.PathOf("records.sqlite");
                        { RecordStore store(path, RecordStore::Access::ReadWrite); }
                        RunSql(path, "UPDATE schema_version SET version = 99");
                        return path;
                    },
                    "written by a newer version of the program (records schema 99; this program knows up to 4)"}),
    [](const ::testing::TestParamInfo<BadFileCase>& testCase) { return std::string(testCase.param.what); });

TEST_F(RecordStoreTest, MissingFolderNamesTheFolder) {
    const std::string path = folder_.PathOf("gone/records.sqlite");
    // Writing would have to create the file, so the folder is named as the obstacle; reading only
    // reports that the file is not there.
    EXPECT_EQ(OpenError(path, RecordStore::Access::ReadWrite),
              path + ": cannot write in the folder " + folder_.PathOf("gone") + ": No such file or directory");
    EXPECT_EQ(OpenError(path, RecordStore::Access::ReadOnly), path + ": cannot open: No such file or directory");
}

TEST_F(RecordStoreTest, ReadOnlyFileIsRefusedForWriting) {
    { RecordStore store(path_, RecordStore::Access::ReadWrite); }
    // The folder is opened to everyone so that the mode of the file is the only thing in the way
    // of the unprivileged user.
    ASSERT_EQ(chmod(folder_.Path().c_str(), 0777), 0);
    ASSERT_EQ(chmod(path_.c_str(), 0444), 0);
    EXPECT_EQ(OpenErrorUnprivileged(path_), path_ + ": cannot write: Permission denied");
    // Reading it still works.
    EXPECT_EQ(OpenError(path_, RecordStore::Access::ReadOnly), "");
}

TEST_F(RecordStoreTest, ReadOnlyFolderIsRefusedForWriting) {
    // No records file exists yet, so opening for writing fails on creating one in this folder.
    ASSERT_EQ(chmod(folder_.Path().c_str(), 0555), 0);
    EXPECT_EQ(OpenErrorUnprivileged(path_),
              path_ + ": cannot write in the folder " + folder_.Path() + ": Permission denied");
    // Without write permission on the folder, an ordinary user could not remove anything from it
    // afterwards.
    ASSERT_EQ(chmod(folder_.Path().c_str(), 0700), 0);
}

struct ReadOnlyCase {
    const char* what;
    mode_t folderMode;
    mode_t fileMode;
    bool writerOpen;  // another program still has the file open, its last units in the WAL file
};

class RecordsReadOnly : public ::testing::TestWithParam<ReadOnlyCase> {};

// `records` reads a file that its user may read but neither write nor write beside:
// another user's file, or one on a read-only mount.
TEST_P(RecordsReadOnly, AreReadByAUserWhoMayNotWrite) {
    sl_test::TempFolder folder;
    const std::string path = folder.PathOf("records.sqlite");
    // Held by pointer so that the test can either close the writer before the file is read or keep
    // it open through the reading.
    auto writer = std::make_unique<RecordStore>(path, RecordStore::Access::ReadWrite);
    writer->Add(Unit("/dev/ttyUSB0", "", "2026-12-15T10:00:00Z", UnitResult::Ok));
    writer->Add(Unit("/dev/ttyUSB1", "", "2026-12-15T10:01:00Z", UnitResult::Failed));
    // When the last connection closes, SQLite moves the WAL contents into the main file. With the
    // writer still open, the units may exist in the WAL file only, and the reader has to find them
    // there.
    if (!GetParam().writerOpen) writer.reset();
    // The modes change only after the units are written, since writing needs the permissions that
    // are taken away here.
    ASSERT_EQ(chmod(path.c_str(), GetParam().fileMode), 0);
    ASSERT_EQ(chmod(folder.Path().c_str(), GetParam().folderMode), 0);
    // The child opens its own connection by path and leaves the writer alone; an SQLite connection
    // must not be used across a fork.
    EXPECT_EQ(RunUnprivileged([&path] { return DevicesRead(path); }), "/dev/ttyUSB0 /dev/ttyUSB1 ");
    ASSERT_EQ(chmod(folder.Path().c_str(), 0700), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordsReadOnly,
    ::testing::Values(ReadOnlyCase{"ReadOnlyFile", 0777, 0444, false},
                      ReadOnlyCase{"ReadOnlyFolder", 0555, 0444, false},
                      ReadOnlyCase{"ReadOnlyFolderWhileWritten", 0555, 0444, true}),
    [](const ::testing::TestParamInfo<ReadOnlyCase>& testCase) { return std::string(testCase.param.what); });

// A file of the first schema, as the first release wrote it.
const char* const kSchema1 = R"sql(
CREATE TABLE schema_version (version INTEGER NOT NULL);
INSERT INTO schema_version VALUES (1);
CREATE TABLE units (
    id INTEGER PRIMARY KEY, port_device TEXT NOT NULL, port_by_path TEXT NOT NULL, line_index INTEGER NOT NULL,
    kind TEXT NOT NULL, start_time TEXT NOT NULL, end_time TEXT NOT NULL, image_name TEXT NOT NULL,
    image_size INTEGER NOT NULL, image_crc TEXT NOT NULL, bytes_sent INTEGER NOT NULL, average_speed REAL NOT NULL,
    block_retries INTEGER NOT NULL, result TEXT NOT NULL, status_text TEXT NOT NULL, console_text TEXT NOT NULL,
    program_version TEXT NOT NULL);
INSERT INTO units VALUES (1, '/dev/ttyUSB0', 'usb-port-a', 0, 'upgrade', '2026-12-15T10:00:00Z',
    '2026-12-15T10:00:00Z', 'a.pck', 1, '00000000', 1, 1.0, 0, 'ok', '', '', '1.0');
INSERT INTO units VALUES (2, '/dev/ttyS0', '', 1, 'upgrade', '2026-12-15T10:01:00Z',
    '2026-12-15T10:01:00Z', 'a.pck', 1, '00000000', 1, 1.0, 0, 'failed', '', '', '1.0');
)sql";

// Units of a file of an older schema keep the port they were grouped under, whether the
// file is read as it is or brought up to date by the next write.
TEST_F(RecordStoreTest, AFileOfTheFirstSchemaKeepsItsPortNames) {
    RunSql(path_, kSchema1);
    const std::vector<std::string> expected = {"/dev/ttyS0", "usb-port-a"};  // newest first
    auto names = [](const std::vector<records::UnitOutcome>& outcomes) {
        std::vector<std::string> ports;
        for (const auto& outcome : outcomes) ports.push_back(outcome.port);
        return ports;
    };
    {
        // Opening for reading leaves the old schema in place, so the port name has to be worked
        // out from the columns that the first schema has.
        const RecordStore asItIs(path_, RecordStore::Access::ReadOnly);
        EXPECT_EQ(names(asItIs.QueryOutcomes({})), expected);
        ASSERT_EQ(asItIs.Query({"", "usb-port-a", {}}).size(), 1u);
        // Index 1 is the older of the two units, the one that has a path name.
        EXPECT_EQ(asItIs.Query({}).at(1).PortName(), "usb-port-a");
    }
    // Opening for writing brings the file to the current schema, and the names must come out the
    // same as before.
    RecordStore store(path_, RecordStore::Access::ReadWrite);
    EXPECT_EQ(names(store.QueryOutcomes({})), expected);
    // Four different ways to name a port: PortName() prefers portName to the device, while the
    // filter finds the unit by its id name as well as by its port name.
    UnitRecord next = Unit("/dev/pts/7", "", "2026-12-15T10:02:00Z", UnitResult::Ok);
    next.portName = "/srv/bench/slot1";
    next.portById = "usb-FTDI-A50285BI";
    store.Add(next);
    const auto found = store.Query({"", "usb-FTDI-A50285BI", {}});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].PortName(), "/srv/bench/slot1");
    EXPECT_EQ(store.Query({"", "/srv/bench/slot1", {}}).size(), 1u);
}

// An older file opens and gains the columns: its units get distinct unit ids, an empty
// station, and wait for the records server; read as it is, it gives the same units.
TEST_F(RecordStoreTest, AFileOfTheFirstSchemaGainsUnitIdsAndWaitsForTheServer) {
    RunSql(path_, kSchema1);
    {
        const RecordStore asItIs(path_, RecordStore::Access::ReadOnly);
        EXPECT_EQ(asItIs.Query({}).size(), 2u);
        // Read as it is, the old file does not count its units as waiting. They start to wait once
        // the file is upgraded, where the count becomes 2.
        EXPECT_EQ(asItIs.CountWaiting(), 0u);
    }
    RecordStore store(path_, RecordStore::Access::ReadWrite);
    const auto found = store.Query({});
    ASSERT_EQ(found.size(), 2u);
    // The upgrade has to fill in an id for each existing unit, in the same form as a new one. A
    // shared or empty id would make different units look like one.
    for (const UnitRecord& unit : found) {
        EXPECT_EQ(unit.unitId.size(), 32u);
        EXPECT_EQ(unit.unitId.find_first_not_of("0123456789abcdef"), std::string::npos) << unit.unitId;
        EXPECT_EQ(unit.station, "");
        EXPECT_EQ(unit.endTime.back(), 'Z');
    }
    EXPECT_NE(found[0].unitId, found[1].unitId);
    EXPECT_EQ(store.CountWaiting(), 2u);
}

// Schema 1's file brought to schema 2 as the second release did; a third unit has the
// first one's content under its own id.
const char* const kSchema1To2 = R"sql(
INSERT INTO units VALUES (3, '/dev/ttyUSB0', 'usb-port-a', 0, 'upgrade', '2026-12-15T10:00:00Z',
    '2026-12-15T10:00:00Z', 'a.pck', 1, '00000000', 1, 1.0, 0, 'ok', '', '', '1.0');
ALTER TABLE units ADD COLUMN port_by_id TEXT NOT NULL DEFAULT '';
ALTER TABLE units ADD COLUMN port_name TEXT NOT NULL DEFAULT '';
UPDATE units SET port_name = CASE port_by_path WHEN '' THEN port_device ELSE port_by_path END;
CREATE INDEX units_by_port_name ON units (port_name);
UPDATE schema_version SET version = 2;
)sql";

std::vector<std::string> UnitIdsOldestFirst(const std::string& path) {
    std::vector<std::string> ids;
    const auto found = RecordStore(path, RecordStore::Access::ReadWrite).Query({});
    for (auto it = found.rbegin(); it != found.rend(); ++it) ids.push_back(it->unitId);
    return ids;
}

// Two copies of one older file (a restored backup, a second PC) migrated apart give their
// units the same ids, so the records server keeps each unit once; units of the same
// content are still told apart.
TEST_F(RecordStoreTest, CopiesOfAnOlderFileMigratedApartGiveTheSameUnitIds) {
    const std::string original = folder_.PathOf("version2.sqlite");
    RunSql(original, kSchema1);
    RunSql(original, kSchema1To2);
    const std::string first = folder_.PathOf("first.sqlite"), second = folder_.PathOf("second.sqlite");
    std::filesystem::copy_file(original, first);
    std::filesystem::copy_file(original, second);
    const std::vector<std::string> ids = UnitIdsOldestFirst(first);
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(UnitIdsOldestFirst(second), ids);
    for (const std::string& id : ids) {
        EXPECT_EQ(id.size(), 32u);
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    }
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_NE(ids[0], ids[2]);  // same content, another row
    EXPECT_NE(ids[1], ids[2]);
    // A file of the first schema takes both steps and gives the same ids as well.
    const std::string schema1 = folder_.PathOf("version1.sqlite");
    RunSql(schema1, kSchema1);
    RunSql(schema1, "INSERT INTO units SELECT 3, port_device, port_by_path, line_index, kind, start_time, end_time, "
                    "image_name, image_size, image_crc, bytes_sent, average_speed, block_retries, result, "
                    "status_text, console_text, program_version FROM units WHERE id = 1");
    EXPECT_EQ(UnitIdsOldestFirst(schema1), ids);
}

// What a strict UTF-8 decoder (iconv, as Python's sqlite3 and others read TEXT) makes of
// the console text of each unit in the file: "" for each that decodes, else "invalid".
std::vector<std::string> StrictlyDecoded(const std::string& path) {
    std::vector<std::string> results;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* query = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT console_text FROM units ORDER BY id", -1, &query, nullptr), SQLITE_OK);
    while (sqlite3_step(query) == SQLITE_ROW) {
        std::string text(reinterpret_cast<const char*>(sqlite3_column_blob(query, 0)),
                         static_cast<size_t>(sqlite3_column_bytes(query, 0)));
        const iconv_t decoder = iconv_open("UTF-32LE", "UTF-8");
        std::vector<char> out(text.size() * 4 + 4);
        char* in = text.data();
        size_t inLeft = text.size();
        char* outPtr = out.data();
        size_t outLeft = out.size();
        const bool ok = iconv(decoder, &in, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1) && inLeft == 0;
        iconv_close(decoder);
        results.push_back(ok ? "" : "invalid");
        EXPECT_EQ(sqlite3_column_type(query, 0), SQLITE_TEXT);
    }
    sqlite3_finalize(query);
    sqlite3_close(db);
    return results;
}

// A receiver's console may send any bytes; the file holds them as valid UTF-8 text, each
// byte that is not UTF-8 as U+FFFD, so other readers of the file take every row.
TEST_F(RecordStoreTest, ConsoleTextIsStoredAsValidUtf8) {
    struct ConsoleCase {
        const char* what;
        std::string sent;
        std::string stored;
    };
    const std::string fffd = "\xEF\xBF\xBD";
    const ConsoleCase cases[] = {
        {"Utf8Kept", "caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
        {"Latin1Byte", "caf\xE9!", "caf" + fffd + "!"},
        {"StrayContinuationAndFF", "\x80x\xFF", fffd + "x" + fffd},
        {"CutOffSequenceAtTheEnd", "ok\xE2\x82", "ok" + fffd + fffd},
        {"OverlongAndSurrogate", "\xC0\xAF\xED\xA0\x80", fffd + fffd + fffd + fffd + fffd},
        {"NulKept", std::string("a\0b", 3), std::string("a\0b", 3)},
        // Replacing grows the text; the last 4 KiB of the replaced text are kept.
        {"LongBrokenText", std::string(4096, '\xFF'), [&] {
             std::string all;
             for (int i = 0; i < 4096 / 3; ++i) all += fffd;
             return all;
         }()},
    };
    {
        RecordStore store(path_, RecordStore::Access::ReadWrite);
        for (const ConsoleCase& c : cases) {
            UnitRecord unit = Unit("/dev/ttyS0", "", "2026-12-15T08:00:00Z", UnitResult::Ok);
            unit.consoleText = c.sent;
            store.Add(unit);
        }
        const auto found = store.Query({});
        ASSERT_EQ(found.size(), std::size(cases));
        for (size_t i = 0; i < std::size(cases); ++i)
            EXPECT_EQ(found[found.size() - 1 - i].consoleText, cases[i].stored) << cases[i].what;
    }
    const std::vector<std::string> decoded = StrictlyDecoded(path_);
    ASSERT_EQ(decoded.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(decoded[i], "") << cases[i].what;
}

struct TimeCase {
    const char* typed;
    const char* canonical;  // nullptr: refused
};

TEST(CanonicalUtc, AcceptsDatesAndDateTimesOnly) {
    const TimeCase cases[] = {
        {"2026-12-15", "2026-12-15T00:00:00Z"},
        {"2026-12-15T08:30", "2026-12-15T08:30:00Z"},
        {"2026-12-15 08:30:05", "2026-12-15T08:30:05Z"},
        {"2026-12-15T08:30:05Z", "2026-12-15T08:30:05Z"},
        {"2026-12-15T08:30:05.999Z", "2026-12-15T08:30:05.999Z"},
        {"2026-12-15T08:30:05.5", "2026-12-15T08:30:05.500Z"},
        {"2026-12-15T08:30:05.123456Z", "2026-12-15T08:30:05.123Z"},
        {"2024-02-29", "2024-02-29T00:00:00Z"},
        {"2026-02-29", nullptr},
        {"2100-02-29", nullptr},
        {"2026-13-01", nullptr},
        {"2026-12-15T24:00", nullptr},
        {"2026-12-15T08", nullptr},
        {"2026-12-15T08:30:05.", nullptr},
        {"2026-12-15T08:30:05+01:00", nullptr},
        {"26-12-15", nullptr},
        {"yesterday", nullptr},
        {"", nullptr},
    };
    for (const TimeCase& c : cases) {
        const auto got = records::CanonicalUtc(c.typed);
        if (c.canonical == nullptr)
            EXPECT_FALSE(got.has_value()) << c.typed;
        else
            EXPECT_EQ(got.value_or("(refused)"), c.canonical) << c.typed;
    }
}

TEST(FormatUtc, IsCanonical) {
    const auto when = std::chrono::system_clock::time_point(std::chrono::seconds(1765787078));
    EXPECT_EQ(records::FormatUtc(when), "2025-12-15T08:24:38.000Z");
    // Formatting and parsing have to agree, so that a time written by the program passes through
    // CanonicalUtc unchanged.
    EXPECT_EQ(records::CanonicalUtc(records::FormatUtc(when)), records::FormatUtc(when));
    // Just short of 124 ms, so rounding would show as .124 where cutting gives .123.
    const auto later = when + std::chrono::microseconds(123999);
    EXPECT_EQ(records::FormatUtc(later), "2025-12-15T08:24:38.123Z");
    // One millisecond before 1970 needs rounding down to the second before; rounding toward zero
    // would leave a negative fraction.
    const auto beforeEpoch = std::chrono::system_clock::time_point(std::chrono::milliseconds(-1));
    EXPECT_EQ(records::FormatUtc(beforeEpoch), "1969-12-31T23:59:59.999Z");
}

}  // namespace
