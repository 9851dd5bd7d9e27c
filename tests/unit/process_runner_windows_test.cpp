// Running commands on Windows. The command lines split back into the same arguments
// with the system's own CommandLineToArgvW; real commands are this test program started
// again in a helper role (see PlayRoleIfAsked), so each run shows what the command got:
// its arguments, its folder, its input and output, and whether it and what it started
// were killed.
#include "keyconv/process_runner.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/windows_text.h"
#include "support/temp_folder.h"

using namespace VelmarToolSet;
using sl_test::ReadWholeFile;
using sl_test::TempFolder;
using platform::Utf8ArgumentsOf;
using platform::Utf8FromWide;
using platform::WideFromUtf8;

namespace {

const char kRoleFlag[] = "--process-runner-role";

bool WriteAll(HANDLE handle, const std::string& bytes) {
    DWORD written = 0;
    return ::WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

bool WriteFileNamed(const std::string& path, const std::string& bytes) {
    const HANDLE file = ::CreateFileW(WideFromUtf8(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool written = WriteAll(file, bytes);
    ::CloseHandle(file);
    return written;
}

std::string ThisProgram() {
    wchar_t path[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return Utf8FromWide(std::wstring(path, length));
}

// Starts this program again in `role`, with no job of its own around it.
DWORD StartSelf(const std::string& role) {
    std::wstring line = WideFromUtf8(WindowsCommandLine({ThisProgram(), kRoleFlag, role}));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                          &started))
        return 0;
    ::CloseHandle(started.hThread);
    ::CloseHandle(started.hProcess);
    return started.dwProcessId;
}

// The roles, after kRoleFlag:
//   echo FILE ARGS...      writes each of ARGS followed by a NUL byte to FILE
//   folder FILE            writes its current folder to FILE
//   exit CODE              exits with CODE
//   read-input             exits 0 when its input is at its end at once, 1 when it gets bytes
//   print TEXT             writes "out:TEXT" to its output and "err:TEXT" to its errors
//   start-helper FILE      starts a "wait" helper, writes "OWN HELPER\n" (process ids)
//                          to FILE, then waits for ever
//   wait                   waits for ever
UINT PlayRole(const std::vector<std::string>& arguments) {
    const std::string& role = arguments[2];
    const size_t count = arguments.size();
    if (role == "echo" && count >= 4) {
        std::string received;
        for (size_t i = 4; i < count; ++i) received += arguments[i] + '\0';
        return WriteFileNamed(arguments[3], received) ? 0 : 1;
    }
    if (role == "folder" && count == 4) {
        wchar_t folder[MAX_PATH];
        const DWORD length = ::GetCurrentDirectoryW(MAX_PATH, folder);
        return WriteFileNamed(arguments[3], Utf8FromWide(std::wstring(folder, length))) ? 0 : 1;
    }
    if (role == "exit" && count == 4) return static_cast<UINT>(std::stoul(arguments[3], nullptr, 0));
    if (role == "read-input") {
        char byte = 0;
        DWORD got = 0;
        const BOOL read = ::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &got, nullptr);
        return read && got > 0 ? 1 : 0;
    }
    if (role == "print" && count == 4) {
        const bool out = WriteAll(::GetStdHandle(STD_OUTPUT_HANDLE), "out:" + arguments[3]);
        const bool err = WriteAll(::GetStdHandle(STD_ERROR_HANDLE), "err:" + arguments[3]);
        return out && err ? 0 : 1;
    }
    if (role == "start-helper" && count == 4) {
        const DWORD helper = StartSelf("wait");
        if (!helper) return 1;
        WriteFileNamed(arguments[3], std::to_string(::GetCurrentProcessId()) + " " + std::to_string(helper) + "\n");
        ::Sleep(INFINITE);
    }
    if (role == "wait") ::Sleep(INFINITE);
    return 99;
}

// Runs before any test: when this program was started in a role, it plays it and ends.
bool PlayRoleIfAsked() {
    const std::vector<std::string> arguments = Utf8ArgumentsOf(::GetCommandLineW());
    if (arguments.size() < 3 || arguments[1] != kRoleFlag) return false;
    ::ExitProcess(PlayRole(arguments));
}
const bool kNotARole = !PlayRoleIfAsked();

// Arguments that start this program again in `role`.
std::vector<std::string> Role(const std::string& role, std::vector<std::string> rest = {}) {
    std::vector<std::string> arguments = {ThisProgram(), kRoleFlag, role};
    arguments.insert(arguments.end(), rest.begin(), rest.end());
    return arguments;
}

constexpr std::chrono::seconds kHangGuard{60};

TEST(WindowsCommandLine, SplitsBackIntoTheSameArguments) {
    ASSERT_TRUE(kNotARole);
    const std::vector<std::vector<std::string>> cases = {
        {"tool", "key.txt", "key.bin"},
        {"tool", "my key.txt", "a\tb"},
        {"tool", "", "x", ""},
        {"tool", R"(say "hi")", "\"", R"(a"b"c)", "\"\""},
        {"tool", R"(C:\keys\new\)", R"(C:\my keys\)", R"(C:\my keys\\)", R"(\\server\share\a b)"},
        {"tool", R"(a\"b)", R"(a\\"b c)", R"(\)", R"(\\)", R"(\")", R"(" \)"},
        {"tool", "Schlüssel.txt", "Größe 2", "ключ файл", "鍵", "😀 x"},
        {R"(C:\Program Files\Keys\block2.exe)", "-f"},
        {R"(C:\Schlüssel Werkzeug\buildBlock2.exe)", "key.txt"},
        {"tool"},
    };
    for (const std::vector<std::string>& arguments : cases) {
        const std::string line = WindowsCommandLine(arguments);
        SCOPED_TRACE(line);
        EXPECT_EQ(Utf8ArgumentsOf(WideFromUtf8(line).c_str()), arguments);
    }
}

TEST(RunProcessWindows, CommandGetsItsArgumentsUnchanged) {
    const TempFolder work;
    const std::vector<std::string> sent = {"my key.txt", "", R"(C:\my keys\)", R"(say "hi")", R"(a\"b)",
                                           "Größe 2",    "ключ", "-f"};
    std::vector<std::string> arguments = Role("echo", {work.PathOf("received")});
    arguments.insert(arguments.end(), sent.begin(), sent.end());

    const ProcessResult result = RunProcess(arguments, "", kHangGuard);
    ASSERT_TRUE(result.Succeeded()) << result.error;
    std::string expected;
    for (const std::string& argument : sent) expected += argument + '\0';
    EXPECT_EQ(ReadWholeFile(work.PathOf("received")), expected);
}

TEST(RunProcessWindows, ExitCodesAsOnOtherSystems) {
    const struct {
        std::vector<std::string> arguments;
        int exitCode;
        std::string errorAfterCommand;  // "" when it succeeded
    } cases[] = {
        {Role("exit", {"0"}), 0, ""},
        {Role("exit", {"3"}), 3, "exited with status 3"},
        {Role("exit", {"0xC0000005"}), -1, "ended with exception 0xC0000005"},  // what a crash ends with
        {{"cmd", "/c", "exit", "7"}, 7, "exited with status 7"},                // found on the system's path
    };
    for (const auto& c : cases) {
        const std::string command = CommandLineText(c.arguments);
        SCOPED_TRACE(command);
        const ProcessResult result = RunProcess(c.arguments, "", kHangGuard);
        EXPECT_TRUE(result.started);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.error, c.errorAfterCommand.empty() ? "" : command + ": " + c.errorAfterCommand);
    }
}

TEST(RunProcessWindows, RunsInTheWorkingFolderAndLeavesOursAlone) {
    const TempFolder work;
    const std::filesystem::path folder = std::filesystem::u8path(work.PathOf("Schlüssel Ordner"));
    std::filesystem::create_directory(folder);
    const std::filesystem::path before = std::filesystem::current_path();

    const ProcessResult result = RunProcess(Role("folder", {work.PathOf("folder.txt")}), folder.u8string(), kHangGuard);
    ASSERT_TRUE(result.Succeeded()) << result.error;
    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::u8path(ReadWholeFile(work.PathOf("folder.txt"))), folder));
    EXPECT_EQ(std::filesystem::current_path(), before);
}

