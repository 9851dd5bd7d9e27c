// The read-back job's lifecycle as its owners see it: a cancel only stops a job that
// still reads, and Finished/WaitFinished tell when no worker uses the job any more,
// also when the line never started one.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "protocol/read_back_job.h"
#include "protocol/upgrade_line.h"
#include "support/fake_line_manager.h"
#include "support/line_event_log.h"
#include "support/test_upgrade_image.h"

using namespace VelmarToolSet;

namespace {

// Only kReadBackReading moves on to kReadBackCancelAsked. A job already cancelled must keep its
// state, or a late request would make it look as if the cancel were still pending.
TEST(ReadBackJobTest, CancelOnlyStopsAJobThatStillReads) {
    const struct {
        uint8_t before;
        uint8_t after;
    } cases[] = {
        {kReadBackReading, kReadBackCancelAsked},
        {kReadBackCancelAsked, kReadBackCancelAsked},
        {kReadBackCancelled, kReadBackCancelled},
    };
    for (const auto& c : cases) {
        ReadBackJob job;
        job.state = c.before;
        job.RequestCancel();
        // The cast makes a failure message show a number, since a uint8_t prints as a character.
        EXPECT_EQ(job.state.load(), c.after) << int(c.before);
    }
}

TEST(ReadBackJobTest, WaitFinishedEndsWhenTheWorkerMarksIt) {
    ReadBackJob job;
    EXPECT_FALSE(job.Finished());
    // Nobody has marked the job yet, so the wait runs out and returns false.
    EXPECT_FALSE(job.WaitFinished(std::chrono::milliseconds(1)));
    std::thread worker([&job] { job.MarkFinished(); });
    // Ten seconds is only the upper limit; the wait ends as soon as the mark is set, even if that
    // happened before the call.
    EXPECT_TRUE(job.WaitFinished(std::chrono::seconds(10)));
    worker.join();
    EXPECT_TRUE(job.Finished());
}

TEST(ReadBackJobTest, BusyLineFinishesTheJobItIgnores) {
    auto manager = sl_test::FakeLineManager::Install(1);
    // Set before Start, so that it is in place when the line creates its port.
    manager->OnCreateComm([](int, sl_test::FakeComm& port) { port.SetAttemptWait(std::chrono::milliseconds(3)); });
    sl_test::LineEventLog log;
    UpgradeList list;
    list.Buffers.push_back(sl_test::MakeUpgradeImage(std::string(100, 'a'), 1, "a.bin"));
    const std::shared_ptr<UpgradeLine> line = manager->Line(0);
    ASSERT_TRUE(line->Start(log.Callback(), list, false));

    auto job = std::make_shared<ReadBackJob>();
    line->StartRead(log.Callback(), job);
    // Checked without waiting: the job must be finished by the time StartRead returns, or an owner
    // in WaitFinished would sit out its whole timeout.
    EXPECT_TRUE(job->Finished()) << "no worker will ever fill it";
    // Closes the line while log, which supplied the callback, still exists; as the later local it
    // is destroyed before manager.
    manager->CloseAll();
}

TEST(ReadBackJobTest, WorkerFinishesItsJobWhenItEnds) {
    auto manager = sl_test::FakeLineManager::Install(1);
    manager->OnCreateComm([](int, sl_test::FakeComm& port) { port.SetOpenResult(false); });
    sl_test::LineEventLog log;
    auto job = std::make_shared<ReadBackJob>();
    manager->Line(0)->StartRead(log.Callback(), job);
    // Here a worker did start, so the end is waited for. A port that fails to open must finish the
    // job just as a completed read does.
    EXPECT_TRUE(job->WaitFinished(std::chrono::seconds(10))) << "the port did not open: the worker ended";
    manager->CloseAll();
}

}  // namespace
