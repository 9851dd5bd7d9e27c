// Text at the Windows boundary: the wide command line read as UTF-8 arguments, paths
// converted both ways, the system's reasons as one line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/windows_text.h"

namespace {

// These tests compare text converted between Windows wide strings and UTF-8 with expected bytes
// written out by hand. A table of command lines covers splitting and encoding together, and the
// other tests cover converting in both directions and the wording of system errors.
struct ArgumentCase {
    const char* what;
    const wchar_t* commandLine;
    std::vector<std::string> expected;
};

TEST(WindowsText, CommandLineBecomesUtf8Arguments) {
    // Two backslashes before a closing quote become one and the quote still ends the argument,
    // while a backslash and a quote give a literal quote. The surrogate pair D83D DCE6 is one
    // character and becomes four bytes.
    const ArgumentCase cases[] = {
        {"plain words", L"software-loader-cli.exe upgrade --port COM12",
         {"software-loader-cli.exe", "upgrade", "--port", "COM12"}},
        {"quoted path with blanks and umlauts", L"cli.exe pack \"C:\\Bänder Ölwerk\\a.img\" out.pck",
         {"cli.exe", "pack", "C:\\B\xC3\xA4nder \xC3\x96lwerk\\a.img", "out.pck"}},
        {"outside the ANSI code page", L"cli.exe inspect \x6F22\x5B57.pck \x0410\x0411.bin",
         {"cli.exe", "inspect", "\xE6\xBC\xA2\xE5\xAD\x97.pck", "\xD0\x90\xD0\x91.bin"}},
        {"character beyond the basic plane", L"cli.exe inspect \xD83D\xDCE6.pck",
         {"cli.exe", "inspect", "\xF0\x9F\x93\xA6.pck"}},
        {"backslashes before a quote", L"cli.exe \"a\\\\\" \"b\\\"c\"", {"cli.exe", "a\\", "b\"c"}},
        {"empty argument", L"cli.exe \"\" x", {"cli.exe", "", "x"}},
    };
    for (const ArgumentCase& c : cases) EXPECT_EQ(platform::Utf8ArgumentsOf(c.commandLine), c.expected) << c.what;
}

TEST(WindowsText, Utf8AndWideRoundTrip) {
    // The literal is split after \x9C because the following "be" would otherwise be read as more
    // hex digits.
    const std::string texts[] = {"", "COM1", "C:\\Daten\\\xC3\x9C" "bersicht.ftc", "\xF0\x9F\x93\xA6"};
    for (const std::string& text : texts) EXPECT_EQ(platform::Utf8FromWide(platform::WideFromUtf8(text)), text);
    // Bytes that are no UTF-8 become U+FFFD rather than vanishing.
    EXPECT_EQ(platform::WideFromUtf8("a\xFF" "b"), std::wstring(L"a\xFFFD" L"b"));
}

TEST(WindowsText, SystemReasonIsOneLineWithoutFullStop) {
    const std::string reason = platform::SystemErrorText(ERROR_ACCESS_DENIED);
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(reason.find_first_of("\r\n"), std::string::npos) << reason;
    EXPECT_NE(reason.back(), '.') << reason;
    // A code with no system text falls back to its number in decimal.
    EXPECT_EQ(platform::SystemErrorText(0x2BADF00D), "error 732819469");
}

}  // namespace
