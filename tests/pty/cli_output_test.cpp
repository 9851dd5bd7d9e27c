// What software-loader-cli prints without a terminal, with --quiet and with --json, and
// --simulate paced by --baud; run as a separate program against simulated receivers.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "serial/wire_time.h"
#include "sim/simulated_receiver.h"
#include "support/cli_runner.h"
#include "support/output_lines.h"
#include "support/package_builder.h"
#include "support/temp_folder.h"

using namespace VelmarToolSet;

namespace {

using sl_test::JsonLines;
using sl_test::Lines;

// The lines of a port ("COM1 (/dev/pts/3)  <text>") without the label.
std::vector<std::string> PortLines(const std::vector<std::string>& lines, const std::string& label) {
    std::vector<std::string> texts;
    // Only lines that begin with the label and two spaces belong to the port, and they stay in
    // printed order, so callers can compare the result with an exact sequence.
    for (const std::string& line : lines)
        if (line.rfind(label + "  ", 0) == 0) {
            // Labels are padded to the longest (/dev/pts/1 beside /dev/pts/10).
            const size_t text = line.find_first_not_of(' ', label.size());
            // A label followed by nothing but spaces gives an empty text; substr with npos as its
            // start would throw instead.
            texts.push_back(text == std::string::npos ? std::string() : line.substr(text));
        }
    return texts;
}

// Compared whole with what a port printed, so a missing, repeated or out-of-order step fails the
// test.
const std::vector<std::string> kTenSteps{"10%", "20%", "30%", "40%", "50%", "60%", "70%", "80%", "90%", "100%"};

// GoogleTest builds a new fixture object for each test, so the tests can reuse file names such as
// app.pck and f.ftc.
class CliOutput : public ::testing::Test {
protected:
    // 100 blocks of the simulated receiver's 2048 bytes: statuses flip 200 times.
    std::string Package() { return folder_.Write("app.pck", sl_test::MakePackage(2, std::string(204800, 'A'))); }

