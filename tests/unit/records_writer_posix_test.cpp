// The background writer: every record from several threads lands; a file that is busy
// or full keeps the units queued (up to a limit, the oldest kept, newer ones in the
// journal) and writes each of them once when it takes them again; what it has not taken
// when the writer ends waits in the journal; a file that can never work turns records
// off, told once.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "records/record_store.h"
#include "records/record_writer.h"
#include "support/temp_folder.h"

namespace {

using records::RecordsNews;
using records::RecordStore;
using records::RecordWriter;
using records::RecordWriterLimits;
using records::UnitRecord;
using Kind = RecordsNews::Kind;
using namespace std::chrono_literals;

// The tests recognise a unit by two fields: the thread number comes back in lineIndex and n in
// blockRetries. All units share one start and end time, so the order checks rest on the order of
// adding, not on the times.
UnitRecord Unit(int thread, int n) {
    UnitRecord r;
    r.portDevice = "/dev/ttyUSB" + std::to_string(thread);
    r.lineIndex = thread;
    r.startTime = "2026-12-15T08:00:00Z";
    r.endTime = "2026-12-15T08:00:00Z";
    r.blockRetries = n;
    return r;
}

// What the writer told, in order; a test can wait for a kind of news.
struct Reports {
    std::mutex mutex;
    std::condition_variable told;
    std::vector<RecordsNews> news;

    // The returned function keeps a bare pointer to this object, so a Reports must outlive the
    // writer that calls it; the tests declare it before the writer for that reason. The lock is
    // needed because a report can come while the test thread is reading news.
    RecordWriter::NewsReport Callback() {
        return [this](const RecordsNews& item) {
            std::lock_guard<std::mutex> lock(mutex);
            news.push_back(item);
            told.notify_all();
        };
    }
    // Generous: only a writer that never tells fails here.
    bool WaitFor(Kind kind) {
        // The predicate looks at all news so far, so an item told before the wait began ends it at
        // once. The result is false if 30 seconds pass without that kind.
        std::unique_lock<std::mutex> lock(mutex);
        return told.wait_for(lock, 30s, [&] { return Count(kind) > 0; });
    }
    // Takes no lock itself: WaitFor calls it with the mutex already held, and locking again would
    // deadlock. Other callers need a moment when no report can arrive, such as after the writer is
    // destroyed.
    size_t Count(Kind kind) const {
        size_t count = 0;
        for (const RecordsNews& item : news) count += item.kind == kind;
        return count;
    }
    // Gives the first item of that kind, or null if there is none. The pointer goes into the news
    // vector, so a later push_back can leave it dangling. Like Count, it does not lock.
    const RecordsNews* Find(Kind kind) const {
        for (const RecordsNews& item : news)
            if (item.kind == kind) return &item;
        return nullptr;
    }
    std::vector<Kind> Kinds() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<Kind> kinds;
        for (const RecordsNews& item : news) kinds.push_back(item.kind);
        return kinds;
    }
};

// Short pauses, so that a test does not wait for the writer's everyday ones.
RecordWriterLimits QuickRetries() {
    // Only the two retry pauses change; the other limits keep their defaults, and a test may set
    // one more on the returned copy.
    RecordWriterLimits limits;
    limits.firstRetry = 20ms;
    limits.longestRetry = 100ms;
    return limits;
}

// The block retries of the units in the file, oldest first: each unit's number once.
std::vector<int> UnitNumbers(const std::string& path) {
    // Query gives the newest first, so the walk goes backwards. A lost unit shows as a gap and one
    // written twice as a repeated number, so a comparison with Range catches both.
    std::vector<int> numbers;
    const auto found = RecordStore(path, RecordStore::Access::ReadOnly).Query({});
    for (auto it = found.rbegin(); it != found.rend(); ++it) numbers.push_back(it->blockRetries);
    return numbers;
}

// Both ends are included: Range(1, 3) gives 1, 2, 3. It is empty if last is below first.
std::vector<int> Range(int first, int last) {
    std::vector<int> numbers;
    for (int n = first; n <= last; ++n) numbers.push_back(n);
    return numbers;
}

