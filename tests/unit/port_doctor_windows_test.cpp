// The port doctor on Windows: what an open that failed with each error means, in the
// system's own words. A port held by another program shows only on a real PC (Wine does
// not refuse a second open), so its error is given here as CreateFileA reports it there.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "serial/port_doctor.h"
#include "platform/windows_text.h"
#include "support/case_name.h"

using namespace VelmarToolSet;

namespace {

// Windows error codes are turned into diagnoses and checked for kind, wording and advice. The
// table feeds codes straight to DiagnoseOpenError, so no port has to be in that state, while the
// later tests let DiagnosePort meet a missing port and an ordinary file for real. Expected texts
// are built with SystemErrorText, which has a test of its own.
struct ErrorCase {
    const char* what;
    DWORD error;
    PortProblem kind;
    std::string problemStart;  // then the system's text in brackets
};

// GoogleTest finds this by argument-dependent lookup and prints the case's description where it
// would otherwise dump the struct's bytes.
void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.what; }

const ErrorCase kErrorCases[] = {
    {"held by another program", ERROR_ACCESS_DENIED, PortProblem::Busy, "in use by another program ("},
    {"shared by another program", ERROR_SHARING_VIOLATION, PortProblem::Busy, "in use by another program ("},
    {"no such port", ERROR_FILE_NOT_FOUND, PortProblem::Vanished, "no such port ("},
    {"no such device path", ERROR_PATH_NOT_FOUND, PortProblem::Vanished, "no such port ("},
    {"adapter failing", ERROR_GEN_FAILURE, PortProblem::Other, "cannot open ("},
};

class PortDoctorWindowsErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(PortDoctorWindowsErrors, SaysWhyInTheSystemsWordsAndWhatToDo) {
    const ErrorCase& c = GetParam();
    const PortDiagnosis diagnosis = DiagnoseOpenError("\\\\.\\COM12", static_cast<int>(c.error));
    EXPECT_EQ(diagnosis.kind, c.kind);
    // The system's text is fetched at run time, so the comparison holds in any display language.
    // problemStart ends with the opening bracket and the closing one is added here.
    EXPECT_EQ(diagnosis.problem, c.problemStart + platform::SystemErrorText(c.error) + ")");
    EXPECT_EQ(diagnosis.problem.find("error "), std::string::npos) << "the system has words for it";
    // rfind with position 0 can match only at the start, so a result of 0 means that the line
    // begins with the port name and the problem.
    EXPECT_EQ(diagnosis.OneLine().rfind("\\\\.\\COM12: " + c.problemStart, 0), 0u) << diagnosis.OneLine();
    if (c.kind != PortProblem::Other) {
        EXPECT_FALSE(diagnosis.advice.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Errors, PortDoctorWindowsErrors, ::testing::ValuesIn(kErrorCases),
                         sl_test::CaseNameFromWhat());

TEST(PortDoctorWindows, SystemMessagesAreOneLineWithoutTheFullStop) {
    const std::string text = platform::SystemErrorText(ERROR_ACCESS_DENIED);
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.back(), '.');
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
    // Bit 29 marks application-defined codes, which Windows itself never uses, so the decimal
    // fallback must appear: 0x20001234 is 536875572.
    EXPECT_EQ(platform::SystemErrorText(0x20001234), "error 536875572") << "an error the system has no text for";
}

TEST(PortDoctorWindows, AMissingPortIsNoSuchPort) {
    const PortDiagnosis diagnosis = DiagnosePort("\\\\.\\COM250");
    EXPECT_EQ(diagnosis.kind, PortProblem::Vanished) << diagnosis.OneLine();
    EXPECT_TRUE(FindPortHolders("\\\\.\\COM250").empty());
}

TEST(PortDoctorWindows, AFileIsNoSerialPort) {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("sl-doctor-" + std::to_string(::GetCurrentProcessId()) + ".txt");
    // The unnamed stream is destroyed at the end of this statement, so the text is written and the
    // file closed before DiagnosePort opens it.
    std::ofstream(file) << "not a port";
    const PortDiagnosis diagnosis = DiagnosePort(file.string());
    std::filesystem::remove(file);
    EXPECT_EQ(diagnosis.kind, PortProblem::NotATty) << diagnosis.OneLine();
    EXPECT_EQ(diagnosis.problem.rfind("not a serial port (", 0), 0u) << diagnosis.problem;
}

}  // namespace
