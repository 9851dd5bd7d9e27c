// How soon a line ends after a stop or close while its reply waits for a receiver that
// stopped reading: the real engine (upgrade line, protocol worker, PCCOM) against a
// simulated receiver that asks for a 65535-byte block, more than a pseudo-terminal holds,
// and never reads again. Prints figures only.
//
//   bench_stop_stalled [repetitions per case, default 5]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "protocol/event_codes.h"
#include "protocol/line_manager.h"
#include "protocol/upgrade_line.h"
#include "sim/sample_image.h"
#include "sim/simulated_line_manager.h"
#include "support/start_benchmark.h"
#include "support/time_limit.h"
#include "upgrade_data/upgrade_buf.h"

using namespace VelmarToolSet;
using Clock = std::chrono::steady_clock;

namespace {

// How long the reply is left waiting before the request: long enough for the receiver's
// block request to arrive and the reply to fill the buffer at either rate.
constexpr auto kStalledFor = std::chrono::seconds(1);

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

constexpr double kNeverStalled = -1;
constexpr double kNeverEnded = -2;

// One run: the time from the stop (or close) request until the line is idle;
// kNeverStalled when the line never got as far as the stalled reply, kNeverEnded when it
// was not idle within `limit`.
double StopToEnd(int baudRate, bool close, std::chrono::seconds limit) {
    ReceiverOptions hung;
    hung.baudRate = baudRate;
    hung.blockSize = 65535;
    hung.stallAfterFirstRequest = true;
    hung.headerRequestIntervalMs = 20;
    auto receivers = InstallSimulatedLineManager(1, hung);

    auto image = std::make_shared<UpgradeBuf_ID>();
    image->Data = MakeSampleImage(200000);
    std::atomic<bool> headerSent{false};
    const std::shared_ptr<UpgradeLine> line = TheLineManager().Line(0);
    line->SetBaudRate(baudRate);
    line->StartSingle([&headerSent](int, int code, int) { headerSent = headerSent || code == EvHeaderSent; }, image);

    const bench::Deadline headerDeadline(limit);
    while (!headerSent && !headerDeadline.Passed()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    double result = kNeverStalled;
    if (headerSent) {
        std::this_thread::sleep_for(kStalledFor);
        const auto requested = Clock::now();
        if (close)
            line->Close();
        else
            line->Stop();
        const bench::Deadline endDeadline(limit);
        while (!line->IsIdle() && !endDeadline.Passed()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        result = line->IsIdle() ? Milliseconds(Clock::now() - requested) : kNeverEnded;
    }
    line->Close();
    line->JoinWorker();
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    bench::StartBenchmark();
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    // A stop ideally takes moments: the limit only catches a hang.
    const std::chrono::seconds limit = bench::TimeLimit(std::chrono::seconds(0));
    std::printf("stop or close of a line whose reply waits for a receiver that stopped reading\n");
    std::printf("%-8s %-6s %10s %10s %10s\n", "baud", "via", "min ms", "median ms", "max ms");
    for (int baudRate : {9600, 115200}) {
        for (bool close : {false, true}) {
            std::vector<double> times;
            int unended = 0;
            for (int i = 0; i < repetitions; ++i) {
                const double ms = StopToEnd(baudRate, close, limit);
                if (ms >= 0) times.push_back(ms);
                if (ms == kNeverEnded) ++unended;
            }
            if (unended > 0)
                bench::PrintDidNotFinish(std::to_string(baudRate) + (close ? " Close:" : " Stop:") + " " +
                                             std::to_string(unended) + " of " + std::to_string(repetitions) + " runs",
                                         limit);
            if (times.empty()) {
                std::printf("%-8d %-6s   no run reached the stalled reply\n", baudRate, close ? "Close" : "Stop");
                continue;
            }
            std::sort(times.begin(), times.end());
            std::printf("%-8d %-6s %10.0f %10.0f %10.0f\n", baudRate, close ? "Close" : "Stop", times.front(),
                        times[times.size() / 2], times.back());
        }
    }
    return 0;
}
