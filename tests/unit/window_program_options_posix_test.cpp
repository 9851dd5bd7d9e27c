// The desktop program's records options are the command-line tool's (declared once for
// both): the same usage errors, given before the window opens, so no display is needed.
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

}  // namespace