    sl_test::TempFolder folder_;
};

// The lines of the two ports may be interleaved, so they are first picked out by label and then
// split into statuses and percentages. Each list is checked for its own order; the order between a
// status and a percentage is not checked.
TEST_F(CliOutput, PipedOutputHasALinePerChangeAndPerTenPercent) {
    const sl_test::CliResult run = sl_test::RunCli({"upgrade", "--simulate", "2", Package()});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    // Without a summary, find returns npos and substr keeps the whole output; the last check of
    // the test then reports the missing heading.
    const std::string rows = run.out.substr(0, run.out.find("\nPort "));  // before the summary
    const std::vector<std::string> lines = Lines(rows);
    for (const std::string label : {"COM1", "COM2"}) {
        SCOPED_TRACE(label);
        // The device path is known only at run time, so the label is read back from the output.
        // "COM1 (/dev/pts/3)  Connected" gives "COM1 (/dev/pts/3)": the + 1 keeps the bracket and
        // drops the padding. If no ")  " follows, npos + 1 wraps to 0 and the label is empty,
        // which the assertion below catches.
        std::string fullLabel;
        for (const std::string& line : lines)
            if (line.rfind(label + std::string(" (/dev/"), 0) == 0) fullLabel = line.substr(0, line.find(")  ") + 1);
        ASSERT_FALSE(fullLabel.empty()) << run.out;
        std::vector<std::string> statuses, steps;
        // regex_match must cover the whole text, so "40%" is a step while a status that merely
        // contained a percentage would stay a status.
        for (const std::string& text : PortLines(lines, fullLabel))
            (std::regex_match(text, std::regex(R"(\d+%)")) ? steps : statuses).push_back(text);
        // The 200 flips between transmitting and programming must come out as one line each: a
        // second "Transmitting data" would make the list longer than these seven entries and fail
        // the comparison.
        const std::vector<std::string> expected{"Connected",
                                                "PC is ready, please restart the STB",
                                                "Connection established",
                                                "Transmitting data (app.pck)",
                                                "Programing flash (app.pck)",
                                                "Upgrade finished",
                                                "count 1"};
        EXPECT_EQ(statuses, expected) << run.out;
        EXPECT_EQ(steps, kTenSteps) << run.out;
    }
    EXPECT_NE(run.out.find("\nAll Upgrade Task finished\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\nPort "), std::string::npos) << "the summary ends it\n" << run.out;
}

TEST_F(CliOutput, QuietPrintsTheSummaryAndErrorsOnly) {
    const std::string app = Package();
    const std::string saved = folder_.PathOf("f.ftc");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        std::string firstLine;  // of the standard output, which has `lines` lines
        size_t lines;
        std::string error;  // how the error stream begins; "" for nothing at all
    };
    const Case cases[] = {
        {"upgrade, all finish", {"upgrade", "--simulate", "2", app}, 0, "Port ", 4, ""},
        {"upgrade, a port that does not open", {"upgrade", "--port", "/nonexistent/ttyGone", app}, 1, "Port ", 3,
         "COM1 (/nonexistent/ttyGone): Cannot Open COM"},
        {"read, saved", {"read", "--simulate", "1", "--kind", "factory", "--output", saved}, 0, "COM1 (/dev/pts/", 1, ""},
        {"read, a port that does not open",
         {"read", "--port", "/nonexistent/ttyGone", "--kind", "factory", "--output", saved}, 1, "", 0,
         "COM1 (/nonexistent/ttyGone): not saved: Cannot Open COM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.insert(args.begin() + 1, "--quiet");
        const sl_test::CliResult run = sl_test::RunCli(args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
        const std::vector<std::string> lines = Lines(run.out);
        ASSERT_EQ(lines.size(), c.lines) << run.out;
        if (!lines.empty()) {
            EXPECT_EQ(lines[0].rfind(c.firstLine, 0), 0u) << run.out;
        }
        if (c.error.empty())
            EXPECT_EQ(run.err, "");
        else
            EXPECT_EQ(run.err.rfind(c.error, 0), 0u) << run.err;
    }
}

TEST_F(CliOutput, JsonAndQuietExcludeEachOther) {
    const sl_test::CliResult run = sl_test::RunCli({"upgrade", "--json", "--quiet", "--simulate", "1", Package()});
    EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
}

TEST_F(CliOutput, UpgradeJsonIsAnObjectPerEventThenTheSummary) {
    // Console text that is not UTF-8 must not break a line (nor the program).
    ReceiverOptions talkative;
    // A lone E9 before a space and the byte FF are invalid in UTF-8, and by default nlohmann::json
    // throws when it serialises such a string. The space after \xE9 also ends the escape, which
    // would otherwise swallow any hex digits that follow.
    talkative.banner = "caf\xE9 \xFF\x01\r\n";
    talkative.receivers = 2;  // the banner is seen from the boot loader's restart on
    talkative.pauseBetweenReceiversMs = 300;
    SimulatedReceiver receiver(talkative);
    receiver.Start();
    // The sizes make the steps come out even. At 2048 bytes a block, 40960 bytes are 20 blocks,
    // two for each 10 %, and the booter's 20480 bytes are 10 blocks, one for each 10 %.
    const std::string app = folder_.Write("app.pck", sl_test::MakePackage(2, std::string(40960, 'A')));
    const std::string booter = folder_.Write("booter.pck", sl_test::MakePackage(6, std::string(20480, 'B')));

    const sl_test::CliResult run =
        sl_test::RunCli({"upgrade", "--json", "--console", "--port", receiver.DevicePath(), booter, app});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::vector<nlohmann::json> objects = JsonLines(run.out);
    ASSERT_GE(objects.size(), 2u) << run.out;

    std::map<std::string, int> kinds;
    std::vector<unsigned> steps;
    double lastTime = 0;
    // The loop stops one short of the end because the last object is the summary, which is checked
    // separately below.
    for (size_t i = 0; i + 1 < objects.size(); ++i) {
        const nlohmann::json& event = objects[i];
        const std::string kind = event.value("event", "");
        ++kinds[kind];
        // An event without a time yields -1 and fails, as lastTime starts at 0. Equal times pass,
        // so two events may share a timestamp.
        EXPECT_GE(event.value("time", -1.0), lastTime) << event;
        lastTime = event.value("time", lastTime);
        // Message events are checked for their time only; the port fields below are required of
        // all other kinds.
        if (kind == "message") continue;
        EXPECT_EQ(event.value("port", ""), "COM1") << event;
        EXPECT_EQ(event.value("device", ""), receiver.DevicePath()) << event;
        EXPECT_EQ(event.value("line", -1), 0) << event;
        EXPECT_TRUE(event.contains("status") && event["status"].is_string()) << event;
        EXPECT_TRUE(event.contains("progress") && event["progress"].is_number_unsigned()) << event;
        if (kind == "progress") steps.push_back(event["progress"].get<unsigned>());
        if (kind == "console") {
            // Only the plain letters are looked for, since the bytes after them cannot appear
            // unchanged in valid JSON.
            EXPECT_NE(event.value("text", "").find("caf"), std::string::npos) << event;
        }
    }
    // Connected, then per image: ready, header, sending, programming; finished once.
    EXPECT_EQ(kinds["status"], 10) << run.out;
    // Indexing the map with a kind that never occurred inserts 0, so a missing event shows up as a
    // failed comparison and not as an exception.
    EXPECT_EQ(kinds["count"], 1) << run.out;
    EXPECT_GE(kinds["console"], 1) << run.out;
    // Both images go from 10 % to 100 %, in steps of 10.
    std::vector<unsigned> expected;
    // Gives 10, 20 to 100 twice, 20 values in all. The restart at 10 shows that progress counts
    // per image and not over the whole run.
    for (int image = 0; image < 2; ++image)
        for (unsigned step = 10; step <= 100; step += 10) expected.push_back(step);
    EXPECT_EQ(steps, expected) << run.out;

    const nlohmann::json& summary = objects.back();
    ASSERT_EQ(summary.value("event", ""), "summary") << summary;
    EXPECT_EQ(summary.value("exit_code", -1), 0);
    ASSERT_EQ(summary["ports"].size(), 1u) << summary;
    const nlohmann::json& port = summary["ports"][0];
    EXPECT_EQ(port.value("result", ""), "finished") << port;
    // The objects are compared whole, so an additional or missing counter fails too. Two images
    // sent to one receiver count as one finished unit.
    EXPECT_EQ(port["units"], (nlohmann::json{{"finished", 1}, {"failed", 0}, {"lost", 0}, {"timed_out", 0}, {"stopped", 0}}))
        << port;
    EXPECT_TRUE(port["time"].is_number()) << port;
    EXPECT_GT(port.value("average_bytes_per_second", 0.0), 0.0) << port;
}

TEST_F(CliOutput, ReadAndPortsJsonParse) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* lastEvent;  // "" when every line is a port
    };
    const Case cases[] = {
        {"read", {"read", "--json", "--simulate", "2", "--kind", "factory", "--output", folder_.PathOf("f.ftc")},
         "summary"},
        {"ports", {"ports", "--json", "--simulate", "3"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const sl_test::CliResult run = sl_test::RunCli(c.args);
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        const std::vector<nlohmann::json> objects = JsonLines(run.out);
        ASSERT_FALSE(objects.empty()) << run.out;
        // The ports command ends without a summary: three simulated receivers give exactly three
        // objects, and the continue below skips the summary checks.
        if (*c.lastEvent == '\0') {
            ASSERT_EQ(objects.size(), 3u) << run.out;
            for (size_t i = 0; i < objects.size(); ++i) {
                EXPECT_EQ(objects[i].value("line", -1), static_cast<int>(i));
                EXPECT_EQ(objects[i].value("device", "").rfind("/dev/pts/", 0), 0u) << objects[i];
                EXPECT_EQ(objects[i].value("can_open", false), true) << objects[i];
                // Only the presence of these keys is required, whatever their values are for a
                // pseudo-terminal.
                for (const char* field : {"by_path", "by_id", "driver", "usb"})
                    EXPECT_TRUE(objects[i].contains(field)) << field;
            }
            continue;
        }
        const nlohmann::json& summary = objects.back();
        ASSERT_EQ(summary.value("event", ""), c.lastEvent) << summary;
        ASSERT_EQ(summary["ports"].size(), 2u) << summary;
        // Each file is read through the path the summary reports, so a wrong path fails even if
        // the data was saved elsewhere.
        for (const nlohmann::json& port : summary["ports"]) {
            EXPECT_EQ(port.value("result", ""), "saved") << port;
            EXPECT_GT(port.value("bytes", 0), 0) << port;
            EXPECT_FALSE(sl_test::ReadWholeFile(port.value("path", "")).empty()) << port;
        }
    }
}

TEST_F(CliOutput, SimulateWithBaudTakesAtLeastTheWireTime) {
    // What the receivers take or send cannot pass faster than its wire time.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int baud;
        size_t bytes;  // payload bytes that cross the wire; 0: as the read saved them
    };
    const std::string app = folder_.Write("small.pck", sl_test::MakePackage(2, std::string(4000, 'A')));
    // At ten bits to a byte, 4000 bytes at 9600 baud need about 4.2 seconds, long enough to tell a
    // paced run from an unpaced one.
    const Case cases[] = {
        {"upgrade", {"upgrade", "--simulate", "1", "--baud", "9600", app}, 9600, 4000},
        {"read", {"read", "--simulate", "1", "--baud", "57600", "--kind", "factory", "--output", folder_.PathOf("f.ftc")},
         57600, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto started = std::chrono::steady_clock::now();
        const sl_test::CliResult run = sl_test::RunCli(c.args);
        // Measured around the whole program, so start-up and shutdown are included. They can only
        // lengthen the time, which keeps the lower bound below valid on a slow machine.
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        size_t bytes = c.bytes;
        std::smatch saved;
        // For the read the size is taken from the printed "N bytes saved". If that text is
        // missing, bytes stays 0 and the assertion below stops the test before a wire time of
        // nothing is compared.
        if (bytes == 0 && std::regex_search(run.out, saved, std::regex(R"((\d+) bytes saved)")))
            bytes = std::stoul(saved[1]);
        ASSERT_GT(bytes, 0u) << run.out;
        EXPECT_GE(took, VelmarToolSet::WireTime(bytes, c.baud)) << run.out;
        EXPECT_LT(took.count(), 60.0) << "hang guard";
    }
}

}  // namespace
