// The one order of port names: numbers in a name compare by value.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/port_name_order.h"

namespace {

// Takes its own copy of the names, so the constant table below stays as written and can be
// compared after sorting.
std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end(), platform::PortNameLess);
    return names;
}

TEST(PortNameOrder, NumbersCompareByValue) {
    // COM01 and COM1 both have the value 1, so their text decides and '0' comes before '1'. In the
    // last row plain text order would put the number starting with 1 first, though it has one
    // digit more and is the larger.
    const struct {
        std::vector<std::string> names;
        std::vector<std::string> sorted;
    } cases[] = {
        {{"ttyUSB10", "ttyUSB2", "ttyUSB1"}, {"ttyUSB1", "ttyUSB2", "ttyUSB10"}},
        {{"COM10", "COM9", "COM1", "COM100"}, {"COM1", "COM9", "COM10", "COM100"}},
        {{"/dev/ttyUSB10", "/dev/ttyACM3", "/dev/ttyUSB2"}, {"/dev/ttyACM3", "/dev/ttyUSB2", "/dev/ttyUSB10"}},
        {{"b ttyUSB1", "a ttyUSB10", "a ttyUSB2"}, {"a ttyUSB2", "a ttyUSB10", "b ttyUSB1"}},
        {{"COM01", "COM1", "COM"}, {"COM", "COM01", "COM1"}},  // equal values: by text, so the order is total
        {{"ttyUSB99999999999999999999", "ttyUSB100000000000000000000"},  // longer than any integer
         {"ttyUSB99999999999999999999", "ttyUSB100000000000000000000"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Sorted(c.names), c.sorted);
}

// std::sort needs this: no name is less than itself, and of two different names exactly one comes
// first.
TEST(PortNameOrder, IsAStrictOrder) {
    const std::vector<std::string> names = {"", "COM", "COM1", "COM01", "COM10", "ttyS0", "ttyUSB2", "a1b2", "a1b10"};
    for (const std::string& a : names) {
        EXPECT_FALSE(platform::PortNameLess(a, a)) << a;
        for (const std::string& b : names) {
            // Equal names are less in neither direction, so the comparison below would fail for
            // them.
            if (a == b) continue;
            EXPECT_NE(platform::PortNameLess(a, b), platform::PortNameLess(b, a)) << a << " " << b;
        }
    }
}

}  // namespace
