// Package files: parsing (tag, CRCs, token rules, address inversion, ForcedPackage),
// the field setter, building and writing.
#include <gtest/gtest.h>

#include <functional>
#include <ios>
#include <sstream>
#include <stdexcept>
#include <string>

#include "upgrade_data/crc32.h"
#include "support/package_builder.h"
#include "support/system_texts.h"
#include "support/temp_folder.h"
#include "upgrade_data/rs232_header.h"

using namespace VelmarToolSet;
using sl_test::MakePackage;
using sl_test::PackageFields;

namespace {

std::string Bytes(const char* text, size_t size) { return std::string(text, size); }

struct ParseCase {
    const char* name;
    std::function<std::string()> input;
    bool parses;
    bool forced;  // ForcedPackage afterwards
};

class ParsePackageTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParsePackageTest, ResultAndForcedFlag) {
    const ParseCase& c = GetParam();
    ForcedPackage = !c.forced;  // every parse sets the flag afresh
    Rs232Header header;
    std::istringstream in(c.input());
    EXPECT_EQ(header.ParsePackage(in), c.parses);
    EXPECT_EQ(ForcedPackage.load(), c.forced);
}

PackageFields WithTag(const std::string& tag) {
    PackageFields f;
    f.tag = tag;
    return f;
}

const ParseCase kParseCases[] = {
    {"Normal", [] { return MakePackage(2, "payload"); }, true, false},
    {"Forced", [] { return MakePackage(WithTag("DLDFDA"), "payload"); }, true, true},
    {"ForcedWithBadHeaderCrc",
     [] {
         PackageFields f = WithTag("DLDFDA");
         f.breakHeaderCrc = true;
         return MakePackage(f, "payload");
     },
     false, true},
    {"BadHeaderCrc",
     [] {
         PackageFields f;
         f.breakHeaderCrc = true;
         return MakePackage(f, "payload");
     },
     false, false},
    {"BadPayloadCrc",
     [] {
         PackageFields f;
         f.breakPayloadCrc = true;
         return MakePackage(f, "payload");
     },
     false, false},
    {"ExactlyHeaderSize", [] { return MakePackage(2, ""); }, true, false},
    {"OneByteShort", [] { return MakePackage(2, "").substr(0, 81); }, false, false},
    {"Empty", [] { return std::string(); }, false, false},
    {"UnknownTag", [] { return MakePackage(WithTag("KYINFX"), "p"); }, false, false},
    {"TagWithoutZeroAfterName", [] { return MakePackage(WithTag("KYINFOKY"), "p"); }, false, false},
    {"LowerCaseTag", [] { return MakePackage(WithTag("kyinfo"), "p"); }, false, false},
    {"PlainText", [] { return std::string(200, 'x'); }, false, false},
};

INSTANTIATE_TEST_SUITE_P(Packages, ParsePackageTest, ::testing::ValuesIn(kParseCases),
                         [](const ::testing::TestParamInfo<ParseCase>& testCase) { return std::string(testCase.param.name); });

TEST(ParsePackageFieldsTest, TextFieldsKeepTheirFillBytes) {
    PackageFields f;
    f.text1 = "AB";
    f.text2 = "0123456789ABCDEF";  // fills its 16 bytes
    f.text3 = "";
    f.text4 = "001";
    f.dataType = 9;
    f.text5 = "IGNORED";
    Rs232Header header;
    header.Text5 = "kept";
    ASSERT_TRUE(header.ReadPackageBytes(MakePackage(f, "xyz")));
    EXPECT_EQ(header.Text1, Bytes("AB\0\0\0\0\0", 7));
    EXPECT_EQ(header.Text2, "0123456789ABCDEF");
    EXPECT_EQ(header.Text3, std::string(11, '\0'));
    EXPECT_EQ(header.Text4, "001");
    EXPECT_EQ(header.AddressText, "FA020000");
    EXPECT_EQ(header.DataType, 9);
    EXPECT_EQ(header.PayloadLength, 3u);
    EXPECT_EQ(header.Text5, "kept");  // the reader leaves Text5 alone
    EXPECT_EQ(header.Payload, "xyz");
}

TEST(ParsePackageFieldsTest, AddressFieldForms) {
    struct {
        const char* name;
        std::string address;
        bool inverted;
        std::string expected;
    } cases[] = {
        {"Plain", "FA020000", false, "FA020000"},
        {"Inverted", "FA020000", true, "FA020000"},
        {"TwelveCharactersNoFill", "0123456789AB", false, "0123456789AB"},
        // Without a 0xFF fill byte an inverted field cannot be told from a plain one.
        {"TwelveCharactersInverted", "0123456789AB", true, "\xCF\xCE\xCD\xCC\xCB\xCA\xC9\xC8\xC7\xC6\xBE\xBD"},
        {"LeadingZeroBytesSkipped", Bytes("\0\0FA02", 6), false, "FA02"},
        {"AllZero", "", false, ""},
        {"StopsAtFirstZeroByte", Bytes("FA\0" "02", 5), false, "FA"},
    };
    for (const auto& c : cases) {
        PackageFields f;
        f.address = c.address;
        f.invertAddress = c.inverted;
        Rs232Header header;
        ASSERT_TRUE(header.ReadPackageBytes(MakePackage(f, "p"))) << c.name;
        EXPECT_EQ(header.AddressText, c.expected) << c.name;
    }
}

