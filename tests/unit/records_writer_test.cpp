// The background writer: every record from several threads lands; a file that cannot be
// written is reported once and the callers go on.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "records/record_store.h"
#include "records/record_writer.h"
#include "support/temp_folder.h"

namespace {

using records::RecordStore;
using records::RecordWriter;
using records::UnitRecord;

// The thread number is kept in lineIndex and n in blockRetries, which is how the tests know each
// unit again. The times are all equal and so say nothing about the order.
UnitRecord Unit(int thread, int n) {
    UnitRecord r;
    r.portDevice = "/dev/ttyUSB" + std::to_string(thread);
    r.lineIndex = thread;
    r.startTime = "2026-12-15T08:00:00Z";
    r.endTime = "2026-12-15T08:00:00Z";
    r.blockRetries = n;
    return r;
}

struct Reports {
    std::mutex mutex;
    std::vector<std::string> messages;
    // The returned function points back to this object, so the Reports must be declared before the
    // writer and outlive it. The lock keeps reports from different threads apart.
    RecordWriter::ErrorReport Callback() {
        return [this](const std::string& message) {
            std::lock_guard<std::mutex> lock(mutex);
            messages.push_back(message);
        };
    }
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
    // Read without the mutex, which is fine once the writer has been destroyed.
    EXPECT_TRUE(reports.messages.empty());
    const auto found = RecordStore(path, RecordStore::Access::ReadOnly).Query({});
    ASSERT_EQ(found.size(), static_cast<size_t>(kThreads * kEach));
    // Each thread's records, in the order that thread added them.
    std::vector<int> next(kThreads, kEach - 1);
    // Each thread counts down from 49 to 0 as its records pass, so a gap, a repeat or a swap shows
    // up as a wrong number.
    for (const UnitRecord& r : found) {  // newest first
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
    // Without this the read below could come before the queue is written, as the writer is still
    // running.
    writer.Flush();
    EXPECT_EQ(RecordStore(path, RecordStore::Access::ReadOnly).Query({}).size(), 10u);
}

TEST(RecordWriter, AFileThatCannotBeOpenedIsReportedOnceAndRecordsAreDropped) {
    sl_test::TempFolder folder;
    // 8192 bytes of 'x' make a file that exists but has no SQLite header, so it is opening it as a
    // database that fails.
    const std::string path = folder.Write("records.sqlite", std::string(8192, 'x'));
    Reports reports;
    RecordWriter writer(path, reports.Callback());
    for (int n = 0; n < 20; ++n) writer.Add(Unit(0, n));
    writer.Flush();
    // Twenty more units after the failure: they must neither block Flush nor add a second message.
    for (int n = 0; n < 20; ++n) writer.Add(Unit(0, n));
    writer.Flush();
    ASSERT_EQ(reports.messages.size(), 1u);
    EXPECT_EQ(reports.messages[0], path + ": not a records database (file is not a database)");
}

}  // namespace
