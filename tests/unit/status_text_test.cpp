// File names in the status column and the progress arithmetic of a line's row.
#include <gtest/gtest.h>

#include "protocol/status_text.h"

using namespace VelmarToolSet;

namespace {

struct NameCase {
    const char* path;
    const char* shown;
};

class ShortFileNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(ShortFileNameTest, ShowsTheNameShortenedBeforeItsExtension) {
    EXPECT_EQ(ShortFileName(GetParam().path), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ShortFileNameTest,
    ::testing::Values(NameCase{"app.bin", "app.bin"},
                      NameCase{"/img/abcdefghijklm.bin", "abcdefghijklm.bin"},         // 17: in full
                      NameCase{"/img/abcdefghijklmn.bin", "abcdefghijk~.bin"},         // 18, dot at 14
                      NameCase{"D:\\img\\main_application_v2.rs232", "main_applic~.rs232"},
                      NameCase{"/x/main_application_v2.rs232", "main_applic~.rs232"},
                      NameCase{"a.verylongextension", "a.verylongextension"},          // dot at 1
                      NameCase{"abcdefghij.verylongext", "abcdefghij.verylongext"},    // dot at 10
                      NameCase{"abcdefghijk.verylongext", "abcdefghijk~.verylongext"}, // dot at 11
                      NameCase{"/a.b/averyveryverylongname", "averyveryve~"},          // no dot in the name
                      NameCase{"shortname", "shortname"},
                      NameCase{"/img/", ""},
                      NameCase{"", ""}));

TEST(StatusTextTest, PrefixAndNameInParentheses) {
    EXPECT_EQ(StatusWithFileName("Transmitting data ", "D:\\img\\main_application_v2.rs232"),
              "Transmitting data (main_applic~.rs232)");
    EXPECT_EQ(StatusWithFileName("Programing flash ", ""), "Programing flash ()");
}

TEST(StatusTextTest, ProgressValuesAndTheirPercent) {
    struct Case {
        unsigned value;
        unsigned percent;
    };
    const Case percents[] = {{0, 0}, {10, 8}, {60, 50}, {100, 83}, {119, 99}, {120, 100}, {500, 100}};
    for (const Case& c : percents) EXPECT_EQ(ProgressPercent(c.value), c.percent) << c.value;

    EXPECT_EQ(ProgrammingProgress(0), 100u);
    EXPECT_EQ(ProgrammingProgress(50), 110u);
    EXPECT_EQ(ProgrammingProgress(100), 120u);
    EXPECT_EQ(ProgrammingProgress(250), 120u);  // a receiver's bad percent stays in range

    EXPECT_EQ(TransmitProgress(0, 1000), 10u);
    EXPECT_EQ(TransmitProgress(500, 1000), 60u);
    EXPECT_EQ(TransmitProgress(999, 1000), 109u);
    EXPECT_EQ(TransmitProgress(5000, 1000), 109u);        // past the end: still sending
    EXPECT_EQ(TransmitProgress(0, 0), 10u);               // empty payload: just started
    EXPECT_EQ(TransmitProgress(2048, 0), 10u);
    // 32-bit arithmetic would wrap at offsets above 42 MB.
    EXPECT_EQ(TransmitProgress(3000000000u, 4000000000u), 85u);
}

}  // namespace
