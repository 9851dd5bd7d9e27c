// SIGTERM and Ctrl-C (SIGINT) to the desktop program in the middle of an upgrade, or with
// a message box waiting for a click: the window closes as its close box does. Runs the
// real program against simulated receivers on pseudo-terminals, from a copy in a temp
// folder so that its Config.xml (kept beside the executable) lands there.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "build_paths.h"
#include "records/record_store.h"
#include "sim/simulated_receiver.h"
#include "support/case_name.h"
#include "support/line_event_log.h"
#include "support/temp_folder.h"

// Last: it defines macros such as Status and None.
#include <X11/Xlib.h>

#ifndef SL_GUI_PATH
#error SL_GUI_PATH must name the built software-loader
#endif

extern char** environ;

using namespace VelmarToolSet;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr int kPorts = 8;

std::string DemoPackage() {
    const std::string cli = SL_CLI_PATH;
    return cli.substr(0, cli.rfind('/')) + "/demo.pck";
}

// Starts `program` with `args`, its output into `log`; the process id, or -1.
pid_t Spawn(const std::string& program, const std::vector<std::string>& args, const std::string& log) {
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits for the process to end; false (and the process killed) after `timeout`.
bool WaitForExit(pid_t pid, int& status, std::chrono::milliseconds timeout) {
    const bool ended = sl_test::WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeout);
    if (ended) return true;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return false;
}

// The program under test, copied into `folder`.
std::string CopyOfProgram(const sl_test::TempFolder& folder) {
    const std::string program = folder.PathOf("software-loader");
    fs::copy_file(SL_GUI_PATH, program);
    fs::permissions(program, fs::perms::owner_all, fs::perm_options::add);
    return program;
}

// Windows come and go while the tree is read: their errors are no failures.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

bool HasWindowNamed(Display* display, Window window, const std::string& name) {
    char* windowName = nullptr;
    if (XFetchName(display, window, &windowName) != 0 && windowName != nullptr) {
        const bool match = name == windowName;
        XFree(windowName);
        if (match) return true;
    }
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return false;
    bool found = false;
    for (unsigned int i = 0; i < count && !found; ++i) found = HasWindowNamed(display, children[i], name);
    if (children != nullptr) XFree(children);
    return found;
}

// Waits until a window with this title is on the display; false after `timeout`.
bool WaitForWindow(const std::string& name, std::chrono::milliseconds timeout) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    XSetErrorHandler(IgnoreXError);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool found = false;
    while (!(found = HasWindowNamed(display, DefaultRootWindow(display), name)) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(100ms);
    XCloseDisplay(display);
    return found;
}

struct SignalCase {
    const char* what;
    int signal;
};

class StopSignalClose : public ::testing::TestWithParam<SignalCase> {};

