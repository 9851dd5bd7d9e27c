// Both programs under a tiny limit of open files (set in the child by prlimit): a set-up
// that fails ends with one line and exit 1 (with --json, the summary too), never a crash; the
// soft limit is raised to the hard limit at start; and a port that still cannot be opened
// for want of descriptors names the limit.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/cli_runner.h"
#include "support/output_lines.h"
#include "support/package_builder.h"
#include "support/temp_folder.h"

namespace {

using sl_test::Lines;

const std::string kPrlimit = "/usr/bin/prlimit";

// The address sanitizer's build checks objects' types too, and that check opens a pipe:
// with no descriptor left it takes every object for a wrong one and ends the program.
#ifdef __SANITIZE_ADDRESS__
constexpr bool kSanitizerNeedsDescriptors = true;
#else
constexpr bool kSanitizerNeedsDescriptors = false;
#endif

std::string WindowProgram() {
    const std::string cli = SL_CLI_PATH;
    return cli.substr(0, cli.rfind('/')) + "/software-loader";
}

// `program` with `args` under the limit "SOFT:HARD".
sl_test::CliResult RunLimited(const std::string& limit, const std::string& program,
                              const std::vector<std::string>& args) {
    sl_test::ProgramCall call;
    call.program = kPrlimit;
    call.args = {"--nofile=" + limit, program};
    call.args.insert(call.args.end(), args.begin(), args.end());
    sl_test::CliProcess process(call);
    return process.FinishWithin(std::chrono::seconds(60));
}

class OpenFilesLimit : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access(kPrlimit.c_str(), X_OK) != 0) GTEST_SKIP() << "no prlimit (util-linux)";
    }
    std::string Package() { return folder_.Write("app.pck", sl_test::MakePackage(2, std::string(20480, 'A'))); }

    sl_test::TempFolder folder_;
};

// Twelve descriptors cannot hold four simulated receivers: the failure comes from deep in
// the set-up, not from the options.
TEST_F(OpenFilesLimit, ASetUpThatFailsEndsWithOneLineAndExitOne) {
    if (kSanitizerNeedsDescriptors) GTEST_SKIP() << "the sanitizer itself fails without descriptors";
    struct Case {
        const char* what;
        bool window;
        bool json;
    } cases[] = {
        {"software-loader-cli", false, false},
        {"software-loader-cli --json", false, true},
        {"software-loader (before any display is needed)", true, false},
    };
    const std::string package = Package();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.window && ::access(WindowProgram().c_str(), X_OK) != 0) continue;  // a build without the window
        std::vector<std::string> args{"--simulate", "4", "--no-records"};
        if (!c.window) args.insert(args.begin(), "upgrade");
        if (c.json) args.push_back("--json");
        args.push_back(package);
        const sl_test::CliResult run = RunLimited("12:12", c.window ? WindowProgram() : SL_CLI_PATH, args);
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        const std::vector<std::string> errors = Lines(run.err);
        ASSERT_EQ(errors.size(), 1u) << run.err;
        const std::string prefix = c.window ? "software-loader: " : "software-loader-cli: ";
        EXPECT_EQ(errors[0].rfind(prefix, 0), 0u) << errors[0];
        EXPECT_NE(errors[0].find("Too many open files"), std::string::npos) << errors[0];
        if (!c.json) continue;
        const std::vector<nlohmann::json> objects = sl_test::JsonLines(run.out);
        ASSERT_EQ(objects.size(), 1u) << run.out;
        EXPECT_EQ(objects[0].value("event", ""), "summary");
        EXPECT_EQ(objects[0].value("exit_code", -1), 1);
        EXPECT_EQ(objects[0].value("error", ""), errors[0]);
        EXPECT_TRUE(objects[0]["ports"].empty());
    }
}

TEST_F(OpenFilesLimit, TheSoftLimitIsRaisedToTheHardOne) {
    const sl_test::CliResult run =
        RunLimited("12:4096", SL_CLI_PATH, {"upgrade", "--simulate", "4", "--no-records", Package()});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
}

// From a limit too small for the set-up up to one that holds every port, each run ends as
// it should; in between, the ports that find no descriptor say why.
TEST_F(OpenFilesLimit, APortWithoutADescriptorNamesTheLimit) {
    if (kSanitizerNeedsDescriptors) GTEST_SKIP() << "the sanitizer itself fails without descriptors";
    const std::string package = Package();
    std::vector<int> namedLimits;
    int limit = 14;
    for (;; ++limit) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        const std::string both = std::to_string(limit) + ":" + std::to_string(limit);
        const sl_test::CliResult run =
            RunLimited(both, SL_CLI_PATH, {"upgrade", "--simulate", "4", "--no-records", package});
        ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 1) << run.exitCode << run.out << run.err;
        if (run.exitCode == 0) break;
        const std::string named = "too many open files (limit " + std::to_string(limit) + ")";
        if (run.out.find(named) != std::string::npos) {
            namedLimits.push_back(limit);
            EXPECT_EQ(run.out.find("Too many open files"), std::string::npos) << "the bare system text: " << run.out;
        } else {
            EXPECT_EQ(Lines(run.err).size(), 1u) << run.out << run.err;  // the set-up failed
        }
        ASSERT_LT(limit, 64) << "four ports never came up";
    }
    EXPECT_FALSE(namedLimits.empty()) << "no run had its ports fail for want of descriptors (last limit " << limit
                                      << ")";
}

}  // namespace