// Another program's connection that holds the file's write lock until released.
class WriteLock {
public:
    explicit WriteLock(const std::string& path) {
        EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
        // EXCLUSIVE takes the lock at once; a plain BEGIN would take none until the first
        // statement that touches the file. The checks are EXPECT because a fatal ASSERT cannot be
        // used in a constructor.
        EXPECT_EQ(sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
    }
    ~WriteLock() { Release(); }
    void Release() {
        // A second call does nothing, so a test may release early and still let the destructor
        // run. The transaction changed nothing, so the COMMIT only gives up the lock.
        if (!db_) return;
        sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
        db_ = nullptr;
    }

private:
    sqlite3* db_ = nullptr;
};

TEST(RecordWriter, EveryRecordFromSeveralThreadsLands) {
    sl_test::TempFolder folder;
    const std::string path = folder.PathOf("records.sqlite");
    constexpr int kThreads = 4;
    constexpr int kEach = 50;
    Reports reports;
    {
        RecordWriter writer(path, reports.Callback());
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&writer, t] {
                for (int n = 0; n < kEach; ++n) writer.Add(Unit(t, n));
            });
        for (auto& thread : threads) thread.join();
    }  // the destructor writes what is still queued
    // The writer is gone by now, so news can be read without the mutex.
    EXPECT_TRUE(reports.news.empty());
    const auto found = RecordStore(path, RecordStore::Access::ReadOnly).Query({});
    ASSERT_EQ(found.size(), static_cast<size_t>(kThreads * kEach));
    // Each thread's records, in the order that thread added them.
    std::vector<int> next(kThreads, kEach - 1);
    // Every thread's expected number starts at 49 and drops by one with each of its records, so
    // its units must come back as 49, 48, down to 0. With the total of 200 checked above, a lost,
    // repeated or reordered unit fails here.
    for (const UnitRecord& r : found) {  // newest first
        // These two are fatal because lineIndex is used as an index into next just below.
        ASSERT_GE(r.lineIndex, 0);
        ASSERT_LT(r.lineIndex, kThreads);
        EXPECT_EQ(r.blockRetries, next[static_cast<size_t>(r.lineIndex)]--);
    }
}

TEST(RecordWriter, FlushWaitsForTheQueue) {
    sl_test::TempFolder folder;
    const std::string path = folder.PathOf("records.sqlite");
    RecordWriter writer(path, nullptr);
    for (int n = 0; n < 10; ++n) writer.Add(Unit(0, n));
    // The writer is still alive when the file is read, so only this call makes sure that the ten
    // units are there.
    writer.Flush();
    EXPECT_EQ(RecordStore(path, RecordStore::Access::ReadOnly).Query({}).size(), 10u);
}

// One kind of unusable file. The text in what becomes part of the test's name, so it must be
// unique and hold only letters, digits or underscores; make is a plain function pointer, so its
// lambdas cannot capture anything.
struct NeverWorksCase {
    const char* what;
    std::string (*make)(const sl_test::TempFolder& folder);  // returns the records file
    const char* reason;                                      // after "<file>: "
};

class FileThatNeverWorks : public ::testing::TestWithParam<NeverWorksCase> {};

