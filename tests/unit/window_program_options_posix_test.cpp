// The desktop program's records and port options are the command-line tool's (declared
// once for both): the same usage errors, given before the window opens, so no display is
// needed.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/cli_runner.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

TEST(WindowProgramOptions, RecordsOptionsThatCannotBeMetAreUsageErrors) {
    const fs::path program = fs::path(SL_CLI_PATH).parent_path() / "software-loader";
    if (!fs::exists(program)) GTEST_SKIP() << "built without the desktop program";
    sl_test::TempFolder folder;
    const std::string config = folder.PathOf("config");
    const std::string lineConf = config + "/software-loader/line.conf";
    fs::create_directories(lineConf);  // a folder in the file's place
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string error;
    };
    const Case cases[] = {
        {"--no-records with --records-server", {"--no-records", "--records-server", "service=line1"},
         "--no-records excludes --records-server\n"},
        {"a folder for line.conf", {"--records", folder.PathOf("records.sqlite")},
         "software-loader: " + lineConf + ": cannot read the line's settings: Is a directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // No display: were the options taken, the window program would fail to start instead.
        const sl_test::CliResult run = sl_test::RunProgram(
            {program.string(), c.args, {"XDG_CONFIG_HOME=" + config, "DISPLAY=", "WAYLAND_DISPLAY="}, false},
            std::chrono::seconds(30));
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_EQ(run.err.rfind(c.error, 0), 0u) << run.err;
        EXPECT_FALSE(fs::exists(folder.PathOf("records.sqlite")));
    }
}

// What one program's --port, --simulate or --baud refuses, the other refuses in the same
// words: the ranges, the checks and the exclusions cannot drift apart.
TEST(WindowProgramOptions, PortOptionsRefuseWhatTheToolRefuses) {
    const fs::path program = fs::path(SL_CLI_PATH).parent_path() / "software-loader";
    if (!fs::exists(program)) GTEST_SKIP() << "built without the desktop program";
    const std::vector<std::string> cases[] = {
        {"--simulate", "0"},
        {"--simulate", "257"},
        {"--baud", "12345"},
        {"--port", " "},
        {"--simulate", "2", "--port", "/dev/null"},
        {"--port", "/dev/null", "--port", "/dev/null"},
    };
    const auto firstLine = [](const std::string& text) { return text.substr(0, text.find('\n')); };
    for (const std::vector<std::string>& args : cases) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        const sl_test::CliResult window =
            sl_test::RunProgram({program.string(), args, {"DISPLAY=", "WAYLAND_DISPLAY="}, false},
                                std::chrono::seconds(30));
        std::vector<std::string> toolArgs{"upgrade"};
        toolArgs.insert(toolArgs.end(), args.begin(), args.end());
        toolArgs.push_back("app.pck");
        const sl_test::CliResult tool = sl_test::RunCli(toolArgs);
        EXPECT_EQ(window.exitCode, 2) << window.err;
        EXPECT_EQ(tool.exitCode, 2) << tool.err;
        EXPECT_FALSE(firstLine(window.err).empty());
        EXPECT_EQ(firstLine(window.err), firstLine(tool.err));
    }
}

}  // namespace