TEST(ParsePackageFieldsTest, StatedLengthDoesNotLimitThePayload) {
    PackageFields f;
    f.statedLength = 10;
    const std::string payload(20, 'p');
    Rs232Header header;
    ASSERT_TRUE(header.ReadPackageBytes(MakePackage(f, payload)));
    EXPECT_EQ(header.PayloadLength, 10u);
    EXPECT_EQ(header.Payload, payload);
}

TEST(ParsePackageFieldsTest, PayloadCrcMismatchStillSetsTheFields) {
    std::string package = MakePackage(4, "0123456789");
    package[85] ^= 0x01;
    Rs232Header header;
    EXPECT_FALSE(header.ReadPackageBytes(package));
    EXPECT_EQ(header.Text2, Bytes("CD\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16));
    EXPECT_EQ(header.DataType, 4);
    EXPECT_EQ(header.PayloadLength, 10u);
    EXPECT_EQ(header.Payload, package);  // the whole input, as it was given
}

TEST(ParsePackageFieldsTest, HeaderCrcMismatchSetsNoField) {
    PackageFields f;
    f.breakHeaderCrc = true;
    Rs232Header header;
    EXPECT_FALSE(header.ReadPackageBytes(MakePackage(f, "p")));
    EXPECT_EQ(header.Text1, "");
    EXPECT_EQ(header.PayloadLength, 0u);
}

TEST(ParsePackageFieldsTest, ForcedFlagFollowsTheLastParse) {
    Rs232Header header;
    ASSERT_TRUE(header.ReadPackageBytes(MakePackage(WithTag("DLDFDA"), "p")));
    EXPECT_TRUE(ForcedPackage);
    ASSERT_TRUE(header.ReadPackageBytes(MakePackage(2, "p")));
    EXPECT_FALSE(ForcedPackage);
    ASSERT_TRUE(header.ReadPackageBytes(MakePackage(WithTag("DLDFDA"), "p")));
    EXPECT_FALSE(header.ReadPackageBytes(std::string("no package")));
    EXPECT_FALSE(ForcedPackage);
}

TEST(SetFieldsTest, RefusesTooLongTextsAndUnknownTypes) {
    struct {
        const char* name;
        std::string text1, text2, text3, address, text4, type, text5;
        const char* error;
    } cases[] = {
        {"LongestAccepted", "123456", "123456789012345", "12345678901", "12345678901", "123", "APP", "1234567", nullptr},
        {"Text1", "1234567", "", "", "", "", "APP", "", "error argument length"},
        {"Text2", "", "1234567890123456", "", "", "", "APP", "", "error argument length"},
        {"Text3", "", "", "123456789012", "", "", "APP", "", "error argument length"},
        {"Address", "", "", "", "FA0200000000", "", "APP", "", "error argument length"},
        {"Text4", "", "", "", "", "1234", "APP", "", "error argument length"},
        {"Text5", "", "", "", "", "", "APP", "12345678", "error argument length"},
        {"LowerCaseType", "", "", "", "", "", "booter", "", "error argument DataType"},
        {"EmptyType", "", "", "", "", "", "", "", "error argument DataType"},
    };
    for (const auto& c : cases) {
        Rs232Header header;
        if (c.error == nullptr) {
            EXPECT_NO_THROW(header.SetFields(c.text1, c.text2, c.text3, c.address, c.text4, c.type, c.text5)) << c.name;
            continue;
        }
        try {
            header.SetFields(c.text1, c.text2, c.text3, c.address, c.text4, c.type, c.text5);
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.error) << c.name;
        }
    }
}

TEST(SetFieldsTest, UnknownTypeLeavesTheEarlierFieldsSetAndText5Alone) {
    Rs232Header header;
    header.Text5 = "old";
    EXPECT_THROW(header.SetFields("AB", "CD", "EF", "FA02", "001", "booter", "new"), std::invalid_argument);
    EXPECT_EQ(header.Text1, "AB");
    EXPECT_EQ(header.AddressText, "FA02");
    EXPECT_EQ(header.DataType, 255);
    EXPECT_EQ(header.Text5, "old");

    header.Text1 = "keep";
    EXPECT_THROW(header.SetFields("1234567", "", "", "", "", "APP", ""), std::invalid_argument);
    EXPECT_EQ(header.Text1, "keep");  // a length error changes nothing
}

TEST(BuildPackageTest, EmptyPayloadGivesTheExpectedHeader) {
    Rs232Header header;
    header.SetFields("AB", "CD", "", "FA020000", "001", "Extend", "");
    const std::string package = header.BuildPackage(true, false);
    ASSERT_EQ(package.size(), 82u);
    EXPECT_EQ(package.substr(0, 10), Bytes("KYINFO\0\0\0\0", 10));
    EXPECT_EQ(package.substr(66, 4), "\xFF\xFF\xFF\xFF");
    EXPECT_EQ(GetBE32(package.data() + 62), 0u);
    EXPECT_EQ(package[61], 0);
    // Matches the layout the test builder writes from the same fields.
    PackageFields f;
    f.dataType = 0;
    f.text5 = "";
    EXPECT_EQ(package, MakePackage(f, ""));
}

TEST(BuildPackageTest, AddressInversionChoice) {
    Rs232Header header;
    header.SetFields("AB", "CD", "", "FA020000", "001", "APP", "V1");
    header.Payload = "data";
    PackageFields plain;
    PackageFields inverted;
    inverted.invertAddress = true;

    header.Invert = true;
    EXPECT_EQ(header.BuildPackage(true, false), MakePackage(inverted, "data"));
    EXPECT_EQ(header.BuildPackage(false, false), MakePackage(plain, "data"));
    header.Invert = false;
    EXPECT_EQ(header.BuildPackage(true, true), MakePackage(plain, "data"));
    EXPECT_EQ(header.BuildPackage(false, true), MakePackage(inverted, "data"));
}

TEST(BuildPackageTest, OverlongTextsAreCutToTheirFields) {
    Rs232Header header;
    header.Text1 = std::string(40, '1');
    header.AddressText = std::string(40, 'A');
    header.Text5 = std::string(40, '5');
    header.Payload = "p";
    const std::string package = header.BuildPackage(false, false);
    ASSERT_EQ(package.size(), 83u);
    Rs232Header back;
    ASSERT_TRUE(back.ReadPackageBytes(package));
    EXPECT_EQ(back.Text1, "1111111");
    EXPECT_EQ(back.AddressText, std::string(12, 'A'));
}

TEST(PackageFileTest, WriteThenReadRoundTrips) {
    sl_test::TempFolder folder;
    Rs232Header header;
    header.SetFields("AB", "CD", "EF", "FA020000", "001", "SYSCONFIG", "V1");
    header.Payload = std::string("bytes\0with\r\nzero", 16);
    header.Invert = true;
    const std::string path = folder.PathOf("out.pck");
    header.WritePackageFile(path);

    Rs232Header back;
    ASSERT_TRUE(back.ReadPackageFile(path));
    EXPECT_EQ(back.SourcePath, path);
    EXPECT_EQ(back.AddressText, "FA020000");
    EXPECT_EQ(back.DataType, 7);
    EXPECT_EQ(back.Payload, header.Payload);
    EXPECT_EQ(back.PayloadLength, 16u);
}

TEST(PackageFileTest, PlainTextFileStaysWholeInPayload) {
    sl_test::TempFolder folder;
    const std::string text = "line one\nline two\n";
    const std::string path = folder.Write("key.txt", text);
    Rs232Header header;
    EXPECT_FALSE(header.ReadPackageFile(path));
    EXPECT_EQ(header.Payload, text);
}

TEST(PackageFileTest, FileErrorsCarryTheirFixedTextsThenThePathAndTheReason) {
    sl_test::TempFolder folder;
    Rs232Header header;
    const struct {
        const char* name;
        std::function<void()> run;
        std::string text;
    } cases[] = {
        {"missing package", [&] { header.ReadPackageFile(folder.PathOf("missing.pck")); },
         "error: Cannot Open File: " + folder.PathOf("missing.pck") + ": " + sl_test::MissingFileReason()},
        {"folder read as a package", [&] { header.ReadPackageFile(folder.Path()); },
         "error: Cannot Open File: " + folder.Path() + ": Is a directory"},
        {"package into a missing folder", [&] { header.WritePackageFile(folder.PathOf("no/such/folder.pck")); },
         "出错：无法打开输入文件: " + folder.PathOf("no/such/folder.pck") + ": " + sl_test::MissingFolderReason()},
    };
    for (const auto& c : cases) {
        try {
            c.run();
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const std::ios_base::failure& e) {
            EXPECT_EQ(e.what(), c.text) << c.name;
        }
    }
}

TEST(PackageFileTest, WriteErrorIsReported) {
    // /dev/full accepts the open and fails every write; it is written in place, never replaced.
    Rs232Header header;
    header.Payload = std::string(1 << 20, 'x');
    EXPECT_THROW(header.WritePackageFile("/dev/full"), std::ios_base::failure);
}

TEST(PackageFileTest, WritingReturnsTheFileSize) {
    sl_test::TempFolder folder;
    Rs232Header header;
    header.Payload = "payload";
    EXPECT_EQ(header.WritePackageFile(folder.PathOf("out.pck")), 82u + 7u);
    EXPECT_EQ(sl_test::ReadWholeFile(folder.PathOf("out.pck")).size(), 82u + 7u);
}

}  // namespace
