// Scale of the window: the main window, built as start-up builds it, upgrading many
// simulated receivers paced at 115200 baud. Prints the delay from a worker's event to
// the window having handled it (p50, p99, max) from the first event on until the last
// port's result (the lines' last events as the window closes are counted apart), the
// port grid's redraws per second (its
// paint events) and the GUI thread's processor use, for each number of ports, so that
// a redraw rate growing with the ports shows. The receivers run in a child process.
// Prints figures only.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/bench_scale_gui [image KiB, default 160] [ports ...]
//   (ports default: 32 256)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/grid.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/timer.h>

#include "app/app.h"
#include "settings/ravenflash_config.h"
#include "app/startup.h"
#include "gui/upgrade_event.h"
#include "bench_scale_farm.h"
#include "gui/dialog_hooks.h"
#include "gui/upgrader_frame.h"
#include "protocol/event_codes.h"
#include "protocol/line_manager.h"
#include "protocol/pccom_line_manager.h"
#include "support/start_benchmark.h"
#include "support/time_limit.h"

using namespace VelmarToolSet;
using namespace scale_bench;
namespace fs = std::filesystem;

namespace {

struct WindowFigures {
    std::chrono::seconds limit{};
    int ports = 0;
    int results = 0;
    double seconds = 0;                // start to the last port's result
    // Post to handled, ms, of every line event from the first one on until the last
    // port's result; those posted once the window was up and running; and those posted
    // after the last result (the lines stopping as the window closes), counted apart.
    std::vector<double> latencyMs;
    std::vector<double> runningMs;
    std::vector<double> closingMs;
    double firstPostedAt = 0;          // s from start: the first line event posted
    double firstHandledAt = 0;         // and the first one the window handled
    int postedBeforeFirstHandled = 0;  // the start-up burst that waited for the window
    PortTimes times{0};
    long long gridPaints = 0;          // the grid window's paint events until the last result
    double guiThreadCpu = 0;
};

WindowFigures RunWindow(ReceiverFarm& farm, int ports, const std::string& image, size_t payloadBytes,
                        const fs::path& dir, FarmRun& run) {
    WindowFigures figures;
    figures.ports = ports;
    figures.times = PortTimes(ports);
    const std::vector<std::string> devices = farm.Start(ports);
    if (static_cast<int>(devices.size()) != ports) {
        std::fprintf(stderr, "only %zu of %d receivers started\n", devices.size(), ports);
        run = farm.Finish();
        return figures;
    }
    InstallLineManager(std::make_shared<PCCOMLineManager>(devices));
    // Every port ticked, as on a first start: no saved selection, and a settings file
    // of its own (the last run saved its selection in its file).
    TheConfig.OperationSelectedCOM.clear();
    const std::string configPath = (dir / ("Config-" + std::to_string(ports) + ".xml")).string();

    bool done = false;
    const auto start = Clock::now();
    Clock::time_point running = Clock::time_point::max();
    Clock::time_point closing = Clock::time_point::max();
    SetUpgradeEventProbe([&](const wxUpgradeEvent& event, Clock::duration waited) {
        const double ms = std::chrono::duration<double, std::milli>(waited).count();
        if (event.PostedAt >= closing) {
            figures.closingMs.push_back(ms);
            return;
        }
        auto since = [&](Clock::time_point t) { return std::chrono::duration<double>(t - start).count(); };
        if (figures.latencyMs.empty()) figures.firstHandledAt = since(Clock::now());
        if (figures.firstPostedAt == 0 || since(event.PostedAt) < figures.firstPostedAt)
            figures.firstPostedAt = since(event.PostedAt);
        if (since(event.PostedAt) < figures.firstHandledAt) ++figures.postedBeforeFirstHandled;
        figures.latencyMs.push_back(ms);
        if (event.PostedAt >= running) figures.runningMs.push_back(ms);
        if (figures.times.Note(event.LineIndex, event.Code, std::chrono::duration<double>(Clock::now() - start).count()))
            ++figures.results;
    });
    // As start-up does with one file on the command line: adds it and starts every port.
    UpgraderFrame* frame = StartApplication(configPath, {"bench_scale_gui", image});
    frame->Show(true);
    frame->PortGrid()->GetGridWindow()->Bind(wxEVT_PAINT, [&](wxPaintEvent& event) {
        if (!done) ++figures.gridPaints;
        event.Skip();
    });

    const double cpuBefore = CpuSeconds(RUSAGE_THREAD);
    figures.limit = bench::TimeLimit(std::chrono::duration<double>(double(payloadBytes) / kWireBytesPerSecond));
    const bench::Deadline deadline(figures.limit);
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (!done && (figures.results == ports || deadline.Passed())) {
            done = true;
            figures.seconds = std::chrono::duration<double>(Clock::now() - start).count();
            figures.guiThreadCpu = CpuSeconds(RUSAGE_THREAD) - cpuBefore;
            closing = Clock::now();
            frame->Close(true);  // stops the lines; the window goes at the next idle time
        } else if (done && TheMainFrame == nullptr) {
            wxTheApp->ExitMainLoop();
        }
    });
    timer.Start(50);
    // Events posted while the window was being built wait for it: counted apart.
    running = Clock::now();
    wxTheApp->MainLoop();
    timer.Stop();
    SetUpgradeEventProbe({});
    run = farm.Finish();
    return figures;
}

