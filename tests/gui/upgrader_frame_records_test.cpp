// The main window's production records over pseudo-terminals with simulated receivers:
// each unit leaves a record, a port whose last units all failed is marked, the Count
// cell's tooltip shows the port's yield, and a records file that cannot be written is
// reported once while the upgrades go on.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "gui/wx_text.h"
#include "records/record_store.h"
#include "sim/sample_image.h"
#include "sim/simulated_line_manager.h"
#include "support/upgrader_frame_fixture.h"

// Runs upgrades from the main window against two simulated receivers and checks what production
// records do to the database, the status cells, the tooltips, the status bar and the message
// boxes. A test calls KeepRecords first and then Upgrade, which loads a generated file, ticks both
// rows and starts them. It pumps events until the status cells show the result, and Records
// flushes pending records before reading the database through a separate read-only store.
// FailingRecordsTest repeats the set-up with receivers that fail the upgrade.
SL_GUI_TEST_ENVIRONMENT(RavenflasherApp);

namespace {

using namespace VelmarToolSet;
using records::RecordStore;
using records::UnitRecord;
using records::UnitResult;

// The escapes are the UTF-8 bytes of a dash. The space after the last one matters: a hexadecimal
// escape runs on as long as hexadecimal digits follow, and the "c" of "check" is one.
const std::string kMark = "3 failures in a row \xE2\x80\x94 check the cable";

class RecordsTest : public sl_test::UpgraderFrameFixture {
protected:
    // Virtual so that a derived fixture can change how the receivers behave while InstallLines and
    // the rest of the set-up stay the same.
    virtual ReceiverOptions Options() const { return {}; }
    void InstallLines() override { receivers_ = InstallSimulatedLineManager(2, Options()); }
    // The base set-up comes first because it creates the window, which is then added as an
    // observer of each line so that it hears the line's events.
    void SetUp() override {
        UpgraderFrameFixture::SetUp();
        for (int i = 0; i < TheLineManager().Count(); ++i) TheLineManager().LineInfo(i)->Observers.push_back(frame_);
    }
    // The receivers go last: until the base class has finished with the window and the lines, a
    // session may still be talking to them.
    void TearDown() override {
        UpgraderFrameFixture::TearDown();
        receivers_.clear();
    }

    // Starts one unit on each line and returns without waiting for the result. A failed ASSERT in
    // here leaves only this helper, not the calling test, which then fails at its wait for the
    // status.
    void Upgrade() {
        ASSERT_EQ(frame_->AddUpgradeFile(temp_.Write("app.pck", MakeSampleImage(6000)).c_str()), 0);
        SetTick(0, "1");
        SetTick(1, "1");
        frame_->StartUpgrade();
    }
    // Compares only the beginning of the cell, since more text can follow the result, such as the
    // mark for repeated failures.
    bool WaitForStatusStart(int row, const std::string& status) {
        return sl_test::PumpEventsUntil([&] { return Cell(row, kStatusColumn).rfind(status, 0) == 0; });
    }
    std::vector<UnitRecord> Records() {
        // Records can reach the file later than the status reaches the window, so without the
        // flush the query could miss units that have already finished.
        frame_->FlushRecords();
        return RecordStore(db_, RecordStore::Access::ReadOnly).Query({});
    }

