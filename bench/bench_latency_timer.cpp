// What an adapter's latency timer costs an upgrade, end to end: the real engine (upgrade
// line, protocol worker, PCCOM) upgrades a simulated receiver paced at 115200 baud behind
// a modelled FTDI adapter (sim/adapter_latency_timer.h), whose latency_timer sits in a
// made-up sysfs tree. Once with a 16 ms timer the program may not change (a folder where
// the file should be: nobody, root included, can write it), once with a file of 16 that
// the program sets to 1 ms as it opens the port. Prints figures only; a run still going at
// its time limit prints "did not finish in N s".
//
//   bench_latency_timer [image KiB, default 256]
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include "protocol/event_codes.h"
#include "protocol/line_manager.h"
#include "protocol/pccom_line_manager.h"
#include "protocol/upgrade_line.h"
#include "serial/baud_rates.h"
#include "serial/latency_timer.h"
#include "serial/wire_time.h"
#include "sim/sample_image.h"
#include "sim/simulated_receiver.h"
#include "support/start_benchmark.h"
#include "support/time_limit.h"
#include "upgrade_data/upgrade_buf.h"

using namespace VelmarToolSet;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr int kBaudRate = kDefaultBaudRate;

struct Figures {
    bool finished = false;
    bool complete = false;
    double seconds = 0;          // from the header sent to the receiver's "Upgrade OK!"
    long long wireBytes = 0;     // both directions
    std::string warning;         // what the port said as it opened
    std::string timerWhileOpen;  // the latency_timer file during the upgrade
    std::string timerAfter;      // and after the port closed
    std::chrono::seconds limit{};
};

std::string FileText(const fs::path& file) {
    std::error_code error;
    if (fs::is_directory(file, error)) return "(a folder)";
    const std::optional<int> timer = ReadLatencyTimer(file.string());
    return timer ? std::to_string(*timer) + " ms" : "(none)";
}

// One upgrade of `payloadBytes` through an adapter whose latency_timer the program may
// (`writable`) or may not change.
Figures RunUpgrade(size_t payloadBytes, bool writable) {
    Figures figures;
    const fs::path root = fs::temp_directory_path() / ("bench-latency-" + std::to_string(getpid()));
    fs::remove_all(root);
    const fs::path timerFile = root / "sys/bus/usb-serial/devices/ttyUSB0/latency_timer";
    fs::create_directories(timerFile.parent_path());
    if (writable)
        std::ofstream(timerFile) << "16\n";
    else
        fs::create_directory(timerFile);

    ReceiverOptions options;
    options.baudRate = kBaudRate;
    options.headerRequestIntervalMs = 20;
    options.latencyTimerFile = timerFile.string();
    SimulatedReceiver receiver(options);
    fs::create_directories(root / "dev");
    fs::create_symlink(receiver.DevicePath(), root / "dev/ttyUSB0");
    receiver.Start();
    auto manager = std::make_shared<PCCOMLineManager>(std::vector<std::string>{(root / "dev/ttyUSB0").string()},
                                                      root.string());
    InstallLineManager(manager);

    auto buffer = std::make_shared<UpgradeBuf_ID>();
    buffer->Data = MakeSampleImage(payloadBytes);
    buffer->Id = 1;
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false;
    Clock::time_point headerAt{}, endAt{};
    auto callback = [&](int, int code, int) {
        std::lock_guard<std::mutex> lock(mutex);
        if (code == EvHeaderSent) headerAt = Clock::now();
        if (code != EvUpgradeOk && code != EvUpgradeFailure) return;
        endAt = Clock::now();
        ended = true;
        changed.notify_all();
    };
    const std::chrono::seconds limit =
        bench::TimeLimit(std::chrono::duration<double>(WireTime(payloadBytes, kBaudRate)));
    const std::shared_ptr<UpgradeLine> line = manager->Line(0);
    line->StartSingle(callback, buffer);
    {
        std::unique_lock<std::mutex> lock(mutex);
        figures.finished = changed.wait_for(lock, limit, [&] { return ended; });
        figures.seconds = std::chrono::duration<double>(endAt - headerAt).count();
    }
    figures.timerWhileOpen = FileText(timerFile);
    figures.warning = line->PortWarning();
    const auto got = receiver.Received();
    figures.complete = figures.finished && got.size() == 1 && got[0].reportedOk && got[0].data.size() == payloadBytes;
    figures.wireBytes = receiver.BytesSent() + receiver.BytesReceived();
    line->Close();
    line->JoinWorker();
    figures.timerAfter = FileText(timerFile);
    receiver.Stop();
    InstallLineManager(std::make_shared<PCCOMLineManager>(std::vector<PortIdentity>{}));
    fs::remove_all(root);
    figures.limit = limit;
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    bench::StartBenchmark();
    const size_t kib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
    const size_t payloadBytes = kib << 10;
    std::printf("Upgrade of a %zu KiB image at %d baud through a modelled FTDI adapter (block 2048)\n", kib, kBaudRate);
    std::printf("  payload efficiency: wire time of the payload / time from header to result;\n"
                "  wire efficiency: wire time of every byte both ways / the same time\n");
    for (const bool writable : {false, true}) {
        const char* label = writable ? "timer 16 ms, the program sets 1 ms" : "timer 16 ms, the program may not change it";
        const Figures f = RunUpgrade(payloadBytes, writable);
        if (!f.finished) {
            bench::PrintDidNotFinish(std::string("  ") + label + ":", f.limit);
            continue;
        }
        const double payloadWire = std::chrono::duration<double>(WireTime(payloadBytes, kBaudRate)).count();
        const double allWire =
            std::chrono::duration<double>(WireTime(static_cast<size_t>(f.wireBytes), kBaudRate)).count();
        std::printf("  %-44s %s %6.2f s  payload efficiency %5.1f %%  wire efficiency %5.1f %%\n", label,
                    f.complete ? "ok  " : "FAIL", f.seconds, 100.0 * payloadWire / f.seconds,
                    100.0 * allWire / f.seconds);
        std::printf("    latency_timer while open: %s, after close: %s\n", f.timerWhileOpen.c_str(),
                    f.timerAfter.c_str());
        if (!f.warning.empty()) std::printf("    the port said: %s\n", f.warning.c_str());
    }
    return 0;
}