void Print(const WindowFigures& f, const FarmRun& run, size_t payloadBytes) {
    if (f.results < f.ports)
        bench::PrintDidNotFinish("\n" + std::to_string(f.ports) + " ports: " + std::to_string(f.results) +
                                     " results; the upgrade",
                                 f.limit);
    std::printf("\n%d ports: %d results in %.2f s, %zu line events handled\n", f.ports, f.results, f.seconds,
                f.latencyMs.size());
    std::printf("  event post to handled, from the first event on, ms: p50 %.2f  p99 %.2f  max %.2f\n",
                Percentile(f.latencyMs, 0.5), Percentile(f.latencyMs, 0.99), Percentile(f.latencyMs, 1));
    std::printf("    posted once the window ran (%zu): p50 %.2f  p99 %.2f  max %.2f\n", f.runningMs.size(),
                Percentile(f.runningMs, 0.5), Percentile(f.runningMs, 0.99), Percentile(f.runningMs, 1));
    std::printf("    start-up: first event posted at %.3f s, the window handled its first at %.3f s (%d posted before)\n",
                f.firstPostedAt, f.firstHandledAt, f.postedBeforeFirstHandled);
    std::printf("    posted as the window closed after the last result (%zu, not counted above): max %.2f\n",
                f.closingMs.size(), Percentile(f.closingMs, 1));
    std::printf("  port grid redraws: %lld = %.1f per second\n", f.gridPaints,
                f.seconds > 0 ? double(f.gridPaints) / f.seconds : 0.0);
    std::printf("  GUI thread processor use: %.2f s = %.2f cores\n", f.guiThreadCpu,
                f.seconds > 0 ? f.guiThreadCpu / f.seconds : 0.0);
    PrintEfficiencies(PortEfficiencies(f.times, run, payloadBytes, PacedReceiverOptions().blockSize), 0.98);
}

}  // namespace

int main(int argc, char** argv) {
    const size_t imageKiB = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 160;
    std::vector<int> portCounts;
    for (int i = 2; i < argc; ++i) portCounts.push_back(std::atoi(argv[i]));
    if (portCounts.empty()) portCounts = {32, 256};
    const size_t payloadBytes = imageKiB << 10;

    RaiseDescriptorLimit();
    ReceiverFarm farm(PacedReceiverOptions());  // before any thread
    bench::StartBenchmark();
    if (!farm.Running()) {
        std::fprintf(stderr, "cannot start the receivers' process\n");
        return 1;
    }

    ::setenv("NO_AT_BRIDGE", "1", 0);  // no accessibility bus on a virtual display
    wxApp::SetInstance(new RavenflasherApp({"bench_scale_gui"}));
    int wxArgc = 1;
    char name[] = "bench_scale_gui";
    char* wxArgv[] = {name, nullptr};
    if (!wxEntryStart(wxArgc, wxArgv)) {
        std::fprintf(stderr, "cannot start wxWidgets (run under xvfb-run)\n");
        return 1;
    }
    delete wxLog::SetActiveTarget(new wxLogStderr);
    SetMessageBoxHook([](const wxString&, const wxString&) {});  // "All Upgrade Task finished"

    const fs::path dir = fs::temp_directory_path() / ("bench-scale-gui-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string image = WriteImage(dir.string(), payloadBytes);
    int screenWidth = 0, screenHeight = 0;
    wxDisplaySize(&screenWidth, &screenHeight);
    std::printf("The main window upgrading simulated receivers paced at 115200 baud, one %zu KiB image each\n"
                "(ideal %.1f s of payload); receivers at nice %d; screen %dx%d; descriptor limit %ld\n",
                imageKiB, double(payloadBytes) / kWireBytesPerSecond, ReceiversNice(), screenWidth, screenHeight,
                DescriptorLimit());
    std::fflush(stdout);
    for (int ports : portCounts) {
        FarmRun run;
        const WindowFigures figures = RunWindow(farm, ports, image, payloadBytes, dir, run);
        Print(figures, run, payloadBytes);
        std::fflush(stdout);
    }
    fs::remove_all(dir);
    wxEntryCleanup();
    return 0;
}
