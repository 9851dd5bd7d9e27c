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
#include "upgrade_data/upgrade_buf.h"

using namespace VelmarToolSet;
using Clock = std::chrono::steady_clock;

namespace {

// How long the reply is left waiting before the request: long enough for the receiver's
// block request to arrive and the reply to fill the buffer at either rate.
constexpr auto kStalledFor = std::chrono::seconds(1);

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// One run: the time from the stop (or close) request until the line is idle; negative
// when the line never got as far as the stalled reply.
double StopToEnd(int baudRate, bool close) {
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

    const auto giveUp = Clock::now() + std::chrono::seconds(30);
    while (!headerSent && Clock::now() < giveUp) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    double result = -1;
    if (headerSent) {
        std::this_thread::sleep_for(kStalledFor);
        const auto requested = Clock::now();
        if (close)
            line->Close();
        else
            line->Stop();
        while (!line->IsIdle()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        result = Milliseconds(Clock::now() - requested);
    }
    line->Close();
    line->JoinWorker();
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::printf("stop or close of a line whose reply waits for a receiver that stopped reading\n");
    std::printf("%-8s %-6s %10s %10s %10s\n", "baud", "via", "min ms", "median ms", "max ms");
    for (int baudRate : {9600, 115200}) {
        for (bool close : {false, true}) {
            std::vector<double> times;
            for (int i = 0; i < repetitions; ++i) {
                const double ms = StopToEnd(baudRate, close);
                if (ms >= 0) times.push_back(ms);
            }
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
