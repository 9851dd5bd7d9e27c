// --port values on Windows: every form of one COM port names that port, so two forms of
// one port on the same command line are refused like two links to one device on Linux.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "serial/port_arguments.h"
#include "support/case_name.h"

namespace VelmarToolSet {
namespace {

struct ArgumentsCase {
    const char* what;
    std::vector<std::string> ports;
    std::string problem;  // "" when the ports are accepted
};

class PortArgumentsWindowsTest : public ::testing::TestWithParam<ArgumentsCase> {};

TEST_P(PortArgumentsWindowsTest, TellsOnePortFromTwo) {
    EXPECT_EQ(PortArgumentsProblem(GetParam().ports), GetParam().problem);
}

const ArgumentsCase kCases[] = {
    {"three different ports", {"COM3", "com12", "\\\\.\\COM13"}, ""},
    {"upper and lower case of one port",
     {"COM12", "com12"},
     "--port COM12 and --port com12 are the same port (\\\\.\\COM12)"},
    {"with and without the device prefix",
     {"\\\\.\\COM12", "COM12"},
     "--port \\\\.\\COM12 and --port COM12 are the same port (\\\\.\\COM12)"},
    {"a low port with the prefix", {"COM3", "\\\\.\\com3"}, "--port COM3 and --port \\\\.\\com3 are the same port (COM3)"},
};

INSTANTIATE_TEST_SUITE_P(Forms, PortArgumentsWindowsTest, ::testing::ValuesIn(kCases), sl_test::CaseNameFromWhat());

}  // namespace
}  // namespace VelmarToolSet