TEST_P(StopSignalClose, StopsEveryPortRecordsItsUnitAsStoppedAndSavesTheSettings) {
    ASSERT_FALSE(sl_test::ReadWholeFile(DemoPackage()).empty()) << "build the demo_package target first";
    ::setenv("NO_AT_BRIDGE", "1", 0);  // no accessibility bus on a test display: GTK would wait for it
    sl_test::TempFolder folder;
    const std::string program = CopyOfProgram(folder);
    const std::string db = folder.PathOf("records.sqlite");
    const std::string config = folder.PathOf("Config.xml");

    // At 9600 baud the 1 MiB demo image takes minutes: every unit is mid-transfer when
    // the signal comes.
    ReceiverOptions paced;
    paced.baudRate = 9600;
    const std::vector<std::unique_ptr<SimulatedReceiver>> receivers = StartSimulatedReceivers(kPorts, paced);
    std::vector<std::string> args{"--baud", "9600", "--records", db};
    std::set<std::string> devices;
    for (const auto& receiver : receivers) {
        args.insert(args.end(), {"--port", receiver->DevicePath()});
        devices.insert(receiver->DevicePath());
    }
    args.push_back(DemoPackage());

    const std::string log = folder.PathOf("output.txt");
    const pid_t pid = Spawn(program, args, log);
    ASSERT_GT(pid, 0);
    // Data bytes behind the header: the program has seen every unit begin.
    const bool running = sl_test::WaitUntil([&] {
        for (const auto& receiver : receivers)
            if (receiver->BytesReceived() < 1000) return false;
        return true;
    }, 60s);
    EXPECT_TRUE(running) << "the units did not start";
    kill(pid, GetParam().signal);

    int status = 0;
    // Closing waits for each line's worker; the bound only guards against a hang.
    ASSERT_TRUE(WaitForExit(pid, status, 30s)) << "still running after the signal\n" << sl_test::ReadWholeFile(log);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "\n"
                                   << sl_test::ReadWholeFile(log);
    EXPECT_EQ(WEXITSTATUS(status), 0) << sl_test::ReadWholeFile(log);

    const std::vector<records::UnitRecord> units =
        records::RecordStore(db, records::RecordStore::Access::ReadOnly).Query({});
    EXPECT_EQ(units.size(), static_cast<size_t>(kPorts));
    std::set<std::string> recordedDevices;
    for (const records::UnitRecord& unit : units) {
        EXPECT_EQ(unit.result, records::UnitResult::Stopped) << unit.portDevice << ": " << unit.statusText;
        EXPECT_EQ(unit.imageName, "demo.pck") << unit.portDevice;
        recordedDevices.insert(unit.portDevice);
    }
    EXPECT_EQ(recordedDevices, devices);

    const std::string settings = sl_test::ReadWholeFile(config);
    EXPECT_NE(settings.find("<count>8</count>"), std::string::npos) << "Config.xml:\n" << settings;
    EXPECT_NE(settings.find("<BaudRateIndex>5</BaudRateIndex>"), std::string::npos) << "9600 baud\n" << settings;
}

// Nobody is there to click OK (a service manager stopping the program): the box ends and
// the window closes all the same.
TEST(StopSignalCloseWithABox, EndsTheOpenBoxAndCloses) {
    ASSERT_FALSE(sl_test::ReadWholeFile(DemoPackage()).empty()) << "build the demo_package target first";
    ::setenv("NO_AT_BRIDGE", "1", 0);
    sl_test::TempFolder folder;
    const std::string program = CopyOfProgram(folder);
    const std::string db = folder.PathOf("records.sqlite");
    const std::vector<std::unique_ptr<SimulatedReceiver>> receivers = StartSimulatedReceivers(2, ReceiverOptions{});
    std::vector<std::string> args{"--records", db};
    for (const auto& receiver : receivers) args.insert(args.end(), {"--port", receiver->DevicePath()});
    args.push_back(DemoPackage());

    const std::string log = folder.PathOf("output.txt");
    const pid_t pid = Spawn(program, args, log);
    ASSERT_GT(pid, 0);
    // Both ports finish: "All Upgrade Task finished" waits for its OK.
    EXPECT_TRUE(WaitForWindow("Upgrade Event", 60s)) << "no box";
    kill(pid, SIGTERM);

    int status = 0;
    ASSERT_TRUE(WaitForExit(pid, status, 30s)) << "still running after the signal\n" << sl_test::ReadWholeFile(log);
    ASSERT_TRUE(WIFEXITED(status)) << sl_test::ReadWholeFile(log);
    EXPECT_EQ(WEXITSTATUS(status), 0) << sl_test::ReadWholeFile(log);
    const std::vector<records::UnitRecord> units =
        records::RecordStore(db, records::RecordStore::Access::ReadOnly).Query({});
    EXPECT_EQ(units.size(), 2u);
    for (const records::UnitRecord& unit : units) EXPECT_EQ(unit.result, records::UnitResult::Ok) << unit.portDevice;
    EXPECT_NE(sl_test::ReadWholeFile(folder.PathOf("Config.xml")).find("<count>2</count>"), std::string::npos);
}

const SignalCase kSignals[] = {
    {"SIGTERM", SIGTERM},
    {"SIGINT", SIGINT},
};

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalClose, ::testing::ValuesIn(kSignals), sl_test::CaseNameFromWhat());

}  // namespace
