// The table of data-type numbers and names.
#include <gtest/gtest.h>

#include "upgrade_data/data_type.h"

using namespace VelmarToolSet;

namespace {

// Checks the data-type table in both directions: names must match exactly, including case and
// spaces, and 255 stands for an unknown name, while a number outside the table gives an empty
// name.
TEST(DataTypeTest, NamesToNumbers) {
    struct {
        const char* name;
        uint8_t number;
    } cases[] = {
        {"Extend", 0},   {"LOADER", 1},      {"APP", 2},        {"BOOTER", 6},       {"SYSCONFIG", 7},
        {"SN", 14},      {"VELMAR CA", 15},  {"booter", 255},   {"BOOTER ", 255},    {"", 255},
        {"VELMAR", 255}, {"extend", 255},
    };
    for (const auto& c : cases) EXPECT_EQ(DataTypeFromName(c.name), c.number) << '"' << c.name << '"';
}

// This also proves the 16 names distinct and not empty, since a shared or empty name would come
// back as another number.
TEST(DataTypeTest, EveryNumberRoundTripsThroughItsName) {
    for (unsigned n = 0; n < 16; ++n) EXPECT_EQ(DataTypeFromName(DataTypeName(uint8_t(n))), n);
    EXPECT_EQ(DataTypeName(16), "");
    EXPECT_EQ(DataTypeName(255), "");
}

}  // namespace
