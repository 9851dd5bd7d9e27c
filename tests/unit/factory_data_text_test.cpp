// The factory data text file: exact bytes for a small block, and blocks whose counts
// and indexes cannot be trusted.
#include "export/factory_data_text.h"
#include "sim/factory_block_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

using VelmarToolSet::WriteFactoryDataText;

namespace {

using Lines = std::vector<std::string>;

// ---- the expected text, line by line (CR LF is added when joined) ----------------

const Lines kFileBanner = {
        "##########################################################################################################################",
        "#                                                                                                                        #",
        "# Factory data of the digital satellite receiver.                                                                        #",
        "# DOS text file.                                                                                                         #",
        "#                                                                                                                        #",
        "##########################################################################################################################",
        "",
};

// This banner is written even when no antenna row follows.
const Lines kAntennaTableBanner = {
        "###################################################################################################################",
        "# ant_tag ant_num universal_lnb   lnb_low  lnb_high  antenna_type          DiSEqC   22KHz    0/12V     14/18V     #",
        "# (a)      xx         u/n          xxxxx      xxxxx     f/d/a            n/a/b/c/d  n/0/22   n/0/12    n/0/18     #",
        "# a        1       universal(or u) 9750       10600  Fixed/DiSEqC/Actuator                                        #",
        "###################################################################################################################",
};

// Unlike the other banners, this one is missing from the output for a block on which AntennaConfig
// was not called. Where it is written, a line with the configuration value and an empty line
// follow it.
const Lines kAntennaInfoBanner = {
        "##########################################################################################################################",
        "# [antenna information]                                                                                                  #",
        "# tag          antenna_config                                                                                            #",
        "# (a)          -1...8                                                                                                    #",
        "#              -1: Ignore switch config => The antenna_config_value on sat_definition_line will be used.                 #",
        "#              0 : none                                                                                                  #",
        "#              1 : DiSEqC                                                                                                #",
        "#              2 : 22KHz                                                                                                 #",
        "#              3 : 012V                                                                                                  #",
        "#              4 : 14/18V + 22KHz                                                                                        #",
        "#              5 : 0/12V + 14/18V                                                                                        #",
        "#              6 : 0/12V + 22KHz                                                                                         #",
        "#              7 : 0/12V + DiSEqC                                                                                        #",
        "#              8 : 0/12V + 14/18V + 22KHz                                                                                #",
        "# *** antenna information is optional. ***                                                                               #",
        "##########################################################################################################################",
};

// The empty first entry is the blank line that sets the banner off from the text before it. The
// two lines with a quoted name come out two characters shorter than the rest; in the source they
// look aligned only because each escaped quote takes an extra character.
const Lines kSatelliteBanner = {
        "",
        "###############################################################################################################",
        "# [satellite information]                                                                                     #",
        "# tag     sat_name        lnb_low   lnb_high  lnb_type  angle     east_west   diseqc 1.2                      #",
        "# (s)     \"ccccccccc\"     xxxxx     xxxxx     u/n       xxx.x     e/w         y/n                           #",
        "# s       \"ASTRA DEF\"     9750      10600     universal 19.2      east         y                            #",
        "#                                                                                                             #",
        "# tag     frequency       symbol    polar     22K       14/18V    0/12V     FEC                               #",
        "# (t)     xxxxx           xxxxx     h/v       0/22      14/18     0/12      x/x                               #",
        "# t       12663           22000     hor       0         14        0         3/4                               #",
        "###############################################################################################################",
};

const Lines kProgramBanner = {
        "",
        "#####################################################################################################################################",
        "# [program information]                                                                                                             #",
        "# tag   prog_name         ant_index sat_index tp_index  serviceID video_pid audio_pid pcr_pid   txt_pid   scramble  favorite  lock  #",
        "# (v/r) \"ccccccccccccc\" xx         xx        xxx       xxxxx     xxxx      xxxx      xxxx      xxxx      0/1       0/1       0/1    #",
        "# v     \"ZDF On-line\"   1          1         2         2048      4096      4097      4096      4000      0         1         0      #",
        "#####################################################################################################################################",
};

// Index 0 in the block is listed as number 1. The spaces behind the last column are part of the
// expected bytes.
const Lines kSampleAntennaRows = {
        "a          1       universal        9750      10600     d                    b          22         n          18        ",
};

// Transponders are listed under their satellite and not in block order: entry 1 belongs to ASTRA,
// entries 0 and 2 to HOTBIRD13. The last satellite column is the high byte of the flags minus 90,
// so 93 gives 3 and 0 gives -90.
const Lines kSampleSatelliteRows = {
        "  s       \"ASTRA\"         9750      10600     universal 19.2      east      y         3         ",
        "      t   12663           22000     ver       0         18        12        3/4",
        "  s       \"HOTBIRD13\"     5150      5750      normal    30.0      west      n         -90       ",
        "      t   11000           27500     hor       22        14        0         2/3",
        "      t   10700           30000     ver       0         14        0         7/8",
};

// Antenna, satellite and transponder numbers count from 1, and the transponder number counts only
// within its satellite. Entry 2 of the table is thus number 2 of satellite 2, and entry 1 is
// number 1 of satellite 1.
const Lines kSampleProgramRows = {
        "v         \"ZDF On-line\"   1         2         2         2048      4096      4097      4096      4000      0         1         0",
        "r         \"RADIO13CHARSX\" 1         1         1         17        0         18        19        0         1         0         1",
};

// Every line gets its CR LF here, the last one too, and an empty string becomes a blank line.
std::string Join(std::initializer_list<Lines> parts) {
    std::string text;
    for (const Lines& part : parts)
        for (const std::string& line : part) text += line + "\r\n";
    return text;
}

using BlockBuilder = VelmarToolSet::FactoryBlockBuilder;

// The program table starts at byte 17408 and a program takes 30 bytes, so the block ends exactly
// behind the second one.
constexpr size_t kTwoProgramBlock = 17408 + 2 * 30;

// One antenna, two satellites whose transponders are interleaved (plus a fourth
// transponder behind the count that must not show), two programs.
BlockBuilder SampleBlock() {
    BlockBuilder block(kTwoProgramBlock);
    // The counts are those of antennas, satellites, transponders and programs. Four transponders
    // are put in below but only three are counted.
    block.Counts(1, 2, 3, 2).AntennaConfig(0);
    // universal, DiSEqC port b, 22 kHz on, 0/12V unused, 18 V; type DiSEqC.
    block.Antenna(0, 9750, 10600, 0x1 | 0x2 | (1 << 2) | 0x40 | 0x80 | 0x400 | 0x800, 1 << 2);
    // Angles are in tenths of a degree, so 192 is written as 19.2.
    block.Satellite(0, "ASTRA", 9750, 10600, 192, 0x1 | 0x4 | (93 << 8));
    // The top bit of the angle means west and the other bits are the value: 300 becomes 30.0 west.
    block.Satellite(1, "HOTBIRD13", 5150, 5750, 0x8000 | 300, 0);
    // Bit 0 makes the polarisation horizontal and bit 1 turns 22K on. The bits from 4 up are a
    // code for the FEC column: 2 is 2/3, and below 3 is 3/4 and 5 is 7/8.
    block.Transponder(0, 11000, 27500, 0x1 | 0x2 | (2 << 4), 1);
    block.Transponder(1, 12663, 22000, 0x4 | 0x8 | (3 << 4), 0);
    block.Transponder(2, 10700, 30000, 5 << 4, 1);
    block.Transponder(3, 9999, 9999, 0, 0);  // beyond the count
    // On transponder entry 2, the second one of satellite 1: tp_index 2.
    block.AddProgram(0, {2048, 4096, 4097, 4096, 2, 4000, 0x2, "ZDF On-line", 1, 0});
    // The top bit of the transponder index marks a radio program, which is listed with "r"; the
    // remaining bits are the index, here 1. Flags 0x1 and 0x4 show as scramble and lock.
    block.AddProgram(1, {17, 0, 18, 19, 0x8000 | 1, 0, 0x1 | 0x4, "RADIO13CHARSX", 0, 0});
    return block;
}

// WriteFactoryDataText returns 0 when it has written the file and 1 when it refuses the block. A
// wrong result is reported here, and the text is returned either way so that the caller's checks
// still run.
std::string Export(const std::vector<uint8_t>& block, int expectedResult = 0) {
    std::ostringstream out;
    EXPECT_EQ(WriteFactoryDataText(out, block), expectedResult);
    return out.str();
}

TEST(FactoryDataText, SampleBlockIsWrittenExactly) {
    const std::string expected = Join({kFileBanner, {"DMTP", ""}, kAntennaTableBanner, kSampleAntennaRows,
                                       kAntennaInfoBanner, {"a         0", ""}, kSatelliteBanner,
                                       kSampleSatelliteRows, kProgramBanner, kSampleProgramRows});
    EXPECT_EQ(Export(SampleBlock().Bytes()), expected);
}

// A newly built block already passes as a DMTP block, and with nothing counted each table shrinks
// to its banner.
TEST(FactoryDataText, EmptyDmtpBlockWritesOnlyItsBanners) {
    BlockBuilder block(kTwoProgramBlock);
    EXPECT_EQ(Export(block.Bytes()),
              Join({kFileBanner, {"DMTP", ""}, kAntennaTableBanner, kSatelliteBanner, kProgramBanner}));
}

// The banners as the program writes them: runs of lines that begin with '#'.
std::vector<Lines> BannersOf(const std::string& text) {
    std::vector<Lines> banners;
    bool inBanner = false;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find("\r\n", at);
        // A last line without CR LF runs to the end of the text; the step of two then goes past
        // the end and stops the loop.
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        const bool isBanner = !line.empty() && line[0] == '#';
        // A banner begins at a '#' line that follows some other line, so two banners with nothing
        // between them would count as one. In the sample, rows or blank lines keep them apart.
        if (isBanner && !inBanner) banners.emplace_back();
        if (isBanner) banners.back().push_back(line);
        inBanner = isBanner;
        at = end + 2;
    }
    return banners;
}

