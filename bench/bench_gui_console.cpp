// Cost of one console chunk in the printing window while the shown line's log grows to
// several MiB, next to the cost of showing the whole log again (what every chunk would
// cost without the append-only path). Run under xvfb-run; prints figures, asserts nothing.
//
//   xvfb-run -a build/bench/bench_gui_console [total MiB, default 8]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/init.h>

#include "gui/printing_frame.h"
#include "protocol/event_codes.h"
#include "protocol/upgrade_line.h"
#include "protocol/pccom_line_manager.h"
#include "support/start_benchmark.h"
#include "support/time_limit.h"

namespace {

using Clock = std::chrono::steady_clock;

double MicrosecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

void Pump() {
    wxTheApp->Yield(true);
    wxTheApp->ProcessPendingEvents();
}

}  // namespace

int main(int argc, char** argv) {
    bench::StartBenchmark();
    const double totalMiB = argc > 1 ? std::atof(argv[1]) : 8.0;
    wxApp::SetInstance(new wxApp);
    int wxArgc = 1;
    char name[] = "bench_gui_console";
    char* wxArgv[] = {name, nullptr};
    if (!wxEntryStart(wxArgc, wxArgv)) {
        std::fprintf(stderr, "cannot start wxWidgets (run under xvfb-run)\n");
        return 1;
    }

    auto lines = std::make_shared<VelmarToolSet::PCCOMLineManager>(std::vector<std::string>{"/nonexistent/ttyBench"});
    VelmarToolSet::InstallLineManager(lines);
    auto line = lines->Line(0);
    auto info = lines->LineInfo(0);

    auto* frame = new PrintingFrame(nullptr);
    info->Observers.push_back(frame);
    frame->ShowLine(0);
    Pump();

    // A typical boot-loader console line.
    const std::string chunk = "[  12.345678] flash: block 0x001A0000 programmed, crc 0x1234ABCD ok\r\n";
    const size_t total = static_cast<size_t>(totalMiB * 1024 * 1024);
    const size_t reportEvery = total / 8;

    std::printf("chunk %zu bytes; figures averaged over the chunks since the previous row\n", chunk.size());
    std::printf("%10s %14s %18s\n", "log MiB", "us per chunk", "us full redisplay");
    size_t chunksSinceReport = 0;
    double chunkMicros = 0;
    size_t nextReport = reportEvery;
    // Ideally a chunk is appended in well under a millisecond.
    const bench::Deadline deadline(bench::TimeLimit(std::chrono::milliseconds(total / chunk.size())));
    while (info->ConsoleLog.size() < total) {
        if (deadline.Passed()) {
            bench::PrintDidNotFinish("the console log's growth to " + std::to_string(totalMiB) + " MiB", deadline.Limit());
            break;
        }
        const Clock::time_point start = Clock::now();
        line->AppendConsoleText(chunk.data(), chunk.size());
        info->Notify(VelmarToolSet::EvConsoleText, 0);
        Pump();
        chunkMicros += MicrosecondsSince(start);
        ++chunksSinceReport;

        if (info->ConsoleLog.size() >= nextReport) {
            const Clock::time_point full = Clock::now();
            frame->ShowLine(0);  // shows the whole log again
            Pump();
            const double fullMicros = MicrosecondsSince(full);
            std::printf("%10.2f %14.1f %18.0f\n", static_cast<double>(info->ConsoleLog.size()) / (1024.0 * 1024.0),
                        chunkMicros / static_cast<double>(chunksSinceReport), fullMicros);
            std::fflush(stdout);
            chunksSinceReport = 0;
            chunkMicros = 0;
            nextReport += reportEvery;
        }
    }
    const bool same = frame->TextArea()->GetValue().length() == info->ConsoleLog.size();
    std::printf("text area holds the whole log: %s\n", same ? "yes" : "NO");

    info->Observers.clear();
    frame->Destroy();
    Pump();
    wxEntryCleanup();
    return same ? 0 : 1;
}
