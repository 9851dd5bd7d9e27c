// software-loader-cli records over a real records file.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "records/record_store.h"
#include "support/cli_runner.h"
#include "support/temp_folder.h"

namespace {

using records::RecordStore;
using records::UnitRecord;
using records::UnitResult;
using sl_test::RunCli;

// The five units are chosen so that the two ports differ clearly: usb-port-a has two units, both
// ok, and usb-port-b has three, each failed in another way. Many expected numbers below follow
// from this set, so a unit added here changes counts, yields and the row id in several tests.
class CliRecordsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The store is local to SetUp, so it is destroyed before the test body starts the separate
        // program on the same file. The units go in by rising end time, so the one that ended last
        // also gets the highest id.
        RecordStore store(path_, RecordStore::Access::ReadWrite);
        Add(store, "/dev/ttyUSB0", "usb-port-a", "2026-12-14T10:00:00Z", UnitResult::Ok, "upgrade,1.pck");
        Add(store, "/dev/ttyUSB1", "usb-port-b", "2026-12-15T10:00:00Z", UnitResult::Failed, "main.pck");
        Add(store, "/dev/ttyUSB1", "usb-port-b", "2026-12-15T10:05:00Z", UnitResult::TimedOut, "main.pck");
        Add(store, "/dev/ttyUSB1", "usb-port-b", "2026-12-15T10:10:00Z", UnitResult::PortLost, "main.pck");
        Add(store, "/dev/ttyUSB0", "usb-port-a", "2026-12-15T10:20:00Z", UnitResult::Ok, "main.pck");
    }
    static void Add(RecordStore& store, const std::string& device, const std::string& byPath, const std::string& end,
                    UnitResult result, const std::string& image) {
        UnitRecord r;
        r.portDevice = device;
        r.portByPath = byPath;
        // All units share this start, which lies before every --since date used in the tests. A
        // filter that went by start time instead of end time would keep all five units for
        // 2026-12-15 instead of four.
        r.startTime = "2026-12-01T00:00:00Z";
        r.endTime = end;
        r.result = result;
        r.imageName = image;
        store.Add(r);
    }
    // folder_ must stay declared before path_: members are initialised in the order of
    // declaration, and path_ is made from folder_.
    sl_test::TempFolder folder_;
    const std::string path_ = folder_.PathOf("records.sqlite");
};

TEST_F(CliRecordsTest, TableNewestFirst) {
    const auto run = RunCli({"records", "--records", path_});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const size_t newest = run.out.find("2026-12-15T10:20:00Z");
    const size_t oldest = run.out.find("2026-12-14T10:00:00Z");
    ASSERT_NE(newest, std::string::npos) << run.out;
    ASSERT_NE(oldest, std::string::npos) << run.out;
    // Both positions are known to be valid here thanks to the two ASSERTs; npos is the largest
    // size_t and would make the comparison meaningless. The smaller position is the one printed
    // earlier, so the newest unit leads.
    EXPECT_LT(newest, oldest);
    // rfind with position 0 can match only at the very start, so a result of 0 means that the
    // output begins with the heading.
    EXPECT_EQ(run.out.rfind("END (UTC)", 0), 0u) << run.out;
}

// Units that wait in the journal beside the file are not listed yet: the listing says where
// they are, on stderr, and leaves the file and the journal as they are.
TEST_F(CliRecordsTest, UnitsWaitingInTheJournalAreNamed) {
    // The journal's name is the records file's name with ".pending" added. It holds one unit that
    // the file does not have.
    const std::string journal = folder_.Write("records.sqlite.pending", "{\"unit_id\": \"waiting\"}\n");
    const auto run = RunCli({"records", "--records", path_, "--format", "csv"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "Units not in the file yet wait in " + journal +
                           "; the next run of either program, or records sync, takes them in\n");
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 6) << run.out;  // the header and five units
    // A listing must not take the units in: the journal has to keep its exact bytes, just as the
    // count above stays at five units.
    EXPECT_EQ(sl_test::ReadWholeFile(journal), "{\"unit_id\": \"waiting\"}\n");
    // An empty journal has nothing waiting, so the file may be there without a message on standard
    // error.
    folder_.Write("records.sqlite.pending", "");
    EXPECT_EQ(RunCli({"records", "--records", path_}).err, "");
}

