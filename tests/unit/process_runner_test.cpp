// The command line Windows gets in place of an argument vector, checked on every system
// (the Windows test splits such lines back with the system's own CommandLineToArgvW).
#include "keyconv/process_runner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace VelmarToolSet;

namespace {

// The arguments and the exact line they must become; the first argument is the program.
struct QuotingCase {
    const char* what;
    std::vector<std::string> arguments;
    const char* commandLine;
};

const QuotingCase kQuotingCases[] = {
    {"plain words stay as they are", {"buildBlock2", "key.txt", "key.bin"}, "buildBlock2 key.txt key.bin"},
    {"nothing at all", {}, ""},
    {"a blank", {"tool", "my key.txt"}, R"(tool "my key.txt")"},
    {"a tab", {"tool", "a\tb"}, "tool \"a\tb\""},
    {"empty arguments keep their place", {"tool", "", "x", ""}, R"(tool "" x "")"},
    {"quotes", {"tool", R"(say "hi")"}, R"(tool "say \"hi\"")"},
    {"a lone quote", {"tool", "\""}, R"(tool "\"")"},
    {"backslashes alone are literal", {"tool", R"(C:\keys\new\)"}, R"(tool C:\keys\new\)"},
    {"a trailing backslash before the closing quote is doubled", {"tool", R"(C:\my keys\)"},
     R"(tool "C:\my keys\\")"},
    {"two trailing backslashes become four", {"tool", R"(C:\my keys\\)"}, R"(tool "C:\my keys\\\\")"},
    {"a backslash before a quote", {"tool", R"(a\"b)"}, R"(tool "a\\\"b")"},
    {"backslashes inside stay single", {"tool", R"(\\server\share\a b)"}, R"(tool "\\server\share\a b")"},
    {"non-ASCII is bytes like any other", {"tool", "Schlüssel.txt", "Größe 2"}, "tool Schlüssel.txt \"Größe 2\""},
    {"a program name with blanks is only put in quotes", {R"(C:\Program Files\Keys\block2.exe)", "-f"},
     R"("C:\Program Files\Keys\block2.exe" -f)"},
};

TEST(WindowsCommandLine, QuotesWhatCommandLineToArgvWWouldSplitOrDrop) {
    for (const QuotingCase& c : kQuotingCases) {
        SCOPED_TRACE(c.what);
        // The whole line is compared, so needless quotes fail as well as missing ones.
        EXPECT_EQ(WindowsCommandLine(c.arguments), c.commandLine);
    }
}

}  // namespace
