// The records report as a browser shows it: a page written by software-loader-cli from
// records of real runs, opened by headless Chromium (Debian's chromium), which takes a
// screenshot and gives back the page it parsed, so the counts are checked in what the
// browser read rather than in the file alone.
#include <unistd.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "platform/host_name.h"
#include "records/record_store.h"
#include "support/cli_runner.h"
#include "support/package_builder.h"
#include "support/temp_folder.h"

namespace {

const char* const kChromium = "/usr/bin/chromium";
// Chromium starts slowly on a loaded machine; this only stops a hang.
constexpr std::chrono::seconds kBrowserGuard(180);

// Chromium with a profile of its own in `folder`; as root it runs only without its sandbox.
sl_test::CliResult RunChromium(const sl_test::TempFolder& folder, const std::vector<std::string>& what) {
    std::vector<std::string> args = {"--headless=new", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                                     "--no-first-run", "--user-data-dir=" + folder.PathOf("profile")};
    args.insert(args.end(), what.begin(), what.end());
    return sl_test::RunProgram({kChromium, args, {}, false}, kBrowserGuard);
}

void AddFailure(records::RecordStore& store, const std::string& port, const std::string& end, const std::string& text) {
    records::UnitRecord unit;
    unit.portDevice = port;
    unit.startTime = end;
    unit.endTime = end;
    unit.result = records::UnitResult::Failed;
    unit.statusText = text;
    unit.bytesSent = 4096;
    unit.averageSpeed = 11000;
    store.Add(unit);
}

// The width and height a PNG file states; 0 x 0 when it is not one.
std::pair<unsigned, unsigned> PngSize(const std::string& bytes) {
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {0, 0};
    const auto at = [&](size_t i) {
        return (static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << 24) |
               (static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 16) |
               (static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 2])) << 8) |
               static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 3]));
    };
    return {at(16), at(20)};
}

TEST(RecordsReportInChromium, ShowsTheCountsOfRealRuns) {
    if (access(kChromium, X_OK) != 0) GTEST_SKIP() << kChromium << " is not installed (./test installs it)";
    sl_test::TempFolder folder;
    const std::string records = folder.PathOf("records.sqlite");
    const std::string image = folder.Write("app.pck", sl_test::MakePackage(2, std::string(20000, 'A')));

    // Two runs of three simulated receivers: six good units.
    for (int run = 0; run < 2; ++run) {
        const sl_test::CliResult upgrade = sl_test::RunProgram(
            {SL_CLI_PATH, {"upgrade", "--simulate", "3", "--records", records, "--timeout", "60", image}, {}, false},
            std::chrono::seconds(120));
        ASSERT_EQ(upgrade.exitCode, 0) << upgrade.out << upgrade.err;
    }
    // A port whose cable went bad, in records that name no station (an older program's):
    // one good unit, then three failures.
    {
        records::RecordStore store(records, records::RecordStore::Access::ReadWrite);
        records::UnitRecord good;
        good.portDevice = "/dev/ttyUSB9";
        good.startTime = good.endTime = "2026-12-15T08:00:00Z";
        good.averageSpeed = 11500;
        store.Add(good);
        AddFailure(store, "/dev/ttyUSB9", "2026-12-15T08:05:00Z", "Upgrade failed: <no reply> & \"retry\"");
        AddFailure(store, "/dev/ttyUSB9", "2026-12-15T08:10:00Z", "Upgrade failed: <no reply> & \"retry\"");
        AddFailure(store, "/dev/ttyUSB9", "2026-12-15T08:15:00Z", "InvalidFrame");
    }

    const std::string page = folder.PathOf("report.html");
    const sl_test::CliResult report = sl_test::RunCli({"records", "report", "--records", records, "--output", page});
    ASSERT_EQ(report.exitCode, 0) << report.err;
    ASSERT_EQ(report.out, page + ": report of 10 units\n");

    const std::string screenshot = folder.PathOf("report.png");
    const sl_test::CliResult shot =
        RunChromium(folder, {"--window-size=1280,2000", "--screenshot=" + screenshot, "file://" + page});
    ASSERT_EQ(shot.exitCode, 0) << shot.err;
    const std::string png = sl_test::ReadWholeFile(screenshot);
    EXPECT_EQ(PngSize(png), std::make_pair(1280u, 2000u));
    EXPECT_GT(png.size(), 20000u) << "a page of charts is more than a blank screen";

    const sl_test::CliResult dom = RunChromium(folder, {"--dump-dom", "file://" + page});
    ASSERT_EQ(dom.exitCode, 0) << dom.err;
    const std::string& shown = dom.out;
    EXPECT_NE(shown.find("<dd id=\"total-units\">10</dd>"), std::string::npos) << shown;
    EXPECT_NE(shown.find("<dd id=\"total-yield\">70.0%</dd>"), std::string::npos);
    EXPECT_NE(shown.find("<dd id=\"station-count\">2</dd>"), std::string::npos);
    // The runs stamped this host's name on their units; the units added here name no station.
    EXPECT_NE(shown.find("<g class=\"bar\" data-name=\"" + platform::HostName() +
                         "\" data-units=\"6\" data-failures=\"0\" data-yield=\"100.0%\">"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("<g class=\"bar\" data-name=\"(no station)\" data-units=\"4\" data-failures=\"3\" "
                         "data-yield=\"25.0%\">"),
              std::string::npos);
    EXPECT_NE(shown.find("<g class=\"bar last-failed\" data-name=\"/dev/ttyUSB9\" data-units=\"4\" data-failures=\"3\""),
              std::string::npos);
    EXPECT_NE(shown.find(">last 3 failed</tspan>"), std::string::npos);
    // The failure text came through as text: the browser parsed no element from it.
    EXPECT_NE(shown.find("Upgrade failed: &lt;no reply&gt; &amp; \"retry\"</td><td class=\"count\">2</td>"),
              std::string::npos);
    EXPECT_EQ(shown.find("<no reply>"), std::string::npos);
    EXPECT_EQ(std::string::npos, shown.find("<script"));
}

}  // namespace