TEST_F(CliRecordsTest, FiltersAndCsv) {
    // The filters work together: --since leaves the four units of 15 December, and the port leaves
    // one of them, which is also ok. The output is therefore the header and a single row.
    const auto run = RunCli({"records", "--records", path_, "--since", "2026-12-15", "--port", "/dev/ttyUSB0",
                             "--result", "ok", "--format", "csv"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The unit id the store gave the unit is random: 32 hex digits; no station, revision or job.
    const std::string row = run.out.substr(run.out.find("\r\n") + 2);
    // The row starts with 5 because this unit was the fifth one stored. The zeros and empty
    // columns are fields that Add does not set.
    const std::string fixed =
        "5,2026-12-01T00:00:00Z,2026-12-15T10:20:00Z,/dev/ttyUSB0,usb-port-a,0,upgrade,main.pck,0,,0,0.0,0,ok,,,"
        ",,usb-port-a,";
    EXPECT_EQ(row.substr(0, fixed.size()), fixed) << row;
    // regex_match has to match all the rest of the row, so a second row would fail the test too.
    // The min keeps the start within the string, since substr throws when it begins past the end
    // of a short row.
    EXPECT_TRUE(std::regex_match(row.substr(std::min(row.size(), fixed.size())), std::regex("[0-9a-f]{32},,,\r\n")))
        << row;
}

// As a filter, "failed" stands for the units that are not ok: the timed-out one and the one that
// lost its port must be listed beside the one whose own result is "failed".
TEST_F(CliRecordsTest, FailedMeansEveryFailure) {
    const auto run = RunCli({"records", "--records", path_, "--result", "failed", "--format", "json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("\"result\": \"port lost\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"result\": \"timed out\""), std::string::npos);
    EXPECT_NE(run.out.find("\"result\": \"failed\""), std::string::npos);
    EXPECT_EQ(run.out.find("\"result\": \"ok\""), std::string::npos);
}

TEST_F(CliRecordsTest, YieldWarnsAboutAPortThatKeepsFailing) {
    const auto run = RunCli({"records", "--records", path_, "--yield", "--last", "2"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("YIELD LAST 2"), std::string::npos) << run.out;
    // The run of failures is counted over more than the window: --last is 2, yet 3 failures in a
    // row are reported. The line breaks on both sides make this a match of a whole line, and the
    // three bytes are the UTF-8 form of a dash.
    EXPECT_NE(run.out.find("\nusb-port-b: 3 failures in a row \xE2\x80\x94 check the cable\n"), std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("usb-port-a: 3 failures"), std::string::npos);
}

TEST_F(CliRecordsTest, YieldAsJsonAndCsv) {
    auto run = RunCli({"records", "--records", path_, "--yield", "--last", "2", "--format", "json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // With false as the last argument the parser does not throw on bad JSON but returns a
    // discarded value. That is no array, so the next ASSERT fails and prints the output.
    const nlohmann::json ports = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_TRUE(ports.is_array()) << run.out;
    ASSERT_EQ(ports.size(), 2u) << run.out;
    const nlohmann::json& b = ports[1];
    EXPECT_EQ(b["port"], "usb-port-b");
    // Two counts stand side by side: units covers all 3 of the port's units, last_units only the 2
    // that --last allows. The yields are percentages, so 0 good units of 3 give 0.0 and the other
    // port's 2 of 2 give 100.0.
    EXPECT_EQ(b["units"], 3);
    EXPECT_EQ(b["failures"], 3);
    EXPECT_EQ(b["last_units"], 2);
    EXPECT_EQ(b["yield_all"], 0.0);
    EXPECT_EQ(b["failures_in_a_row"], true);
    EXPECT_EQ(ports[0]["yield_last"], 100.0);
    EXPECT_EQ(ports[0]["failures_in_a_row"], false);

    // Without --last the default window is wide enough for all three units of usb-port-b, so
    // last_units equals units for both ports. The row order is the same as in the JSON array.
    run = RunCli({"records", "--records", path_, "--yield", "--format", "csv"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out,
              "port,units,failures,last_units,last_failures,yield_last,yield_all,failures_in_a_row\r\n"
              "usb-port-a,2,0,2,0,100.0,100.0,false\r\n"
              "usb-port-b,3,3,3,3,0.0,0.0,true\r\n");
}

TEST_F(CliRecordsTest, BadInputIsRefusedClearly) {
    // 2048 times the letter n does not begin like a SQLite file, so the file opens but is not
    // accepted as a database. The missing file further down fails earlier, with the system's own
    // reason.
    const std::string notADatabase = folder_.Write("notes.txt", std::string(2048, 'n'));
    auto run = RunCli({"records", "--records", notADatabase});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, notADatabase + ": not a records database (file is not a database)\n");

    run = RunCli({"records", "--records", folder_.PathOf("missing.sqlite")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, folder_.PathOf("missing.sqlite") + ": cannot open: No such file or directory\n");

    // From here on the records file is good and the options are wrong, so the exit code changes
    // from 1 to 2.
    run = RunCli({"records", "--records", path_, "--since", "last week"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("--since last week"), std::string::npos) << run.err;
    run = RunCli({"records", "--records", path_, "--since", "2026-12-15\xE2\x80\x8B"});  // a zero-width space
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("--since 2026-12-15\\u{200B}: not a UTC date"), std::string::npos) << run.err;

    run = RunCli({"records", "--records", path_, "--last", "5"});  // --last needs --yield
    EXPECT_EQ(run.exitCode, 2);

    for (const char* last : {"0", "-3"}) {
        run = RunCli({"records", "--records", path_, "--yield", "--last", last});
        EXPECT_EQ(run.exitCode, 2) << last;
        // Only the start of standard error is compared, which leaves room for further text after
        // the reason. A number out of range and a word that is no number, checked below, get
        // different messages.
        EXPECT_EQ(run.err.rfind("--last: must be 1 or more\n", 0), 0u) << run.err;
    }
    run = RunCli({"records", "--records", path_, "--yield", "--last", "many"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err.rfind("--last: must be a whole number, 1 or more\n", 0), 0u) << run.err;
}

// A line.conf that is there but does not read stops each records command with a usage
// error that names it and why, rather than reading or uploading without its settings.
TEST_F(CliRecordsTest, ALineConfThatDoesNotReadIsAUsageError) {
    const std::string lineConf = folder_.PathOf("config/software-loader/line.conf");
    std::filesystem::create_directories(lineConf);  // a folder in the file's place
    // Three of the commands name no records file and one does. All must fail in the same way, so
    // the settings are read even when --records is given.
    const std::vector<std::vector<std::string>> commands = {
        {"records"},
        {"records", "--yield"},
        {"records", "report", "--output", folder_.PathOf("report.html")},
        {"records", "sync", "--records", path_},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(args.back());
        // RunProgram is used here because it takes environment variables: XDG_CONFIG_HOME sends
        // the program to the test's own config folder, below which software-loader/line.conf is
        // looked up.
        const sl_test::CliResult run = sl_test::RunProgram(
            {SL_CLI_PATH, args, {"XDG_CONFIG_HOME=" + folder_.PathOf("config")}, false}, std::chrono::seconds(30));
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.err, lineConf + ": cannot read the line's settings: Is a directory\n");
    }
    EXPECT_FALSE(std::filesystem::exists(folder_.PathOf("report.html")));
}

// The page of the units that ended at or after --since: the first unit is left out, and
// the port that keeps failing is marked.
TEST_F(CliRecordsTest, ReportOfTheUnitsSince) {
    const std::string page = folder_.PathOf("report.html");
    auto run = RunCli({"records", "report", "--records", path_, "--since", "2026-12-15", "--output", page});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, page + ": report of 4 units\n");
    std::string html = sl_test::ReadWholeFile(page);
    EXPECT_NE(html.find("<dd id=\"total-units\">4</dd>"), std::string::npos) << html;
    // Of the four units that are left one is ok, so the yield is 1 / 4 = 25.0%. With the first
    // unit counted as well it would be 2 / 5 = 40.0%.
    EXPECT_NE(html.find("<dd id=\"total-yield\">25.0%</dd>"), std::string::npos);
    EXPECT_NE(html.find("data-name=\"usb-port-b\" data-units=\"3\" data-failures=\"3\""), std::string::npos);
    EXPECT_NE(html.find("class=\"bar last-failed\" data-name=\"usb-port-b\""), std::string::npos);
    // The page must give the full moment the date stands for: a date without a time means midnight
    // UTC at its start.
    EXPECT_NE(html.find("units that ended at or after 2026-12-15T00:00:00Z"), std::string::npos);
    // The file's units name no station: they are no station's, not the reading host's.
    EXPECT_NE(html.find("<g class=\"bar\" data-name=\"(no station)\" data-units=\"4\""), std::string::npos);

    // The same page is written again without --since. The report replaces its own earlier page
    // without complaint, and all five units are counted.
    run = RunCli({"records", "report", "--records", path_, "--output", page});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    html = sl_test::ReadWholeFile(page);
    EXPECT_NE(html.find("<dd id=\"total-units\">5</dd>"), std::string::npos);
    EXPECT_NE(html.find("<code id=\"source\">" + path_ + "</code>"), std::string::npos);

    // No unit ended this late. An empty report is still a success and a full page, so it also has
    // to replace the one from the run before.
    run = RunCli({"records", "report", "--records", path_, "--since", "2027-01-01", "--output", page});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(sl_test::ReadWholeFile(page).find(">No units</p>"), std::string::npos);
}

TEST_F(CliRecordsTest, ReportRefusesBadInputAndKeepsTheOldPage) {
    // The old page is written once and compared once, after all the refused runs that could have
    // touched it. It must stay whole whether the run failed on its options or on a missing records
    // file.
    const std::string page = folder_.Write("report.html", "the last report");
    auto run = RunCli({"records", "report", "--records", path_, "--since", "last week", "--output", page});
    EXPECT_EQ(run.exitCode, 2);
    run = RunCli({"records", "report", "--records", path_});  // --output is required
    EXPECT_EQ(run.exitCode, 2);
    // --format stands before "report" and so belongs to records itself. It is refused by name
    // instead of being dropped without a word.
    run = RunCli({"records", "--format", "csv", "report", "--records", path_, "--output", page});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "records report: options of records, not of the report: --format\n");
    run = RunCli({"records", "report", "--records", folder_.PathOf("missing.sqlite"), "--output", page});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, folder_.PathOf("missing.sqlite") + ": cannot open: No such file or directory\n");
    EXPECT_EQ(sl_test::ReadWholeFile(page), "the last report");

    // The folder is not created for the user: the run fails with exit code 1 and gives the
    // system's reason.
    const std::string nowhere = folder_.PathOf("no-such-folder/report.html");
    run = RunCli({"records", "report", "--records", path_, "--output", nowhere});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err.rfind("Cannot create the report: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("No such file or directory"), std::string::npos) << run.err;
}

// The page never replaces records: not the file it is made from, by whatever name or
// link, nor any other SQLite file. Nothing is written and the records still read.
TEST_F(CliRecordsTest, ReportRefusesToWriteOverRecords) {
    const std::string other = folder_.PathOf("other-station.sqlite");
    { RecordStore store(other, RecordStore::Access::ReadWrite); }
    // The two links need different handling. A symbolic link can be resolved to the records file's
    // path, but a hard link is an equal name for the same file, so comparing resolved paths would
    // not catch it.
    ASSERT_EQ(symlink(path_.c_str(), folder_.PathOf("link.html").c_str()), 0);
    ASSERT_EQ(link(path_.c_str(), folder_.PathOf("hard-link.html").c_str()), 0);
    const std::string journal = folder_.Write("records.sqlite-journal", "a journal SQLite would replay");
    const std::string pending = folder_.PathOf("records.sqlite.pending");  // the units the file did not take yet
    std::filesystem::copy_file(journal, pending);
    // Two messages are told apart: the first for the records file and the files that belong to it,
    // whatever name is used, the second for a database that has nothing to do with this report.
    const std::string itself = "is the records file the report is made from; name another file";
    const std::string sqlite = "is a SQLite database (records?), which the report would replace; name another file";
    struct Case {
        const char* what;
        std::string output;
        std::string problem;
    };
    const Case cases[] = {
        {"the records file", path_, itself},
        {"the records file by another path", folder_.Path() + "/./records.sqlite", itself},
        {"a symbolic link to it", folder_.PathOf("link.html"), itself},
        {"a hard link to it", folder_.PathOf("hard-link.html"), itself},
        {"its journal", journal, itself},
        {"the units waiting beside it", pending, itself},
        {"another records file", other, sqlite},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The content is read anew for each case, just before the run, and compared after it. For
        // the links this reads the records file itself, so a write through the link would show.
        const std::string before = sl_test::ReadWholeFile(c.output);
        const auto run = RunCli({"records", "report", "--records", path_, "--output", c.output});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "records report: --output " + c.output + ": " + c.problem + "\n");
        EXPECT_EQ(sl_test::ReadWholeFile(c.output), before);
    }
    // Equal bytes are not the last word: the file must also still open and list its five units,
    // with the journals and links made above lying beside it.
    const auto listed = RunCli({"records", "--records", path_, "--format", "csv"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 6) << listed.out;  // header and 5 units
}

// Records printed for a script are its result: output that does not reach its file fails
// the run, with the reason.
TEST_F(CliRecordsTest, OutputThatCannotBeWrittenFailsTheRun) {
    for (const char* format : {"csv", "json", "table"}) {
        // On Linux each write to /dev/full fails with "No space left on device", so the error can
        // be produced without filling a disk. All three formats are tried, since none may end with
        // exit code 0 when its output was lost.
        const auto run = sl_test::RunCliWithOutputTo({"records", "--records", path_, "--format", format}, "/dev/full");
        EXPECT_EQ(run.exitCode, 1) << format;
        EXPECT_EQ(run.err, "software-loader-cli: cannot write the standard output: No space left on device\n")
            << format;
    }
}

}  // namespace
