// --port mistakes are usage errors (exit 2) in every command of both programs, caught
// before any line starts: an empty or blank name (an unset shell variable), an option in
// the name's place, and one port named twice (by its device and by a link to it).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "sim/pty_pair.h"
#include "support/cli_runner.h"
#include "support/device_tree.h"
#include "support/package_builder.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

struct PortCase {
    const char* what;
    std::vector<std::string> ports;  // the --port values; "@link" = the by-path link, "@device" = the pty
    std::vector<std::string> inError;
};

class CliPortArgumentsTest : public ::testing::Test {
protected:
    // The commands, each with what it needs besides its --port options.
    std::vector<std::vector<std::string>> Commands() const {
        return {
            {"upgrade", "--device-root", folder_.Path(), package_},
            {"read", "--device-root", folder_.Path(), "--kind", "programs", "--output", folder_.PathOf("out.bin")},
            {"ports", "--device-root", folder_.Path()},
            {"ports", "--device-root", folder_.Path(), "--check"},
        };
    }

    std::string Port(const std::string& name) const {
        if (name == "@link") return link_;
        if (name == "@device") return pty_.SlavePath();
        return name;
    }

    sl_test::TempFolder folder_;
    sl_test::DeviceTree tree_{folder_.Path()};
    VelmarToolSet::PtyPair pty_;
    const std::string link_ = tree_.AddByPath("pci-0000:00:14.0-usb-0:2:1.0-port0", pty_.SlavePath());
    const std::string package_ = folder_.Write("app.pck", sl_test::MakePackage(2, std::string(100, 'x')));
};

const PortCase kUsageErrors[] = {
    {"empty", {""}, {"--port", "empty or blank"}},
    {"blank", {" \t"}, {"--port", "empty or blank"}},
    {"empty after a good one", {"@device", ""}, {"empty or blank"}},
    {"an option in the name's place", {"--json"}, {"\"--json\" is no port name"}},
    {"the same device twice", {"@device", "@device"}, {"are the same port"}},
    {"a by-path link and its device", {"@link", "@device"}, {"are the same port"}},
};
// A bare link name is looked up below --device-root, which only software-loader-cli has.
const PortCase kBareName = {"a bare link name and the link", {"pci-0000:00:14.0-usb-0:2:1.0-port0", "@link"},
                            {"are the same port"}};

TEST_F(CliPortArgumentsTest, MistakesAreUsageErrorsInEveryCommand) {
    std::vector<PortCase> cases(std::begin(kUsageErrors), std::end(kUsageErrors));
    cases.push_back(kBareName);
    for (const PortCase& c : cases) {
        for (std::vector<std::string> args : Commands()) {
            SCOPED_TRACE(std::string(c.what) + ", " + args[0] + (args.back() == "--check" ? " --check" : ""));
            std::vector<std::string> ports;
            for (const std::string& name : c.ports) ports.insert(ports.end(), {"--port", Port(name)});
            args.insert(args.begin() + 1, ports.begin(), ports.end());
            const sl_test::CliResult run = sl_test::RunCli(args);
            EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
            for (const std::string& text : c.inError) EXPECT_NE(run.err.find(text), std::string::npos) << run.err;
            EXPECT_EQ(run.out.find("Cannot Open COM"), std::string::npos) << "no line started: " << run.out;
        }
    }
}

// records --port filters the records by port: an empty name would silently list every port's.
TEST_F(CliPortArgumentsTest, TheRecordsFilterRefusesAnEmptyPort) {
    for (const char* name : {"", "  ", "--json"}) {
        const sl_test::CliResult run =
            sl_test::RunCli({"records", "--records", folder_.PathOf("records.sqlite"), "--port", name});
        EXPECT_EQ(run.exitCode, 2) << "'" << name << "'\n" << run.out << run.err;
        EXPECT_NE(run.err.find("--port"), std::string::npos) << run.err;
    }
}

TEST_F(CliPortArgumentsTest, TheSamePortTwiceNamesBothArguments) {
    const sl_test::CliResult run = sl_test::RunCli({"ports", "--port", link_, "--port", pty_.SlavePath()});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("--port " + link_ + " and --port " + pty_.SlavePath() + " are the same port (" +
                           pty_.SlavePath() + ")"),
              std::string::npos)
        << run.err;
}

TEST_F(CliPortArgumentsTest, DifferentPortsAreFine) {
    const sl_test::CliResult run =
        sl_test::RunCli({"ports", "--port", pty_.SlavePath(), "--port", "/nonexistent/ttyUSB1", "--json"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("\"line\":1"), std::string::npos) << "--json is the option it is: " << run.out;
}

// The window program checks its --port before the toolkit starts: no display needed.
TEST_F(CliPortArgumentsTest, TheWindowProgramRefusesThemBeforeItNeedsADisplay) {
    const fs::path program = fs::path(SL_CLI_PATH).parent_path() / "software-loader";
    if (!fs::exists(program)) GTEST_SKIP() << "built without the desktop program";
    for (const PortCase& c : kUsageErrors) {
        SCOPED_TRACE(c.what);
        std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY '" + program.string() + "'";
        for (const std::string& name : c.ports) command += " --port '" + Port(name) + "'";
        command += " 2>&1";
        std::string out;
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        const int status = pclose(pipe);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status << "\n" << out;
        for (const std::string& text : c.inError) EXPECT_NE(out.find(text), std::string::npos) << out;
    }
}

}  // namespace
