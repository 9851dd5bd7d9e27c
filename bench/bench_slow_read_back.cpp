// A short read-back at slow rates: the real read-back worker (upgrade line, PCCOM)
// against the simulated sender on a pseudo-terminal, on a clean line and with a sender
// whose clock is 2 % slow. Prints the time it took against the wire time of the bytes
// exchanged, and how many data requests went out (more than the blocks: a block was
// asked for again). Prints figures only.
//
//   bench_slow_read_back [data bytes at 300 baud, default 300]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "protocol/frame.h"
#include "protocol/line_manager.h"
#include "protocol/pccom_line_manager.h"
#include "protocol/read_back_job.h"
#include "protocol/upgrade_line.h"
#include "serial/wire_time.h"
#include "sim/simulated_sender.h"
#include "support/start_benchmark.h"
#include "support/time_limit.h"

using namespace VelmarToolSet;
using Clock = std::chrono::steady_clock;

namespace {

// The loading side's texts before the first data request.
constexpr size_t kTextsBeforeTheData = 82;

struct Figures {
    double seconds = 0;
    long long dataRequests = 0;
    std::string status;
    bool ended = false;
};

// The bytes a read-back of `length` bytes puts on the wire up to the last block.
size_t ExchangedBytes(size_t length) {
    const size_t blocks = (length + 2047) / 2048;
    return FrameSize(1) + FrameSize(kHeaderPayloadSize) + kTextsBeforeTheData + blocks * FrameSize(6) + length +
           4 * blocks;
}

Figures ReadBack(int baudRate, double slowClockPercent, size_t length, std::chrono::seconds limit) {
    SenderOptions options;
    options.programData = MakeDemoProgramData(length);
    options.baudRate = baudRate;
    options.slowClockPercent = slowClockPercent;
    SimulatedSender sender(options);
    sender.Start();
    InstallLineManager(std::make_shared<PCCOMLineManager>(std::vector<std::string>{sender.DevicePath()}));

    auto job = std::make_shared<ReadBackJob>();
    std::mutex mutex;
    Figures figures;
    job->onStatus = [&](int, const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex);
        figures.status = text;
    };
    const std::shared_ptr<UpgradeLine> line = TheLineManager().Line(0);
    line->SetBaudRate(baudRate);
    const auto start = Clock::now();
    line->StartRead({}, job);
    figures.ended = job->WaitFinished(std::chrono::duration_cast<std::chrono::milliseconds>(limit));
    figures.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!figures.ended) job->RequestCancel();
    line->JoinWorker();
    sender.Stop();
    for (const SenderFrame& frame : sender.Frames()) figures.dataRequests += frame.type == MsgDataRequest;
    InstallLineManager(std::make_shared<PCCOMLineManager>(std::vector<std::string>{}));
    std::lock_guard<std::mutex> lock(mutex);
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    bench::StartBenchmark();
    const size_t at300 = argc > 1 ? static_cast<size_t>(std::max(1, std::atoi(argv[1]))) : 300;
    std::printf("read-back of a short image at slow rates (simulated sender on a pseudo-terminal)\n");
    std::printf("%-6s %-7s %7s %8s %8s %9s  %s\n", "baud", "sender", "bytes", "wire s", "took s", "requests",
                "status");
    for (int baudRate : {300, 110}) {
        // The same wire time of data at either rate.
        const size_t length = std::max<size_t>(1, at300 * static_cast<size_t>(baudRate) / 300);
        const double wire = std::chrono::duration<double>(WireTime(ExchangedBytes(length), baudRate)).count();
        for (double slow : {0.0, 2.0}) {
            const std::chrono::seconds limit = bench::TimeLimit(std::chrono::duration<double>(wire));
            const Figures f = ReadBack(baudRate, slow, length, limit);
            const std::string sender = slow == 0 ? "clean" : "2% slow";
            if (!f.ended) {
                bench::PrintDidNotFinish(std::to_string(baudRate) + " baud, " + sender, limit);
                continue;
            }
            std::printf("%-6d %-7s %7zu %8.1f %8.1f %9lld  %s\n", baudRate, sender.c_str(), length, wire, f.seconds,
                        f.dataRequests, f.status.c_str());
        }
    }
    return 0;
}