TEST_P(FileThatNeverWorks, IsToldOnceAndRecordsAreOff) {
    sl_test::TempFolder folder;
    const std::string path = GetParam().make(folder);
    Reports reports;
    RecordWriter writer(path, reports.Callback(), QuickRetries());
    for (int n = 0; n < 20; ++n) writer.Add(Unit(0, n));
    writer.Flush();
    // The second round comes after the failure has been told; the count of one below shows that it
    // adds no further news and that Flush still returns.
    for (int n = 0; n < 20; ++n) writer.Add(Unit(0, n));
    writer.Flush();
    ASSERT_EQ(reports.news.size(), 1u);
    EXPECT_EQ(reports.news[0].kind, Kind::Off);
    EXPECT_EQ(reports.news[0].Text(), "Production records are not kept: " + path + ": " + GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileThatNeverWorks,
    ::testing::Values(
        NeverWorksCase{"NotADatabase",
                       [](const sl_test::TempFolder& f) { return f.Write("records.sqlite", std::string(8192, 'x')); },
                       "not a records database (file is not a database)"},
        NeverWorksCase{"NewerSchema",
                       [](const sl_test::TempFolder& f) {
                           const std::string path = f.PathOf("records.sqlite");
                           { RecordStore store(path, RecordStore::Access::ReadWrite); }
                           sqlite3* db = nullptr;
                           sqlite3_open(path.c_str(), &db);
                           sqlite3_exec(db, "UPDATE schema_version SET version = 99", nullptr, nullptr, nullptr);
                           sqlite3_close(db);
                           return path;
                       },
                       "written by a newer version of the program (records schema 99; this program knows up to 4)"}),
    [](const ::testing::TestParamInfo<NeverWorksCase>& testCase) { return std::string(testCase.param.what); });

TEST(RecordWriter, ALockHeldForAWhileDelaysTheUnitsAndLosesNone) {
    sl_test::TempFolder folder;
    const std::string path = folder.PathOf("records.sqlite");
    Reports reports;
    RecordWriter writer(path, reports.Callback(), QuickRetries());
    // Unit 0 is in the file before the lock is taken, so units 1 to 9 are the ones that wait. That
    // is why the Written text counts 9 while the file ends up with 10.
    writer.Add(Unit(0, 0));
    writer.Flush();
    {
        WriteLock lock(path);
        for (int n = 1; n < 10; ++n) writer.Add(Unit(0, n));
        ASSERT_TRUE(reports.WaitFor(Kind::Waiting));
        // Held on for a while, so the writer tries again more than once.
        std::this_thread::sleep_for(1500ms);
    }
    writer.Flush();
    EXPECT_EQ(UnitNumbers(path), Range(0, 9));
    // However many tries failed during the lock, there is one Waiting and then one Written.
    ASSERT_EQ(reports.Kinds(), (std::vector<Kind>{Kind::Waiting, Kind::Written}));
    EXPECT_EQ(reports.news[0].Text(), "Production records are waiting: " + path +
                                          ": cannot write: database is locked; units are kept and written when the "
                                          "file takes them");
    EXPECT_EQ(reports.news[1].Text(), "Production records are written again: 9 units recorded after waiting");
}

// The queue keeps the oldest units in memory; newer ones wait in the journal, which the
// next writer takes in: none is lost.
TEST(RecordWriter, WhenTheQueueIsFullTheOldestWaitInMemoryAndNewerOnesInTheJournal) {
    sl_test::TempFolder folder;
    const std::string path = folder.PathOf("records.sqlite");
    Reports reports;
    RecordWriterLimits limits = QuickRetries();
    limits.queuedUnits = 3;
    RecordWriter writer(path, reports.Callback(), limits);
    writer.Flush();
    {
        WriteLock lock(path);
        for (int n = 1; n <= 6; ++n) writer.Add(Unit(0, n));
        ASSERT_TRUE(reports.WaitFor(Kind::Waiting));
        ASSERT_TRUE(reports.WaitFor(Kind::QueueFull));
    }
    writer.Flush();
    EXPECT_EQ(UnitNumbers(path), Range(1, 3));
    ASSERT_EQ(reports.Count(Kind::QueueFull), 1u);
    EXPECT_EQ(reports.Find(Kind::QueueFull)->Text(),
              "Production records: 3 units are waiting, the most kept in memory; newer units wait in " + path +
                  ".pending");
    ASSERT_EQ(reports.Count(Kind::Written), 1u);
    EXPECT_EQ(reports.Find(Kind::Written)->Text(),
              "Production records are written again: 3 units recorded after waiting; 3 units wait in " + path +
                  ".pending and go into the file when either program or records sync opens it next");
    { RecordWriter next(path, nullptr); }
    EXPECT_EQ(UnitNumbers(path), Range(1, 6));
}

// A run that ends while another program holds the file's lock keeps its units in the
// journal beside the file, says where, and the next writer to open the file takes them in.
TEST(RecordWriter, AtTheEndItTriesForABoundedTimeThenKeepsTheUnitsInTheJournal) {
    sl_test::TempFolder folder;
    const std::string path = folder.PathOf("records.sqlite");
    const std::string journal = path + ".pending";
    Reports reports;
    { RecordWriter opener(path, nullptr); }
    WriteLock lock(path);
    const auto start = std::chrono::steady_clock::now();
    {
        RecordWriterLimits limits = QuickRetries();
        limits.finalFlush = 300ms;
        RecordWriter writer(path, reports.Callback(), limits);
        for (int n = 0; n < 4; ++n) writer.Add(Unit(0, n));
    }
    // The flush limit and one statement's wait on the lock, with a wide margin.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    lock.Release();
    const RecordsNews* kept = reports.Find(Kind::Journaled);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->Text(), "Production records: 4 units could not be written (" + path +
                                ": cannot write: database is locked); they wait in " + journal +
                                " and go into the file when either program or records sync opens it next");
    EXPECT_EQ(reports.Count(Kind::Written), 0u);
    EXPECT_EQ(reports.Count(Kind::Unrecorded), 0u);
    EXPECT_TRUE(UnitNumbers(path).empty());
    EXPECT_TRUE(std::filesystem::exists(journal));

    Reports next;
    {
        RecordWriter writer(path, next.Callback(), QuickRetries());
        writer.Add(Unit(0, 4));
        writer.Flush();
    }
    EXPECT_EQ(UnitNumbers(path), Range(0, 4));
    ASSERT_EQ(next.Kinds(), std::vector<Kind>{Kind::Merged});
    EXPECT_EQ(next.news[0].Text(), "Production records: 4 units that waited in " + journal + " are in the file now");
    EXPECT_FALSE(std::filesystem::exists(journal));
}