TEST(FactoryDataText, BannerLinesHaveTheirWidths) {
    // Per banner in file order: its width, and the lines (counted from 0) that are two
    // characters shorter, as the receiver's own listing has them.
    struct Banner {
        const char* what;
        size_t width;
        std::vector<size_t> shortLines;
    };
    const Banner expected[] = {{"file", 122, {}},      {"antenna table", 115, {}}, {"antenna information", 122, {}},
                               {"satellite", 111, {3, 4}}, {"program", 133, {}}};
    const std::vector<Lines> banners = BannersOf(Export(SampleBlock().Bytes()));
    // Stops the test on a mismatch, because the loop below uses the same index for both lists.
    ASSERT_EQ(banners.size(), std::size(expected));
    for (size_t b = 0; b < banners.size(); ++b) {
        const Banner& want = expected[b];
        for (size_t i = 0; i < banners[b].size(); ++i) {
            const bool isShort = std::count(want.shortLines.begin(), want.shortLines.end(), i) > 0;
            EXPECT_EQ(banners[b][i].size(), isShort ? want.width - 2 : want.width)
                << want.what << " banner line " << i << ": " << banners[b][i];
        }
    }
}

// Without the magic not even the file banner is written, so the caller gets an empty stream
// together with the result 1.
TEST(FactoryDataText, WithoutMagicNothingIsWritten) {
    const std::vector<std::vector<uint8_t>> blocks = {
        {}, {'e', 'v', 'i', 'l'}, std::vector<uint8_t>(kTwoProgramBlock, 0), {'E', 'v', 'i', 'l', 'e', 'y', 'e', 's'}};
    for (const auto& block : blocks) EXPECT_EQ(Export(block, 1), "") << block.size();
    std::ostringstream out;
    // The size claims 100 bytes, so the pointer has to be checked before anything is read.
    EXPECT_EQ(WriteFactoryDataText(out, nullptr, 100), 1);
}

