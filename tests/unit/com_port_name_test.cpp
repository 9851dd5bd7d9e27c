// Windows COM port names in every form an operator may type them. Plain string work: it
// runs on every system.
#include <string>

#include <gtest/gtest.h>

#include "serial/com_port_name.h"
#include "support/case_name.h"

namespace VelmarToolSet {
namespace {

// Checks how a typed port name is turned into a port number, a name to open and a name to show.
// Each row of kCases holds one typed form with its three expected results, and the single test
// body passes the text to three independent functions. Numbers 1 to 255 count as COM ports; other
// names give 0.
struct NameCase {
    const char* what;
    const char* typed;
    int number;
    const char* openName;
    const char* shortName;
};

class ComPortNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(ComPortNameTest, OpensByTheSystemsFormAndShowsTheShortOne) {
    const NameCase& c = GetParam();
    EXPECT_EQ(ComPortNumber(c.typed), c.number);
    EXPECT_EQ(ComPortOpenName(c.typed), c.openName);
    EXPECT_EQ(ComPortShortName(c.typed), c.shortName);
}

const NameCase kCases[] = {
    {"COM1 opens as it is", "COM1", 1, "COM1", "COM1"},
    {"COM9 opens as it is", "COM9", 9, "COM9", "COM9"},
    {"COM10 needs the device prefix", "COM10", 10, "\\\\.\\COM10", "COM10"},
    {"COM12 needs the device prefix", "COM12", 12, "\\\\.\\COM12", "COM12"},
    {"lower case", "com12", 12, "\\\\.\\COM12", "COM12"},
    {"mixed case low number", "Com3", 3, "COM3", "COM3"},
    {"prefix kept above 9", "\\\\.\\COM12", 12, "\\\\.\\COM12", "COM12"},
    {"prefix dropped below 10", "\\\\.\\COM3", 3, "COM3", "COM3"},
    {"prefix and lower case", "\\\\.\\com12", 12, "\\\\.\\COM12", "COM12"},
    {"highest number", "COM255", 255, "\\\\.\\COM255", "COM255"},
    {"beyond the highest number", "COM256", 0, "\\\\.\\COM256", "\\\\.\\COM256"},
    {"no COM0", "COM0", 0, "\\\\.\\COM0", "\\\\.\\COM0"},
    {"no leading zero", "COM03", 0, "\\\\.\\COM03", "\\\\.\\COM03"},
    {"no number", "COM", 0, "\\\\.\\COM", "\\\\.\\COM"},
    {"letters after the number", "COM1x", 0, "\\\\.\\COM1x", "\\\\.\\COM1x"},
    {"a virtual port driver's name", "CNCA0", 0, "\\\\.\\CNCA0", "\\\\.\\CNCA0"},
    {"a device path stays", "\\\\.\\CNCA0", 0, "\\\\.\\CNCA0", "\\\\.\\CNCA0"},
    {"a number too long for any port", "COM99999999999", 0, "\\\\.\\COM99999999999", "\\\\.\\COM99999999999"},
};

// Runs the test once for each row, so a further form needs only a new row.
INSTANTIATE_TEST_SUITE_P(Forms, ComPortNameTest, ::testing::ValuesIn(kCases), sl_test::CaseNameFromWhat());

}  // namespace
}  // namespace VelmarToolSet
