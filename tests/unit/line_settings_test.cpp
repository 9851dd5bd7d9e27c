// line.conf: the station and the records server both programs read; the command line wins,
// the host name is the default station, and a line the file cannot mean is named, not guessed.
#include <gtest/gtest.h>

#include "records/host_name.h"
#include "records/line_settings.h"

namespace {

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
}

}  // namespace