// Neither the file nor the journal takes the units: the run says how many are lost and why.
TEST(RecordWriter, UnitsThatNeitherTheFileNorTheJournalTakeAreCounted) {
    sl_test::TempFolder folder;
    const std::string path = folder.PathOf("records.sqlite");
    Reports reports;
    { RecordWriter opener(path, nullptr); }
    std::filesystem::create_directory(path + ".pending");  // in the journal's way
    {
        WriteLock lock(path);
        RecordWriterLimits limits = QuickRetries();
        limits.finalFlush = 300ms;
        RecordWriter writer(path, reports.Callback(), limits);
        for (int n = 0; n < 2; ++n) writer.Add(Unit(0, n));
    }
    const RecordsNews* lost = reports.Find(Kind::Unrecorded);
    ASSERT_NE(lost, nullptr);
    EXPECT_EQ(lost->Text(), "Production records: 2 units could not be recorded: " + path +
                                ": cannot write: database is locked; nor kept in the journal: " + path +
                                ".pending: cannot open: Is a directory");
    EXPECT_EQ(reports.Count(Kind::Journaled), 0u);
    // The journal that cannot be read is told once by the next writer, which goes on recording.
    Reports next;
    {
        RecordWriter writer(path, next.Callback(), QuickRetries());
        writer.Add(Unit(0, 7));
        writer.Flush();
    }
    EXPECT_EQ(UnitNumbers(path), std::vector<int>{7});
    ASSERT_EQ(next.Kinds(), std::vector<Kind>{Kind::JournalStuck});
    EXPECT_EQ(next.news[0].Text(), "Production records: the units waiting in " + path +
                                       ".pending cannot be taken into the file: " + path +
                                       ".pending: cannot open: Is a directory; they stay there");
}

// A small tmpfs of its own, so the disk can be filled and emptied again; root only.
class SmallDisk {
public:
    explicit SmallDisk(const std::string& folder) : folder_(folder) {
        // The folder must exist before it can be mounted on. If either step fails, mounted_ stays
        // false, the test is skipped and the destructor unmounts nothing.
        mounted_ = mkdir(folder.c_str(), 0700) == 0 && mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=512k") == 0;
    }
    ~SmallDisk() {
        // MNT_DETACH lets the unmount succeed even if a file on the disk is still open. The disk
        // is declared after the temporary folder, so it is unmounted before that folder is
        // destroyed.
        if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return mounted_; }
    // Fills what room is left.
    void Fill(const std::string& path) const {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        const std::string chunk(4096, 'f');
        // A short write still counts as progress; the loop ends when write returns 0 or an error,
        // which is what a full disk gives.
        while (write(fd, chunk.data(), chunk.size()) > 0) {
        }
        close(fd);
    }

private:
    std::string folder_;
    bool mounted_ = false;
};

TEST(RecordWriter, AFullDiskDelaysTheUnitsUntilThereIsRoom) {
    sl_test::TempFolder folder;
    SmallDisk disk(folder.PathOf("disk"));
    if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    const std::string path = folder.PathOf("disk/records.sqlite");
    const std::string filler = folder.PathOf("disk/filler");
    Reports reports;
    {
        RecordWriter writer(path, reports.Callback(), QuickRetries());
        // The records file is created and holds unit 0 before the disk is filled, so it is the
        // later growth that fails, not the creation.
        writer.Add(Unit(0, 0));
        writer.Flush();
        disk.Fill(filler);
        for (int n = 1; n <= 5; ++n) {
            UnitRecord unit = Unit(0, n);
            // Text this long forces the file to take new pages; a tiny unit might fit into space
            // that the file already has. Unit 1 is filled with 'b', unit 5 with 'f'.
            unit.consoleText = std::string(4000, static_cast<char>('a' + n));  // a page or more each
            writer.Add(unit);
        }
        ASSERT_TRUE(reports.WaitFor(Kind::Waiting));
        EXPECT_EQ(reports.Find(Kind::Waiting)->reason, path + ": cannot write: database or disk is full");
        // Fill has closed its descriptor, so removing the name gives the space back at once.
        ASSERT_EQ(unlink(filler.c_str()), 0);
        writer.Flush();
        EXPECT_EQ(reports.Kinds(), (std::vector<Kind>{Kind::Waiting, Kind::Written}));
    }
    EXPECT_EQ(UnitNumbers(path), Range(0, 5));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* check = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
    // The check returns a single row with "ok" when it finds no damage, so the first row is enough
    // to show that the failed writes left the file whole.
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
    // The statement must go first: sqlite3_close refuses to close a connection that still has one.
    sqlite3_finalize(check);
    sqlite3_close(db);
}

}  // namespace