TEST(FactoryDataText, BlockShorterThanItsHeaderWritesTheFileBannerOnly) {
    std::vector<uint8_t> block = SampleBlock().Bytes();
    // The magic is still there, so the result stays 0, but the header is cut off. Neither the
    // variant line nor a table banner may be written from what is left.
    block.resize(20);
    EXPECT_EQ(Export(block), Join({kFileBanner}));
}

TEST(FactoryDataText, OtherVariantsWriteBannersWithoutRows) {
    for (uint8_t variant : {uint8_t{0}, uint8_t{1}, uint8_t{3}}) {
        BlockBuilder block = SampleBlock();
        // Byte 10 selects the variant. The sample's tables stay filled, so the missing rows are
        // due to the variant alone.
        block.Bytes()[10] = variant;
        std::string text = Export(block.Bytes());
        EXPECT_EQ(text.find("DMTP"), std::string::npos);
        // The DMTP text has no banner of this name, so finding it shows that another set of
        // banners was chosen.
        EXPECT_NE(text.find("# [transponder information]"), std::string::npos);
        // The closing quote matters, because a satellite banner may carry the example name "ASTRA
        // DEF".
        EXPECT_EQ(text.find("ASTRA\""), std::string::npos);
        EXPECT_EQ(text.find("RADIO13CHARSX"), std::string::npos);
    }
}