    // The initializer may use temp_ because members of the base class are constructed before those
    // of this class.
    std::string db_ = temp_.PathOf("records.sqlite");
    std::vector<std::unique_ptr<SimulatedReceiver>> receivers_;
};

TEST_F(RecordsTest, EachFinishedUnitLeavesARecord) {
    frame_->KeepRecords(db_);
    Upgrade();
    ASSERT_TRUE(WaitForStatusStart(0, "Upgrade finished")) << Cell(0, kStatusColumn);
    ASSERT_TRUE(WaitForStatusStart(1, "Upgrade finished")) << Cell(1, kStatusColumn);
    const std::vector<UnitRecord> records = Records();
    ASSERT_EQ(records.size(), 2u);
    for (const UnitRecord& record : records) {
        EXPECT_EQ(record.result, UnitResult::Ok);
        EXPECT_EQ(record.imageName, "app.pck");
        // The record's own line index picks the receiver, so the test does not depend on which of
        // the two units was recorded first.
        EXPECT_EQ(record.portDevice, receivers_[static_cast<size_t>(record.lineIndex)]->DevicePath());
        EXPECT_GT(record.bytesSent, 0u);
    }
    EXPECT_FALSE(frame_->FailingInARow(0));
    // Two units finished, but the yield is counted for each port, so the tooltip speaks of one
    // unit.
    EXPECT_NE(frame_->CellToolTip(0, kCountColumn).find("Yield 100.0% of the last 1 units"), std::string::npos)
        << frame_->CellToolTip(0, kCountColumn);
    EXPECT_EQ(frame_->CellToolTip(0, kStatusColumn).find("Yield"), std::string::npos);
    EXPECT_TRUE(boxes_.empty() || boxes_[0].caption != "Production Records");
}

// Why a records server that is not there holds the units back, in this build's words.
#ifdef _WIN32
constexpr const char* kServerAwayReason = "not available in this build";
#else
constexpr const char* kServerAwayReason = "cannot connect";
#endif

// With a records server the units carry the station's name (also in the title) and the
// status line counts the units that wait for the server, here one that is not there,
// and says why, without a box.
TEST_F(RecordsTest, TheStatusLineCountsUnitsWaitingForTheServer) {
    frame_->ShowStation("bench-7");
    EXPECT_NE(ToStdString(frame_->GetTitle()).find("station bench-7"), std::string::npos);
    // The server address is on this machine, at a port where no server is expected to answer, so
    // the units stay queued for it. They are still written to the local file, which is where
    // Records reads them.
    frame_->KeepRecords(db_, "bench-7", "postgresql://nobody@127.0.0.1:1/none?connect_timeout=5");
    ASSERT_NE(frame_->GetStatusBar(), nullptr);
    Upgrade();
    ASSERT_TRUE(WaitForStatusStart(0, "Upgrade finished")) << Cell(0, kStatusColumn);
    ASSERT_TRUE(WaitForStatusStart(1, "Upgrade finished")) << Cell(1, kStatusColumn);
    for (const UnitRecord& record : Records()) EXPECT_EQ(record.station, "bench-7");
    // The status text is updated while events run and may show a smaller count first, so the test
    // waits for the final state: two units, one from each line, together with the reason.
    ASSERT_TRUE(sl_test::PumpEventsUntil([&] {
        const std::string shown = ToStdString(frame_->GetStatusBar()->GetStatusText());
        return shown.rfind("Records waiting for the records server: 2", 0) == 0 &&
               shown.find(kServerAwayReason) != std::string::npos;
    })) << ToStdString(frame_->GetStatusBar()->GetStatusText());
    EXPECT_EQ(frame_->RecordsStatusText(), ToStdString(frame_->GetStatusBar()->GetStatusText()));
    EXPECT_TRUE(boxes_.empty() || boxes_[0].caption != "Production Records");
}

// A unit the server refused earlier is counted apart on the status line, the same way as
// the CLI's summary counts it, while the server is away too.
TEST_F(RecordsTest, TheStatusLineCountsUnitsTheServerRefused) {
    {
        RecordStore store(db_, RecordStore::Access::ReadWrite);
        UnitRecord earlier;
        earlier.portDevice = receivers_[0]->DevicePath();
        earlier.startTime = earlier.endTime = "2026-12-15T10:00:00Z";
        store.Add(earlier);
        store.MarkRefused(store.TakeWaiting(1).at(0).id, "value too long (SQLSTATE 22001)");
    }
    frame_->KeepRecords(db_, "bench-7", "postgresql://nobody@127.0.0.1:1/none?connect_timeout=5");
    Upgrade();
    ASSERT_TRUE(WaitForStatusStart(0, "Upgrade finished")) << Cell(0, kStatusColumn);
    ASSERT_TRUE(WaitForStatusStart(1, "Upgrade finished")) << Cell(1, kStatusColumn);
    ASSERT_TRUE(sl_test::PumpEventsUntil([&] {
        const std::string shown = ToStdString(frame_->GetStatusBar()->GetStatusText());
        return shown.rfind("Records waiting for the records server: 2; refused by the records server: 1", 0) == 0;
    })) << ToStdString(frame_->GetStatusBar()->GetStatusText());
}

class FailingRecordsTest : public RecordsTest {
protected:
    ReceiverOptions Options() const override {
        ReceiverOptions options;
        options.failUpgrade = true;
        return options;
    }
};

TEST_F(FailingRecordsTest, ThirdFailureInARowMarksTheRow) {
    {
        // Line 0's port failed twice before this run.
        RecordStore store(db_, RecordStore::Access::ReadWrite);
        for (const char* end : {"2026-12-15T10:00:00Z", "2026-12-15T10:05:00Z"}) {
            UnitRecord earlier;
            earlier.portDevice = receivers_[0]->DevicePath();
            earlier.startTime = earlier.endTime = end;
            earlier.result = UnitResult::Failed;
            store.Add(earlier);
        }
    }
    frame_->KeepRecords(db_);
    // Two earlier failures are not enough for the mark.
    EXPECT_FALSE(frame_->FailingInARow(0));
    Upgrade();
    ASSERT_TRUE(WaitForStatusStart(0, "Upgrade failed")) << Cell(0, kStatusColumn);
    ASSERT_TRUE(WaitForStatusStart(1, "Upgrade failed")) << Cell(1, kStatusColumn);
    // Waited for separately because the status text can appear before the unit has been counted
    // among the port's records.
    ASSERT_TRUE(sl_test::PumpEventsUntil([&] { return frame_->FailingInARow(0); }));

    EXPECT_NE(Cell(0, kStatusColumn).find(kMark), std::string::npos) << Cell(0, kStatusColumn);
    EXPECT_EQ(Cell(1, kStatusColumn).find(kMark), std::string::npos) << Cell(1, kStatusColumn);
    EXPECT_FALSE(frame_->FailingInARow(1));
    EXPECT_NE(Grid().GetCellBackgroundColour(0, kStatusColumn), Grid().GetCellBackgroundColour(1, kStatusColumn));
    EXPECT_NE(frame_->CellToolTip(0, kCountColumn).find("Yield 0.0% of the last 3 units"), std::string::npos)
        << frame_->CellToolTip(0, kCountColumn);
    // Two stored beforehand and one from each line in this run.
    EXPECT_EQ(Records().size(), 4u);
}

TEST_F(RecordsTest, AFileThatIsNoDatabaseIsReportedOnceAndTheUpgradesGoOn) {
    // The file holds 4096 letters, so it lacks the header SQLite expects and cannot be opened as a
    // database.
    const std::string notADatabase = temp_.Write("records.sqlite", std::string(4096, 'x'));
    frame_->KeepRecords(notADatabase);
    Upgrade();
    ASSERT_TRUE(WaitForStatusStart(0, "Upgrade finished")) << Cell(0, kStatusColumn);
    ASSERT_TRUE(WaitForStatusStart(1, "Upgrade finished")) << Cell(1, kStatusColumn);
    frame_->FlushRecords();
    // The condition is never true, so events run for the full 300 milliseconds. That gives a
    // second report the chance to appear before the boxes are counted.
    sl_test::PumpEventsUntil([&] { return false; }, std::chrono::milliseconds(300));
    int reports = 0;
    for (const sl_test::ShownBox& box : boxes_)
        if (box.caption == "Production Records") {
            ++reports;
            // Only the part up to the path is compared, because the reason that follows is left
            // open.
            EXPECT_EQ(box.text.rfind("Production records are not kept: " + notADatabase + ": ", 0), 0u) << box.text;
        }
    EXPECT_EQ(reports, 1);
}

TEST_F(RecordsTest, ALockedFileDelaysTheRecordsAndTheWindowSaysSo) {
    { RecordStore store(db_, RecordStore::Access::ReadWrite); }
    sqlite3* blocker = nullptr;
    ASSERT_EQ(sqlite3_open(db_.c_str(), &blocker), SQLITE_OK);
    // The open exclusive transaction keeps the window's own connection from writing until the
    // COMMIT below.
    ASSERT_EQ(sqlite3_exec(blocker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    frame_->KeepRecords(db_);
    Upgrade();
    // Counts the records boxes whose text begins as given, so that waiting, written again and not
    // kept can be told apart under one caption.
    auto shown = [this](const std::string& start) {
        int count = 0;
        for (const sl_test::ShownBox& box : boxes_)
            if (box.caption == "Production Records" && box.text.rfind(start, 0) == 0) ++count;
        return count;
    };
    // The result is kept and asserted only after the lock is released and the connection closed; a
    // failing ASSERT here would return at once and leave the file locked.
    const bool waiting = sl_test::PumpEventsUntil([&] { return shown("Production records are waiting: ") > 0; },
                                                  std::chrono::seconds(30));
    sqlite3_exec(blocker, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(blocker);
    ASSERT_TRUE(waiting);
    ASSERT_TRUE(WaitForStatusStart(0, "Upgrade finished")) << Cell(0, kStatusColumn);
    ASSERT_TRUE(WaitForStatusStart(1, "Upgrade finished")) << Cell(1, kStatusColumn);
    // Both units were recorded despite the lock: they were delayed, not dropped.
    EXPECT_EQ(Records().size(), 2u);
    EXPECT_TRUE(sl_test::PumpEventsUntil([&] { return shown("Production records are written again: ") > 0; }));
    EXPECT_EQ(shown("Production records are waiting: "), 1);
    EXPECT_EQ(shown("Production records are written again: "), 1);
    EXPECT_EQ(shown("Production records are not kept"), 0);
}

// The window closes while another program still holds the file's lock: its units wait in
// the journal beside the file, and one box says how many and where.
TEST_F(RecordsTest, ClosingWhileTheFileIsLockedSaysWhereTheUnitsWait) {
    { RecordStore store(db_, RecordStore::Access::ReadWrite); }
    sqlite3* blocker = nullptr;
    ASSERT_EQ(sqlite3_open(db_.c_str(), &blocker), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(blocker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    frame_->KeepRecords(db_);
    Upgrade();
    const bool finished = WaitForStatusStart(0, "Upgrade finished") && WaitForStatusStart(1, "Upgrade finished");
    const auto closing = std::chrono::steady_clock::now();
    CloseFrame();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - closing).count();
    sqlite3_exec(blocker, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(blocker);
    std::printf("the window closed %.1f s after it was asked to, the records file locked\n", seconds);
    ASSERT_TRUE(finished);
    std::vector<std::string> told;
    for (const sl_test::ShownBox& box : boxes_)
        if (box.caption == "Production Records" && box.text.rfind("Production records: 2 units", 0) == 0)
            told.push_back(box.text);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], "Production records: 2 units could not be written (" + db_ +
                           ": cannot write: database is locked); they wait in " + db_ +
                           ".pending and go into the file when either program or records sync opens it next");
    EXPECT_TRUE(RecordStore(db_, RecordStore::Access::ReadOnly).Query({}).empty());
    EXPECT_NE(sl_test::ReadWholeFile(db_ + ".pending").find("\"result\":\"ok\""), std::string::npos);
}

}  // namespace
