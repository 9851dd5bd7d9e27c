// Options of the commands that drive lines, checked before any port starts: --timeout
// takes any positive number of seconds and nothing else, and a run that fails before it
// starts still ends its --json events with a summary object.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/cli_runner.h"
#include "support/package_builder.h"
#include "support/temp_folder.h"

namespace {

class CliRunOptionsTest : public ::testing::Test {
protected:
    sl_test::TempFolder folder_;
    // A device tree with no serial ports at all.
    const std::string noPorts_ = folder_.PathOf("no-ports");
};

TEST_F(CliRunOptionsTest, TimeoutTakesPositiveSecondsOnly) {
    struct Case {
        std::string seconds;
        bool accepted;
    };
    const Case cases[] = {
        {"5", true},    {"0.5", true},  {".5", true},   {"1e3", true},
        {"1" + std::string(299, '0'), true},  // a 300-digit number is a long time, not an error
        {"1e309", true},                      // beyond a double: the longest time there is
        {"nan", false}, {"NaN", false}, {"inf", false}, {"-inf", false}, {"infinity", false},
        {"0", false},   {"0.0", false}, {"-1", false},  {"1e-400", false},  // rounds to 0
        {"0x10", false}, {"5s", false}, {"", false},    {" 5", false},
    };
    for (const Case& c : cases) {
        for (const char* command : {"upgrade", "read"}) {
            SCOPED_TRACE(std::string(command) + " --timeout '" + c.seconds + "'");
            std::vector<std::string> args{command, "--device-root", noPorts_, "--timeout", c.seconds};
            if (std::string(command) == "upgrade")
                args.push_back(folder_.PathOf("missing.pck"));
            else
                args.insert(args.end(), {"--kind", "programs", "--output", folder_.PathOf("out.bin")});
            const sl_test::CliResult run = sl_test::RunCli(args);
            // Accepted: the run goes on and fails for want of a file or a port.
            EXPECT_EQ(run.exitCode, c.accepted ? 1 : 2) << run.err;
            EXPECT_EQ(run.err.find("--timeout: must be a number of seconds > 0") != std::string::npos, !c.accepted)
                << run.err;
        }
    }
}

// A station's name goes into every unit and the records server's index: at most 200 bytes
// of UTF-8 without control characters, else a usage error before anything starts.
TEST_F(CliRunOptionsTest, StationTakesABoundedNameOnly) {
    struct Case {
        std::string station;
        bool accepted;
        const char* inError;
    };
    const Case cases[] = {
        {"bench-3", true, ""},
        {std::string(200, 's'), true, ""},
        {"\xE5\x8D\x87\xE7\xBA\xA7 bench", true, ""},
        {std::string(201, 's'), false, "at most 200 bytes (this one is 201)"},
        {std::string(4000, 's'), false, "at most 200 bytes"},
        {"bench\tthree", false, "control characters"},
        {"bench\nthree", false, "control characters"},
        {"bench\xFF", false, "UTF-8"},
    };
    for (const Case& c : cases) {
        for (const char* command : {"upgrade", "read"}) {
            SCOPED_TRACE(std::string(command) + " --station of " + std::to_string(c.station.size()) + " bytes");
            std::vector<std::string> args{command, "--device-root", noPorts_, "--records", folder_.PathOf("r.sqlite"),
                                          "--station", c.station};
            if (std::string(command) == "upgrade")
                args.push_back(folder_.PathOf("missing.pck"));
            else
                args.insert(args.end(), {"--kind", "programs", "--output", folder_.PathOf("out.bin")});
            const sl_test::CliResult run = sl_test::RunCli(args);
            EXPECT_EQ(run.exitCode, c.accepted ? 1 : 2) << run.err;
            EXPECT_EQ(run.err.find(c.inError) != std::string::npos, !c.accepted || !*c.inError) << run.err;
        }
    }
}

// The window program bounds its --station the same way, before it needs a display.
TEST_F(CliRunOptionsTest, TheWindowProgramBoundsTheStationToo) {
    const std::filesystem::path program = std::filesystem::path(SL_CLI_PATH).parent_path() / "software-loader";
    if (!std::filesystem::exists(program)) GTEST_SKIP() << "built without the desktop program";
    sl_test::ProgramCall call;
    call.program = program.string();
    call.args = {"--no-records", "--station", std::string(201, 's')};
    call.environment = {"DISPLAY=", "WAYLAND_DISPLAY="};
    const sl_test::CliResult run = sl_test::RunProgram(call, std::chrono::seconds(30));
    EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
    EXPECT_NE(run.err.find("at most 200 bytes"), std::string::npos) << run.err;
}

// What the tool says and how it exits when it cannot start: an unknown command, a check
// with nothing to check, a file that does not load (named once, no second "error:").
TEST_F(CliRunOptionsTest, FailuresBeforeAnyPortSayWhatAndExit) {
    const std::string junk = folder_.Write("photo.pck", std::string(300, 'j'));
    const std::string missing = folder_.PathOf("missing.pck");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int exitCode;
        std::string line;  // a whole line of standard error
    };
    const Case cases[] = {
        {"a command one edit off", {"upgrad", "app.pck"}, 2,
         "software-loader-cli: unknown command 'upgrad' \u2014 did you mean upgrade?"},
        {"a command far from all", {"xyz"}, 2, "software-loader-cli: unknown command 'xyz'; the commands are:"},
        {"a check with no port", {"ports", "--check", "--device-root", noPorts_}, 1, "No serial ports found"},
        {"a list with no port", {"ports", "--device-root", noPorts_}, 0, "No serial ports found"},
        {"a package that is none", {"upgrade", "--port", "/nonexistent/ttyUSB0", junk}, 1,
         "Load Package Error: " + junk + ": invalid signature"},
        {"a package that is not there", {"upgrade", "--port", "/nonexistent/ttyUSB0", missing}, 1,
         "Load Package Error: Cannot Open File: " + missing + ": No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const sl_test::CliResult run = sl_test::RunCli(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_NE(("\n" + run.err).find("\n" + c.line + "\n"), std::string::npos) << run.err;
    }
}

TEST_F(CliRunOptionsTest, JsonEndsWithASummaryWhenTheRunFailsBeforeItStarts) {
    const std::string missing = folder_.PathOf("missing.pck");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string error;
    };
    const Case cases[] = {
        {"upgrade, a file that does not load", {"upgrade", "--json", "--port", "/nonexistent/ttyUSB0", missing},
         "Cannot Open File"},
        {"upgrade, no ports",
         {"upgrade", "--json", "--device-root", noPorts_, folder_.Write("app.pck", sl_test::MakePackage(2, "data"))},
         "No serial ports found"},
        {"read, no ports",
         {"read", "--json", "--device-root", noPorts_, "--kind", "programs", "--output", folder_.PathOf("out.bin")},
         "No serial ports found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const sl_test::CliResult run = sl_test::RunCli(c.args);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        ASSERT_FALSE(run.out.empty());
        const std::string last = run.out.substr(run.out.rfind('\n', run.out.size() - 2) + 1);
        const nlohmann::json summary = nlohmann::json::parse(last, nullptr, false);
        ASSERT_TRUE(summary.is_object()) << run.out;
        EXPECT_EQ(summary.value("event", ""), "summary");
        EXPECT_EQ(summary.value("exit_code", -1), 1);
        EXPECT_TRUE(summary["ports"].is_array() && summary["ports"].empty()) << last;
        const std::string error = summary.value("error", "");
        EXPECT_FALSE(error.empty()) << last;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_NE(run.err.find(error), std::string::npos) << "said on standard error too: " << run.err;
    }
}

// The records options: --no-records keeps none, so a records server beside it is a
// mistake; and a line.conf that is there but does not read stops the run before any port
// starts, rather than stamping the host name on every unit. Both name what to fix.
TEST_F(CliRunOptionsTest, RecordsOptionsThatCannotBeMetStopTheRunBeforeItStarts) {
    const std::string image = folder_.Write("app.pck", sl_test::MakePackage(2, "data"));
    const std::string records = folder_.PathOf("records.sqlite");
    const std::string config = folder_.PathOf("config");
    const std::string lineConf = config + "/software-loader/line.conf";
    std::filesystem::create_directories(lineConf);  // a folder in the file's place
    const std::vector<std::string> upgrade = {"upgrade", "--simulate", "1", "--timeout", "30", image};
    const std::vector<std::string> read = {"read", "--simulate", "1", "--timeout", "30", "--kind", "programs",
                                           "--output", folder_.PathOf("out.bin")};
    struct Case {
        const char* what;
        std::vector<std::string> extra;
        std::string error;
    };
    const Case cases[] = {
        {"--no-records with --records-server", {"--no-records", "--records-server", "service=line1"},
         "--no-records excludes --records-server\n"},
        {"a folder for line.conf", {"--records", records},
         lineConf + ": cannot read the line's settings: Is a directory\n"},
        {"a folder for line.conf, --station and --records-server given",
         {"--records", records, "--station", "bench-3", "--records-server", "service=line1"},
         lineConf + ": cannot read the line's settings: Is a directory\n"},
    };
    for (const Case& c : cases) {
        for (const auto& command : {upgrade, read}) {
            SCOPED_TRACE(command[0] + ", " + c.what);
            std::vector<std::string> args = command;
            args.insert(args.begin() + 1, c.extra.begin(), c.extra.end());
            const sl_test::ProgramCall call{SL_CLI_PATH, args, {"XDG_CONFIG_HOME=" + config}, false};
            const sl_test::CliResult run = sl_test::RunProgram(call, std::chrono::seconds(60));
            EXPECT_EQ(run.exitCode, 2);
            EXPECT_EQ(run.err.rfind(c.error, 0), 0u) << run.err;
            EXPECT_EQ(run.out, "");
            EXPECT_FALSE(std::filesystem::exists(records)) << "a unit was recorded: the run started";
        }
    }
    // With --no-records line.conf is not needed, and the run goes on.
    const sl_test::CliResult run = sl_test::RunProgram(
        {SL_CLI_PATH, {"upgrade", "--no-records", "--simulate", "1", "--timeout", "30", image},
         {"XDG_CONFIG_HOME=" + config}, false},
        std::chrono::seconds(60));
    EXPECT_EQ(run.exitCode, 0) << run.err;
}

}  // namespace