TEST(RunProcessWindows, CommandsThatCannotStartSayWhy) {
    const TempFolder work;
    const ProcessResult missing = RunProcess({"sl-no-such-tool", "key.txt"}, "", kHangGuard);
    EXPECT_FALSE(missing.started);
    EXPECT_EQ(missing.error, "sl-no-such-tool key.txt: not found");

    const std::string noFolder = work.PathOf("no-such-folder");
    const ProcessResult lost = RunProcess(Role("exit", {"0"}), noFolder, kHangGuard);
    EXPECT_FALSE(lost.started);
    const std::string expected = CommandLineText(Role("exit", {"0"})) + ": cannot enter folder " + noFolder + ": ";
    EXPECT_EQ(lost.error.substr(0, expected.size()), expected);
    EXPECT_GT(lost.error.size(), expected.size()) << "no reason given";
}

// The command's input is empty, so a tool that asks a question cannot hang the run; its
// output and errors go where ours go, or nowhere when we have none (a windowed program).
TEST(RunProcessWindows, InputIsEmptyAndOutputGoesWhereOursGoes) {
    const ProcessResult reader = RunProcess(Role("read-input"), "", kHangGuard);
    EXPECT_TRUE(reader.Succeeded()) << reader.error;

    const TempFolder work;
    const HANDLE ourOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE ourErrors = ::GetStdHandle(STD_ERROR_HANDLE);
    const auto open = [](const std::string& path) {
        return ::CreateFileW(WideFromUtf8(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    const HANDLE output = open(work.PathOf("out.txt"));
    const HANDLE errors = open(work.PathOf("err.txt"));
    ::SetStdHandle(STD_OUTPUT_HANDLE, output);
    ::SetStdHandle(STD_ERROR_HANDLE, errors);
    const ProcessResult printer = RunProcess(Role("print", {"Größe"}), "", kHangGuard);
    ::SetStdHandle(STD_OUTPUT_HANDLE, nullptr);
    ::SetStdHandle(STD_ERROR_HANDLE, nullptr);
    const ProcessResult printerWithNowhereToPrint = RunProcess(Role("print", {"x"}), "", kHangGuard);
    ::SetStdHandle(STD_OUTPUT_HANDLE, ourOutput);
    ::SetStdHandle(STD_ERROR_HANDLE, ourErrors);
    ::CloseHandle(output);
    ::CloseHandle(errors);

    EXPECT_TRUE(printer.Succeeded()) << printer.error;
    EXPECT_EQ(ReadWholeFile(work.PathOf("out.txt")), "out:Größe");
    EXPECT_EQ(ReadWholeFile(work.PathOf("err.txt")), "err:Größe");
    EXPECT_TRUE(printerWithNowhereToPrint.Succeeded()) << printerWithNowhereToPrint.error;
}

// True when the process has ended or is gone; waits a while (hang guard only).
bool EndsSoon(DWORD processId) {
    const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, processId);
    if (!process) return true;
    const bool ended = ::WaitForSingleObject(process, 10000) == WAIT_OBJECT_0;
    ::CloseHandle(process);
    return ended;
}

TEST(RunProcessWindows, TimeLimitEndsACommandThatHangs) {
    const std::vector<std::string> arguments = Role("wait");
    const ProcessResult result = RunProcess(arguments, "", std::chrono::seconds(1));
    EXPECT_TRUE(result.started);
    EXPECT_EQ(result.exitCode, -1);
    EXPECT_EQ(result.error, CommandLineText(arguments) + ": did not finish within 1 s");
}

// Ended by the time limit or by `stop` alike: the job goes with everything in it. Stopped
// here once the helper runs, so that a slow start cannot make the test miss it.
TEST(RunProcessWindows, KillingTheCommandKillsWhatItStarted) {
    const TempFolder work;
    const std::string idsFile = work.PathOf("ids.txt");
    std::atomic<bool> stop{false};
    std::thread stopOnceTheHelperRuns([&] {
        const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
        while (ReadWholeFile(idsFile).find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        stop = true;
    });
    const std::vector<std::string> arguments = Role("start-helper", {idsFile});
    const ProcessResult result = RunProcess(arguments, "", 2 * kHangGuard, &stop);
    stopOnceTheHelperRuns.join();
    EXPECT_TRUE(result.started);
    EXPECT_EQ(result.exitCode, -1);
    EXPECT_EQ(result.error, CommandLineText(arguments) + ": stopped");

    unsigned long command = 0;
    unsigned long helper = 0;
    ASSERT_EQ(std::sscanf(ReadWholeFile(idsFile).c_str(), "%lu %lu", &command, &helper), 2)
        << "the command did not start its helper";
    const HANDLE commandProcess = ::OpenProcess(SYNCHRONIZE, FALSE, command);
    if (commandProcess) {
        EXPECT_EQ(::WaitForSingleObject(commandProcess, 0), WAIT_OBJECT_0) << "the command still runs";
        ::CloseHandle(commandProcess);
    }
    EXPECT_TRUE(EndsSoon(helper)) << "a process the command started still runs";
}

}  // namespace
