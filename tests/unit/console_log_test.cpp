// The bounded console log: what is kept when a chunk makes the log too long.
#include <gtest/gtest.h>

#include <string>

#include "protocol/console_log.h"

using VelmarToolSet::AppendConsoleText;

namespace {

// Checks AppendConsoleText, which adds a chunk to a log, cuts the front when the limit is passed
// and returns how many bytes went. Dropped bytes are counted over the old log and the chunk
// together, so the number can be larger than the old log was. One test goes through the edge cases
// in a table, the other appends many lines in a row.
struct TrimCase {
    const char* name;
    std::string log;
    std::string chunk;
    size_t limit;
    std::string kept;
    size_t dropped;
};

// The cut moves on to the next line start unless that would leave nothing. "abcdef" with
// "gh\nijkl" has 13 bytes, so 3 must go, but the line feed at byte 8 makes it 9. When the only
// line feed is the last byte, the plain cut stays.
TEST(ConsoleLog, KeepsTheNewestTextFromALineStart) {
    const TrimCase cases[] = {
        {"under the limit", "abc\n", "de", 10, "abc\nde", 0},
        {"exactly at the limit", "abc\n", "defghi", 10, "abc\ndefghi", 0},
        {"empty chunk", "abc", "", 3, "abc", 0},
        // 12 bytes, limit 10: bytes 0 and 1 must go; the next line starts at byte 3.
        {"over, line feed after the cut", "ab\ncd\n", "efghij", 10, "cd\nefghij", 3},
        {"over, cut right behind a line feed", "a\nbcd\n", "efghij", 10, "bcd\nefghij", 2},
        {"over, line feed in the chunk", "abcdef", "gh\nijkl", 10, "ijkl", 9},
        {"over, no line feed after the cut", "a\nbcdef", "ghijkl", 10, "cdefghijkl", 3},
        {"over, only line feed is the last byte", "abcdef", "ghijk\n", 10, "cdefghijk\n", 2},
        {"chunk bigger than the limit", "old\n", "0123456789ABCDEF", 10, "6789ABCDEF", 10},
        {"chunk bigger than the limit, with lines", "old\n", "01234\n6789\nABCDEF", 10, "ABCDEF", 15},
        {"log already full, one byte more", "0123456789", "\n", 10, "123456789\n", 1},
    };
    for (const TrimCase& c : cases) {
        std::string log = c.log;
        const size_t dropped = AppendConsoleText(log, c.chunk, c.limit);
        EXPECT_EQ(log, c.kept) << c.name;
        EXPECT_EQ(dropped, c.dropped) << c.name;
        EXPECT_LE(log.size(), c.limit) << c.name;
        // Dropped part and log together must give the whole input again, so nothing is lost from
        // the middle.
        EXPECT_EQ(c.log + c.chunk, (c.log + c.chunk).substr(0, dropped) + log) << c.name << ": the newest text";
    }
}

TEST(ConsoleLog, ManyChunksStayWithinTheLimitAndStartAtALine) {
    constexpr size_t kLimit = 1000;
    std::string log;
    const std::string line = "[BSTRAP] block 1234 programmed\r\n";
    for (int i = 0; i < 200; ++i) {
        AppendConsoleText(log, line, kLimit);
        ASSERT_LE(log.size(), kLimit);
    }
    EXPECT_EQ(log.compare(0, line.size(), line), 0) << "starts at a line start";
    // A line has 32 bytes, so 31 whole lines, 992 bytes, remain, and no more than needed was cut.
    EXPECT_GT(log.size(), kLimit - line.size());
}

}  // namespace