// std::getline splits at the line feed and leaves the CR at the end of the line, which does no
// harm when only the beginning is compared. Banner lines start with '#' and so are not counted as
// rows.
size_t CountLinesStartingWith(const std::string& text, const std::string& prefix) {
    size_t count = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, prefix.size(), prefix) == 0) ++count;
    return count;
}

// A row is written only if its whole entry lies inside both its table and the block. With 29 spare
// bytes a third program of 30 does not fit, and a block of 32 + 3 * 20 + 7 bytes holds three whole
// satellites, the 7 bytes left being ignored. Negative counts act like zero.
TEST(FactoryDataText, LyingCountsWriteOnlyTheRowsThatFit) {
    struct Case {
        const char* what;
        size_t blockSize;
        uint8_t antennas;
        // Signed, so that negative counts can be tried as well.
        int32_t satellites, transponders, programs;
        size_t antennaRows, satelliteRows, transponderRows, programRows;
    };
    const Case cases[] = {
        // Every transponder names satellite 0: all that fit follow its row.
        {"counts beyond their tables", 40000, 255, 100000, 100000, 0, 76, 128, 1149, 0},
        {"programs beyond the block end", kTwoProgramBlock + 29, 0, 0, 0, 1000, 0, 0, 0, 2},
        {"negative counts", kTwoProgramBlock, 0, -5, -1, INT32_MIN, 0, 0, 0, 0},
        {"block ends inside the satellite table", 32 + 3 * 20 + 7, 9, 50, 50, 50, 0, 3, 0, 0},
        {"block ends inside the antenna table", 16384 + 2 * 10 + 3, 9, 0, 0, 0, 2, 0, 0, 0},
    };
    for (const Case& c : cases) {
        BlockBuilder block(c.blockSize);
        // No entries are filled in; the counts and the block size alone decide how many rows
        // appear.
        block.Counts(c.antennas, c.satellites, c.transponders, c.programs);
        std::string text = Export(block.Bytes());
        EXPECT_EQ(CountLinesStartingWith(text, "a "), c.antennaRows) << c.what;
        EXPECT_EQ(CountLinesStartingWith(text, "  s "), c.satelliteRows) << c.what;
        EXPECT_EQ(CountLinesStartingWith(text, "      t "), c.transponderRows) << c.what;
        EXPECT_EQ(CountLinesStartingWith(text, "v "), c.programRows) << c.what;
    }
}

