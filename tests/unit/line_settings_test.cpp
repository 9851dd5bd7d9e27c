// line.conf: the station and the records server both programs read; the command line wins,
// the host name is the default station, and a line the file cannot mean is named, not guessed.
#include <gtest/gtest.h>

#include "records/host_name.h"
#include "records/line_settings.h"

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

TEST(LineSettings, TheCommandLineWinsAndTheHostNameIsTheDefaultStation) {
    records::LineSettings file;
    file.station = "from-file";
    file.recordsServer = "service=line1";
    EXPECT_EQ(records::ChooseLine("given", "", file).station, "given");
    EXPECT_EQ(records::ChooseLine("", "", file).station, "from-file");
    EXPECT_EQ(records::ChooseLine("", "", {}).station, records::HostName());
    EXPECT_EQ(records::ChooseLine("", "", file).recordsServer, "service=line1");
    EXPECT_EQ(records::ChooseLine("", "host=other dbname=x", file).recordsServer, "host=other dbname=x");
}

TEST(LineSettings, AMissingFileSetsNothing) {
    const records::LineSettings settings = records::ReadLineSettings("/nonexistent/line.conf");
    EXPECT_EQ(settings.station, "");
    EXPECT_TRUE(settings.problems.empty());
}

}  // namespace
