// The Windows window, software-loader.exe, under Wine on an X display (Xvfb in ./test):
// started with simulated receivers and a package, it upgrades every receiver and closes
// when asked, as an operator's demo run does. The environment names the program
// (SL_WINDOWS_WINDOW), the prefix (WINEPREFIX, its wineserver running) and the display.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "records/record_store.h"
#include "support/package_builder.h"
#include "support/temp_folder.h"
#include "support/test_upgrade_image.h"
#include "support/wine_cli.h"

using records::RecordStore;
using records::RecordStoreError;
using records::UnitRecord;
using records::UnitResult;

namespace {

constexpr int kReceivers = 8;

std::string Setting(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The units the running window has recorded so far. The window's own connection holds the
// file, and Wine's file locks are not the ones SQLite takes here: a copy of the file and
// its write-ahead log is read instead (a copy taken in the middle of a write reads as the
// records before it).
std::vector<UnitRecord> RecordedSoFar(const std::string& records, const sl_test::TempFolder& snapshots) {
    namespace fs = std::filesystem;
    const std::string copy = snapshots.PathOf("copy.sqlite");
    std::error_code ignored;
    for (const char* suffix : {"", "-wal"}) {
        fs::remove(copy + suffix, ignored);
        fs::copy_file(records + suffix, copy + suffix, ignored);
    }
    fs::remove(copy + "-shm", ignored);
    try {
        return RecordStore(copy, RecordStore::Access::ReadOnly).Query({});
    } catch (const RecordStoreError&) {
        return {};  // not made yet, or caught half-way
    }
}

}  // namespace

TEST(WindowsWindow, UpgradesEverySimulatedReceiverAndClosesOnRequest) {
    const std::string window = Setting("SL_WINDOWS_WINDOW");
    if (window.empty() || Setting("WINEPREFIX").empty() || Setting("DISPLAY").empty())
        GTEST_SKIP() << "the Windows window is not tested here: set SL_WINDOWS_WINDOW (software-loader.exe), "
                        "WINEPREFIX (its wineserver running) and DISPLAY";
    sl_test::TempFolder folder, snapshots;
    const std::string package =
        folder.Write("app.pck", sl_test::MakePackage(2, sl_test::PatternPayload(256 * 1024, 3)));
    const std::string records = folder.PathOf("records.sqlite");

    const auto start = std::chrono::steady_clock::now();
    sl_test::CliProcess program(sl_test::WindowsProgramCall(
        window, {"--simulate", std::to_string(kReceivers), "--records", sl_test::WindowsPath(records),
                 sl_test::WindowsPath(package)}));
    ASSERT_TRUE(program.Started());

    // Each receiver's row ends its upgrade with a production record; the window is left open.
    std::vector<UnitRecord> units;
    auto lastLook = std::chrono::steady_clock::time_point{};
    program.ReadUntil(
        [&](const sl_test::CliResult&) {
            if (std::chrono::steady_clock::now() - lastLook < std::chrono::milliseconds(500)) return false;
            lastLook = std::chrono::steady_clock::now();
            units = RecordedSoFar(records, snapshots);
            return units.size() >= kReceivers;
        },
        std::chrono::minutes(4));
    std::printf("%zu of %d receivers recorded after %.1f s\n", units.size(), kReceivers,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());

    // Closed as an operator closes it: the window is asked to, not killed.
    const std::string image = std::filesystem::path(window).filename().string();
    const sl_test::CliResult ask =
        sl_test::RunProgram(sl_test::WindowsProgramCall("taskkill", {"/im", image}), std::chrono::seconds(60));
    EXPECT_EQ(ask.exitCode, 0) << ask.out << ask.err;
    const sl_test::CliResult& run = program.FinishWithin(std::chrono::seconds(60));
    EXPECT_EQ(run.exitCode, 0) << "the window did not close on request\n" << run.out << run.err;

    units = RecordStore(records, RecordStore::Access::ReadOnly).Query({});
    ASSERT_EQ(units.size(), static_cast<size_t>(kReceivers));
    std::set<std::string> rows;
    for (const UnitRecord& unit : units) {
        rows.insert(unit.portDevice);
        EXPECT_EQ(unit.result, UnitResult::Ok) << unit.portDevice << ": " << unit.statusText;
        EXPECT_EQ(unit.statusText, "Upgrade finished") << unit.portDevice;
        EXPECT_EQ(unit.bytesSent, 256u * 1024u) << unit.portDevice;
    }
    EXPECT_EQ(rows.size(), static_cast<size_t>(kReceivers)) << "one unit per row";
}