TEST(FactoryDataText, IndexesOutOfRangeStayInsideTheBlock) {
    BlockBuilder block(kTwoProgramBlock);
    block.Counts(0, 1, 2, 1);
    block.Satellite(0, "ONE", 1, 2, 3, 0);
    block.Transponder(0, 100, 200, 0, 0);
    block.Transponder(1, 300, 400, 0, 200);  // names no satellite: not listed
    // Transponder index far beyond the table, satellite and antenna index 255.
    block.AddProgram(0, {1, 2, 3, 4, 0x7FFF, 5, 0, "FAR", 255, 255});
    std::string text = Export(block.Bytes());
    EXPECT_EQ(CountLinesStartingWith(text, "      t "), 1u);
    EXPECT_NE(text.find("      t   100 "), std::string::npos);
    // Antenna and satellite indexes are printed plus one without a check against the counts, so
    // 255 becomes 256. The transponder number needs a matching entry and is 0 when there is none.
    EXPECT_NE(text.find("v         \"FAR\"           256       256       0         1 "), std::string::npos);
}

TEST(FactoryDataText, FieldsAndCodesWithoutText) {
    BlockBuilder block(kTwoProgramBlock);
    block.Counts(1, 1, 1, 0);
    // With all flag bits clear the LNB is normal and each switch column shows "n". Type 3 has no
    // letter, so the number itself is written.
    block.Antenna(0, 1, 2, 0, 3 << 2);                     // no switch used; antenna type 3
    // All ten characters of the name field are used, so reading has to stop at the field's width
    // and not wait for a zero.
    block.Satellite(0, "ABCDEFGHIJ", 1, 2, 0x8000 | 192, 0);  // name fills its field without a zero
    block.Transponder(0, 1, 2, 7 << 4, 0);                 // FEC 7
    std::string text = Export(block.Bytes());
    EXPECT_NE(text.find("a          1       normal              1          2     3                    n          n "
                        "         n          n         \r\n"),
              std::string::npos);
    EXPECT_NE(text.find("  s       \"ABCDEFGHIJ\"    1         2         normal    19.2      west      n         -90"),
              std::string::npos);
    // An FEC code without a ratio is written as the bare number, like the antenna type above.
    EXPECT_NE(text.find("0         14        0         7\r\n"), std::string::npos);
}

TEST(FactoryDataText, NamesAndNumbersAtTheirLimits) {
    BlockBuilder block(kTwoProgramBlock);
    // The smallest 32-bit value has the longest text, 11 characters, and must come out in full.
    block.Counts(0, 1, 0, 1).AntennaConfig(INT32_MIN);
    // A line feed in a name is a line end of the file like any other: CR LF.
    block.Satellite(0, "AB\nCD", 65535, 65535, 0x7FFF, 0xFF00);
    block.AddProgram(0, {65535, 65535, 65535, 65535, 0xFFFF, 65535, 0xFFFF, "\n", 255, 255});
    const std::string text = Export(block.Bytes());
    EXPECT_NE(text.find("\r\na         -2147483648\r\n\r\n"), std::string::npos);
    // The padding counts characters of the name as stored: "AB\nCD" has five and gets the same
    // nine spaces as "ASTRA", although its line feed is written as two bytes.
    EXPECT_NE(text.find("\r\n  s       \"AB\r\nCD\"         65535     65535     normal    3276.7    east      n         165"
                        "       \r\n"),
              std::string::npos);
    // In 0xFFFF the top bit makes the program a radio one, and the remaining 0x7FFF finds no
    // transponder, so the number is 0. The name is a single line feed, which splits the row in two
    // inside the quotes.
    EXPECT_NE(text.find("\r\nr         \"\r\n\"             256       256       0         65535     65535     65535     "
                        "65535     65535     1         1         1\r\n"),
              std::string::npos);
    // The text begins with the file banner's '#', so a line feed is never at position 0 and there
    // is a character before it to look at.
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
        ASSERT_EQ(text[at - 1], '\r') << "a bare line feed at " << at;
}

}  // namespace
