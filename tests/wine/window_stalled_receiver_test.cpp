// The Windows window, software-loader.exe, under Wine on an X display, upgrading a receiver
// that asks for a block larger than the pseudo-terminal's buffer and then stops reading:
// closing the window must end the line (and the program) within about a second, as the
// command-line tool's stops do. The environment names the program (SL_WINDOWS_WINDOW), the
// prefix (WINEPREFIX, its wineserver running) and the display.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "sim/simulated_receiver.h"
#include "support/package_builder.h"
#include "support/temp_folder.h"
#include "support/test_upgrade_image.h"
#include "support/wine_cli.h"

using namespace VelmarToolSet;
using Clock = std::chrono::steady_clock;

namespace {

// The close ends the line within about a second. An idle window takes about 2 s more to
// go under Xvfb: Wine's X driver waits that long for a window manager to withdraw the
// window ("wait_for_withdrawn_state ... timed out"), and Xvfb has none. The rest is room
// for a loaded 2-core machine and for taskkill's own start.
constexpr auto kEndsWithin = std::chrono::seconds(5);
constexpr long long kHeaderBytes = 78;

std::string Setting(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

TEST(WindowsWindowStalledReceiver, ClosingTheWindowEndsTheStalledWriteAtOnce) {
    const std::string window = Setting("SL_WINDOWS_WINDOW");
    if (window.empty() || Setting("WINEPREFIX").empty() || Setting("DISPLAY").empty())
        GTEST_SKIP() << "the Windows window is not tested here: set SL_WINDOWS_WINDOW (software-loader.exe), "
                        "WINEPREFIX (its wineserver running) and DISPLAY";
    sl_test::TempFolder folder;
    const std::string app =
        folder.Write("app.pck", sl_test::MakePackage(2, sl_test::PatternPayload(200000)));
    ReceiverOptions hung;
    hung.blockSize = 65535;
    hung.stallAfterFirstRequest = true;
    SimulatedReceiver receiver(hung);
    receiver.Start();
    const sl_test::ComPortLink port(receiver.DevicePath());
    ASSERT_NE(port.Name(), "") << "no free COM port number in the prefix";

    // A copy under a name of its own: taskkill finds windows by image name, and another
    // window test may run at the same time. Its Config.xml (beside it) starts afresh, with
    // every port ticked.
    const std::string copy = folder.PathOf("stalled-line-window.exe");
    std::filesystem::copy_file(window, copy);
    sl_test::CliProcess program(
        sl_test::WindowsProgramCall(copy, {"--port", port.Name(), "--no-records", sl_test::WindowsPath(app)}));
    ASSERT_TRUE(program.Started());
    // The package starts at once on the port: the receiver takes the header, asks for its
    // first block and reads no more, so the reply's write waits for room.
    const auto giveUp = Clock::now() + std::chrono::seconds(60);
    while (receiver.BytesReceived() < kHeaderBytes && Clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_GE(receiver.BytesReceived(), kHeaderBytes) << "the upgrade never started on " << port.Name();
    std::this_thread::sleep_for(std::chrono::seconds(2));

    // Closed as an operator closes it: the window is asked to, not killed.
    const auto requested = Clock::now();
    const std::string image = std::filesystem::path(copy).filename().string();
    const sl_test::CliResult ask =
        sl_test::RunProgram(sl_test::WindowsProgramCall("taskkill", {"/im", image}), std::chrono::seconds(60));
    const auto asked = Clock::now();
    EXPECT_EQ(ask.exitCode, 0) << ask.out << ask.err;
    const sl_test::CliResult& run = program.FinishWithin(std::chrono::seconds(120));
    const auto took = Clock::now() - requested;
    const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    std::printf("[ measured ] Windows window closed: it ended %.0f ms after taskkill started, %.0f ms after it "
                "returned\n",
                ms(took), ms(Clock::now() - asked));
    EXPECT_EQ(run.exitCode, 0) << "the window did not close on request\n" << run.out << run.err;
    EXPECT_LT(took, kEndsWithin);
    EXPECT_LT(receiver.BytesReceived(), 1000) << "the receiver read no block";
}

}  // namespace
