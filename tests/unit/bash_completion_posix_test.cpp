// The bash completion of software-loader-cli, run in bash as the shell does: COMP_WORDS and
// COMP_CWORD set, the completion function called, COMPREPLY read back.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/cli_runner.h"
#include "support/temp_folder.h"

namespace {

// SL_SOURCE_DIR is a macro set outside this code; the script is taken from the source tree, not
// from an installed copy.
const std::string kScript = std::string(SL_SOURCE_DIR) + "/packaging/software-loader-cli.bash";

// Makes one shell word of any text. Nothing can be escaped inside single quotes, so a quote closes
// them, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
std::string Quoted(const std::string& word) {
    std::string out = "'";
    for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The words offered for the last of `words` (the one being typed).
std::set<std::string> Complete(const std::vector<std::string>& words, const std::string& folder = ".") {
    // The script gets its own folder, so that complete.bash is not among the files offered from
    // `folder`.
    sl_test::TempFolder scriptFolder;
    // extglob has to be on before the script is sourced, because bash needs it while parsing
    // extended patterns. Sourcing comes before cd, so a relative script path would still be found.
    std::string script = "shopt -s extglob\nsource " + Quoted(kScript) + " || exit 3\ncd " + Quoted(folder) +
                         "\nCOMP_WORDS=(software-loader-cli";
    for (const std::string& word : words) script += " " + Quoted(word);
    // Word 0 is the program, so the index of the last word equals the size of `words`: {"read",
    // "--baud", "1"} gives COMP_CWORD=3. An empty last word survives as '' and stands for a cursor
    // after a space.
    script += ")\nCOMP_CWORD=" + std::to_string(words.size()) +
              "\n_software_loader_cli\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
    const std::string path = scriptFolder.Write("complete.bash", script);
    // Without startup files, the user's own bash settings cannot change the result. Error messages
    // are joined to the output and so end up among the offered words.
    FILE* pipe = popen(("bash --norc --noprofile " + Quoted(path) + " 2>&1").c_str(), "r");
    std::string out;
    if (pipe) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        pclose(pipe);
    }
    // A set, since neither the order nor repeated offers matter to the tests. printf prints one
    // empty line when COMPREPLY is empty, which is why empty lines are dropped.
    std::set<std::string> offered;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) offered.insert(line);
    return offered;
}

// The two lists need not cover everything offered: a word in neither of them is not checked.
struct CompletionCase {
    const char* name;
    std::vector<std::string> words;
    std::set<std::string> expected;  // all of these are offered
    std::set<std::string> absent;    // none of these
};

// GoogleTest finds this by argument type, so it must stay in the namespace of CompletionCase.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const CompletionCase& c, std::ostream* os) { *os << c.name; }

class BashCompletion : public ::testing::TestWithParam<CompletionCase> {};

TEST_P(BashCompletion, OffersTheExpectedWords) {
    const CompletionCase& c = GetParam();
    const std::set<std::string> offered = Complete(c.words);
    for (const std::string& word : c.expected) EXPECT_TRUE(offered.count(word)) << word;
    for (const std::string& word : c.absent) EXPECT_FALSE(offered.count(word)) << word;
}

// The case name becomes the end of the test name, as in
// Words/BashCompletion.OffersTheExpectedWords/BaudRates, so it must be unique and without spaces
// or dashes.
INSTANTIATE_TEST_SUITE_P(
    Words, BashCompletion,
    ::testing::Values(
        CompletionCase{"Commands",
                       {""},
                       {"upgrade", "read", "ports", "inspect", "pack", "factory-text", "records", "--version"},
                       {"--baud"}},
        CompletionCase{"CommandPrefix", {"re"}, {"read", "records"}, {"upgrade"}},
        CompletionCase{"BaudRates",
                       {"upgrade", "--baud", ""},
                       {"110", "300", "1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"},
                       {"--port"}},
        CompletionCase{"BaudRatePrefix", {"read", "--baud", "1"}, {"110", "1200", "19200", "115200"}, {"300"}},
        CompletionCase{"ReadKinds", {"read", "--kind", ""}, {"programs", "factory"}, {}},
        CompletionCase{"UpgradeOptionsAfterAFile",
                       {"upgrade", "app.pck", "--"},
                       {"--port", "--baud", "--auto-restart", "--json", "--quiet", "--no-records"},
                       {"--kind", "--check"}},
        CompletionCase{"PortsOptions", {"ports", "--"}, {"--check", "--json", "--simulate"}, {"--baud"}},
        CompletionCase{"RecordsFormats", {"records", "--format", ""}, {"table", "csv", "json"}, {}},
        CompletionCase{"RecordsReport", {"records", ""}, {"report"}, {"--yield"}},
        CompletionCase{"RecordsReportOptions",
                       {"records", "report", "--"},
                       {"--output", "--records", "--since"},
                       {"--yield", "--format"}}),
    [](const ::testing::TestParamInfo<CompletionCase>& param) { return param.param.name; });

// Every option a command's --help lists is offered after "--".
TEST(BashCompletionOptions, CoverEveryOptionOfEachCommand) {
    // Needs a letter after the dashes, so a bare "--" does not match, while "--no-records" is
    // taken whole.
    static const std::regex option("--[a-z][a-z0-9-]*");
    for (const std::vector<std::string>& command :
         std::vector<std::vector<std::string>>{{"upgrade"}, {"read"}, {"ports"}, {"pack"}, {"records"}, {"records", "report"}}) {
        std::vector<std::string> words = command;
        words.push_back("--help");
        const sl_test::CliResult help = sl_test::RunCli(words);
        ASSERT_EQ(help.exitCode, 0) << command.back();
        // The same words are used again with only the last one changed: "records report --help" is
        // run, then "records report --" is completed.
        words.back() = "--";
        const std::set<std::string> offered = Complete(words);
        // The iterator refers to help.out and to the regex without copying them, so both must live
        // through the loop. An option named several times in the help is simply checked again.
        for (std::sregex_iterator it(help.out.begin(), help.out.end(), option), end; it != end; ++it)
            EXPECT_TRUE(offered.count(it->str())) << command.back() << " " << it->str();
    }
}

TEST(BashCompletionFiles, OffersPackagesAndFoldersForUpgrade) {
    sl_test::TempFolder folder;
    folder.Write("app.pck", "x");
    folder.Write("list.rs232", "x");
    folder.Write("notes.txt", "x");
    // The port has its value already, so the empty last word stands where a package is expected.
    // The files hold just "x": what is offered depends on their names, not on their content.
    const std::set<std::string> offered = Complete({"upgrade", "--port", "/dev/ttyUSB0", ""}, folder.Path());
    EXPECT_TRUE(offered.count("app.pck"));
    EXPECT_TRUE(offered.count("list.rs232"));
    EXPECT_FALSE(offered.count("notes.txt"));
}

}  // namespace
