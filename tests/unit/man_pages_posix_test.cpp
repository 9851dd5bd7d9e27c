// The built manual pages, as `man -l` shows them, name every command and option the
// programs accept (read from their own --help) and the exit codes.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/cli_runner.h"

namespace {

namespace fs = std::filesystem;

// Compares the built manual pages with the help texts of the programs, so an option that has no
// place in its page fails a test. ShownPage renders a page through man, OptionNames collects the
// options from a help text, and ExpectDocumented looks for them in the rendered page. The programs
// and the man folder are found from the folder of the command-line program, whose path the build
// supplies as SL_CLI_PATH.
const fs::path kBuildDir = fs::path(SL_CLI_PATH).parent_path();

// What a shell command prints on standard output.
std::string Output(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    // A pipe that cannot be opened gives an empty text, the same as a command that prints nothing.
    if (!pipe) return out;
    char buffer[4096];
    // fread returns 0 at the end and on an error, so the loop ends in both cases.
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

// The page as a reader sees it: wide lines so no option is hyphenated across two.
std::string ShownPage(const std::string& page) {
    const fs::path file = kBuildDir / "man" / (page + ".1");
    // A page that was not built gives "", which the tests catch before they look for names.
    if (!fs::exists(file)) return "";
    // The quotes keep a path with spaces together, and messages of man stay out of the text.
    return Output("MANWIDTH=1000 man -l '" + file.string() + "' 2>/dev/null");
}

std::set<std::string> OptionNames(const std::string& helpText) {
    // Two dashes, a small letter, then small letters, digits or dashes. A value after an equals
    // sign or a space is not part of the name, and the set drops repeats.
    static const std::regex option("--[a-z][a-z0-9-]*");
    std::set<std::string> names;
    for (std::sregex_iterator it(helpText.begin(), helpText.end(), option), end; it != end; ++it)
        names.insert(it->str());
    return names;
}

void ExpectDocumented(const std::string& page, const std::string& shown, const std::set<std::string>& names,
                      const std::string& where) {
    // The names come from OptionNames or from a list of plain options, so they hold no character
    // with a meaning in a pattern. A missing name does not stop the loop, so one run reports them
    // together.
    for (const std::string& name : names) {
        // A whole word: "--records" is not documented by "--no-records".
        const std::regex word("(^|[^a-z0-9-])" + name + "([^a-z0-9-]|$)");
        EXPECT_TRUE(std::regex_search(shown, word)) << page << "(1) lacks " << name << " (" << where << ")";
    }
}

TEST(CliManPage, DocumentsEveryCommandAndOptionOfTheHelp) {
    const std::string shown = ShownPage("software-loader-cli");
    ASSERT_FALSE(shown.empty()) << "no built page under " << (kBuildDir / "man");

    const sl_test::CliResult top = sl_test::RunCli({"--help"});
    ASSERT_EQ(top.exitCode, 0);
    ExpectDocumented("software-loader-cli", shown, OptionNames(top.out), "top level");

    // This list is kept by hand: a new command must be added here before its help is compared.
    const std::vector<std::string> commands = {"upgrade", "read",         "ports",  "inspect",
                                               "pack",    "factory-text", "records"};
    for (const std::string& command : commands) {
        EXPECT_NE(shown.find(command), std::string::npos) << "command " << command;
        const sl_test::CliResult help = sl_test::RunCli({command, "--help"});
        EXPECT_EQ(help.exitCode, 0) << command;
        ExpectDocumented("software-loader-cli", shown, OptionNames(help.out), command);
    }
    // Output and records options of the commands that talk to receivers.
    ExpectDocumented("software-loader-cli", shown, {"--json", "--quiet", "--records", "--no-records", "--version"},
                     "output and records");
}

TEST(CliManPage, DocumentsTheExitCodes) {
    const std::string shown = ShownPage("software-loader-cli");
    const size_t section = shown.find("EXIT STATUS");
    ASSERT_NE(section, std::string::npos);
    // Takes the text from the heading up to ENVIRONMENT. Without that later heading the length
    // becomes huge, and substr stops at the end of the page.
    const std::string exitStatus = shown.substr(section, shown.find("ENVIRONMENT", section) - section);
    // The code must stand alone on an indented line, so a 1 in running text does not count.
    for (const char* code : {"0", "1", "2"})
        EXPECT_TRUE(std::regex_search(exitStatus, std::regex(std::string("\\n\\s+") + code + "\\s*\\n"))) << code;
    EXPECT_NE(exitStatus.find("All good"), std::string::npos);
    EXPECT_NE(exitStatus.find("A port failed"), std::string::npos);
    EXPECT_NE(exitStatus.find("Usage"), std::string::npos);
}

TEST(WindowManPage, DocumentsEveryOptionOfTheHelp) {
    const fs::path program = kBuildDir / "software-loader";
    // The desktop program is an optional part of the build, so its absence skips the test.
    if (!fs::exists(program)) GTEST_SKIP() << "built without the desktop program";
    const std::string shown = ShownPage("software-loader");
    ASSERT_FALSE(shown.empty());
    // Both output streams are caught, so the help is found on either one.
    const std::string help = Output("'" + program.string() + "' --help 2>&1");
    const std::set<std::string> names = OptionNames(help);
    // An empty set of names would let the comparison below pass without checking anything.
    EXPECT_TRUE(names.count("--port") && names.count("--version")) << help;
    ExpectDocumented("software-loader", shown, names, "--help");
    EXPECT_NE(shown.find("EXIT STATUS"), std::string::npos);
}

}  // namespace
