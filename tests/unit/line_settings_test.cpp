// line.conf: the station and the records server both programs read; the command line wins,
// the host name is the default station, and a line the file cannot mean is named, not guessed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/host_name.h"
#include "records/line_settings.h"
#include "platform/utf8_text.h"
#include "support/temp_folder.h"

namespace {

// Checks how line settings are parsed from text, how command-line values rank above them, and what
// a file that does not exist yields. The parser takes the text and a name for it, and opens each
// problem with that name and a line number. The chooser then settles the station and the server
// separately from the command line and the parsed settings.
TEST(LineSettings, ReadsNameValueLinesAndNamesTheOthers) {
    const records::LineSettings settings = records::ParseLineSettings(
        "# the line's settings\r\n"
        "  station = bench 3  \r\n"
        "\n"
        "records-server=postgresql://records.line1/production?sslmode=verify-full\n"
        "colour = blue\n"
        "just words",
        "line.conf");
    EXPECT_EQ(settings.station, "bench 3");
    // The value holds an equals sign of its own, so a line is split at the first one.
    EXPECT_EQ(settings.recordsServer, "postgresql://records.line1/production?sslmode=verify-full");
    ASSERT_EQ(settings.problems.size(), 2u);
    EXPECT_EQ(settings.problems[0].rfind("line.conf:5: unknown setting \"colour\"", 0), 0u) << settings.problems[0];
    EXPECT_EQ(settings.problems[1].rfind("line.conf:6: ", 0), 0u) << settings.problems[1];
}

// What Notepad and a hurried administrator save, and what the warnings say of it: a
// setting's name at most, never its value (an address with a password in it).
TEST(LineSettings, NotepadFilesAndTyposAreReadOrNamedWithoutTheirValues) {
    struct Case {
        const char* what;
        std::string text;
        std::string station;
        std::string server;
        std::vector<std::string> problems;
    };
    const Case cases[] = {
        {"a byte-order mark and CRLF", "\xEF\xBB\xBFstation = bench-3\r\nrecords-server = service=line1\r\n",
         "bench-3", "service=line1", {}},
        {"a byte-order mark before a comment", "\xEF\xBB\xBF# line 1\r\nstation=bench-3", "bench-3", "", {}},
        {"a byte-order mark alone", "\xEF\xBB\xBF", "", "", {}},
        {"no = after records-server", "records-server postgresql://loader:PW@records/line\n", "", "",
         {"line.conf:1: \"records-server\" needs \"=\" before its value"}},
        {"no = after records-server, one later in the address",
         "station = bench-3\r\nrecords-server postgresql://loader:PW@records/line?sslmode=require\r\n", "bench-3", "",
         {"line.conf:2: \"records-server\" needs \"=\" before its value"}},
        {"a tab for the =", "station\tbench-3", "", "", {"line.conf:1: \"station\" needs \"=\" before its value"}},
        {"a name alone", "station", "", "", {"line.conf:1: \"station\" needs \"=\" before its value"}},
        {"a colon for the =", "records-server: postgresql://loader:PW@records/line?sslmode=require", "", "",
         {"line.conf:1: not \"name = value\""}},
        {"an address alone", "postgresql://loader:PW@records/line?sslmode=require", "", "",
         {"line.conf:1: not \"name = value\""}},
        {"a password alone", "PW", "", "", {"line.conf:1: not \"name = value\""}},
        {"a zero-width space in a name", "col\xE2\x80\x8Bour = blue", "", "",
         {"line.conf:1: unknown setting \"col\\u{200B}our\" (known: station, records-server)"}},
        {"a byte-order mark in the middle", "station = a\n\xEF\xBB\xBFstation = b\n", "a", "",
         {"line.conf:2: unknown setting \"\\u{FEFF}station\" (known: station, records-server)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const records::LineSettings settings = records::ParseLineSettings(c.text, "line.conf");
        EXPECT_EQ(settings.station, c.station);
        EXPECT_EQ(settings.recordsServer, c.server);
        EXPECT_EQ(settings.problems, c.problems);
        for (const std::string& problem : settings.problems) EXPECT_EQ(problem.find("PW"), std::string::npos);
    }
}

TEST(LineSettings, TheCommandLineWinsAndTheHostNameIsTheDefaultStation) {
    records::LineSettings file;
    file.station = "from-file";
    file.recordsServer = "service=line1";
    EXPECT_EQ(records::ChooseLine("given", "", file).station, "given");
    EXPECT_EQ(records::ChooseLine("", "", file).station, "from-file");
    EXPECT_EQ(records::ChooseLine("", "", {}).station, platform::HostName());
    EXPECT_EQ(records::ChooseLine("", "", file).recordsServer, "service=line1");
    EXPECT_EQ(records::ChooseLine("", "host=other dbname=x", file).recordsServer, "host=other dbname=x");
}

// line.conf's station is bounded as --station is: a name it cannot be is not taken, and
// the problem names the line (the run then takes the host name).
TEST(LineSettings, AStationNameTooLongOrWithControlCharactersIsNotTaken) {
    struct Case {
        std::string value;
        bool taken;
    };
    const Case cases[] = {
        {"bench-3", true},
        {std::string(200, 'b'), true},
        {std::string(201, 'b'), false},
        {std::string(4000, 'b'), false},
        {"bench\x01three", false},
        {"bench\x7Fthree", false},
        {"bench\xC3", false},  // cut off inside a character
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.value.size()) + " bytes");
        const records::LineSettings settings = records::ParseLineSettings("station = " + c.value + "\n", "line.conf");
        EXPECT_EQ(settings.station, c.taken ? c.value : "");
        EXPECT_EQ(settings.problems.size(), c.taken ? 0u : 1u);
        if (!c.taken) {
            EXPECT_EQ(settings.problems.at(0).rfind("line.conf:1: station not taken: ", 0), 0u);
        }
        EXPECT_EQ(records::StationNameProblem(c.value).empty(), c.taken);
    }
}

TEST(LineSettings, AMissingFileSetsNothing) {
    const records::LineSettings settings = records::ReadLineSettings("/nonexistent/line.conf");
    EXPECT_EQ(settings.station, "");
    EXPECT_TRUE(settings.problems.empty());
    sl_test::TempFolder folder;
    EXPECT_TRUE(records::ReadLineSettings(folder.PathOf("line.conf")).problems.empty());
}

// A line.conf that is there but does not read is an error that names the file and why,
// not settings left empty (a run would stamp the host name on every unit).
TEST(LineSettings, AFileThatIsThereButDoesNotReadIsAnErrorNamingItAndWhy) {
    sl_test::TempFolder folder;
    struct Case {
        const char* what;
        std::string name;
        std::string reason;
    };
    std::filesystem::create_directory(folder.PathOf("folder.conf"));
    folder.Write("big.conf", std::string(records::kMaxSettingsBytes + 1, '#'));
    folder.Write("utf16.conf", std::string("\xFF\xFEs\0t\0", 6));
    const Case cases[] = {
        {"a folder in its place", "folder.conf", "Is a directory"},
        {"larger than a settings file", "big.conf", "larger than 64 KiB, not a settings file"},
        {"UTF-16 (Notepad's Unicode)", "utf16.conf", "it is UTF-16 text; save it as UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder.PathOf(c.name);
        try {
            records::ReadLineSettings(path);
            ADD_FAILURE() << "read";
        } catch (const records::LineSettingsError& e) {
            EXPECT_EQ(std::string(e.what()), path + ": cannot read the line's settings: " + c.reason);
        }
    }
}

TEST(LineSettings, ANotepadFileReads) {
    sl_test::TempFolder folder;
    const std::string path =
        folder.Write("line.conf", "\xEF\xBB\xBFstation = bench-3\r\nrecords-server = service=line1\r\n");
    const records::LineSettings settings = records::ReadLineSettings(path);
    EXPECT_EQ(settings.station, "bench-3");
    EXPECT_EQ(settings.recordsServer, "service=line1");
    EXPECT_TRUE(settings.problems.empty());
}

// Messages that quote a file or a setting show what a reader could not see.
TEST(VisibleText, EscapesWhatAReaderCannotSee) {
    struct Case {
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"bench-3", "bench-3"},
        {"C:\\Users\\line.conf", "C:\\Users\\line.conf"},  // backslashes as they are: Windows paths
        {"Stra\xC3\x9F" "e \xE2\x82\xAC", "Stra\xC3\x9F" "e \xE2\x82\xAC"},  // visible UTF-8 stays
        {"\xEF\xBB\xBFstation", "\\u{FEFF}station"},
        {"a\xE2\x80\x8B" "b\xE2\x80\x8F" "c\xE2\x80\xAE" "d", "a\\u{200B}b\\u{200F}c\\u{202E}d"},
        {"no\xC2\xA0" "break soft\xC2\xAD" "hyphen", "no\\u{00A0}break soft\\u{00AD}hyphen"},
        {"tab\there\r\n", "tab\\x09here\\x0D\\x0A"},
        {"\x1B[2J\x7F", "\\x1B[2J\\x7F"},
        {"\xFF\xC3", "\\xFF\\xC3"},  // not UTF-8: a byte that is no character, a cut-off sequence
        {"\xC2\x85", "\\u{0085}"},   // a C1 control
    };
    for (const Case& c : cases) EXPECT_EQ(platform::VisibleText(c.text), c.shown) << c.shown;
}

}  // namespace
