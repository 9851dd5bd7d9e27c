// Upgrade throughput: the real engine (upgrade lines, protocol workers, PCCOM) serving
// simulated receivers over pseudo-terminals and over the in-memory line that --simulate
// uses on Windows, and peers over a socat pty pair for scale:
// a raw `cat` copy, ZMODEM (lrzsz sz/rz) and YMODEM (sb/rb). Prints figures only.
//
//   bench_upgrade [full-speed image MiB, default 8] [paced image KiB, default 128]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "protocol/event_codes.h"
#include "protocol/frame.h"
#include "protocol/line_manager.h"
#include "protocol/upgrade_line.h"
#include "serial/baud_rates.h"
#include "serial/wire_time.h"
#include "sim/sample_image.h"
#include "sim/simulated_line_manager.h"
#include "upgrade_data/upgrade_buf.h"

extern char** environ;

using namespace VelmarToolSet;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr double kMiB = 1024.0 * 1024.0;

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct UpgradeFigures {
    bool complete = false;
    double seconds = 0;
    double cpuSeconds = 0;   // the whole process: engine and simulated receivers
    long long wireBytes = 0; // both directions, all receivers
};

// Upgrades `receivers` simulated receivers at once with one image of `payloadBytes`.
UpgradeFigures RunUpgrade(int receivers, size_t payloadBytes, int baudRate, CableKind cable = CableKind::System) {
    ReceiverOptions options;
    options.baudRate = baudRate;
    options.cable = cable;
    // A receiver that asks for its header often: the wait for the first request after
    // the PC is ready is the receiver's cadence, not the link's efficiency.
    options.headerRequestIntervalMs = 20;
    auto sims = InstallSimulatedLineManager(receivers, options);

    auto buffer = std::make_shared<UpgradeBuf_ID>();
    buffer->Data = MakeSampleImage(payloadBytes);
    buffer->Id = 1;

    std::mutex mutex;
    std::condition_variable done;
    int results = 0;
    auto callback = [&](int, int code, int) {
        if (code != EvUpgradeOk && code != EvUpgradeFailure) return;
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++results;
        }
        done.notify_all();
    };

    UpgradeFigures figures;
    const double cpuBefore = CpuSeconds();
    const auto start = Clock::now();
    auto& manager = TheLineManager();
    for (int i = 0; i < manager.Count(); ++i) manager.Line(i)->StartSingle(callback, buffer);
    {
        std::unique_lock<std::mutex> lock(mutex);
        done.wait_for(lock, std::chrono::minutes(30), [&] { return results == receivers; });
    }
    figures.seconds = SecondsSince(start);
    figures.cpuSeconds = CpuSeconds() - cpuBefore;

    figures.complete = true;
    for (auto& sim : sims) {
        auto got = sim->Received();
        figures.complete = figures.complete && got.size() == 1 && got[0].reportedOk &&
                           got[0].data.size() == payloadBytes;
        figures.wireBytes += sim->BytesSent() + sim->BytesReceived();
    }
    for (int i = 0; i < manager.Count(); ++i) {
        manager.Line(i)->Close();
        manager.Line(i)->JoinWorker();
    }
    return figures;
}

// --- peers over a socat pty pair ----------------------------------------------------


// Starts argv with stdin/stdout on the given files (empty: inherit) and stderr silenced.
pid_t Spawn(const std::vector<std::string>& args, const std::string& in, const std::string& out,
            const std::string& workDir = {}, int stderrFd = -1) {
    std::vector<char*> argv;
    std::vector<std::string> copy = args;
    for (auto& arg : copy) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!in.empty()) posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, in.c_str(), O_RDWR | O_NOCTTY, 0);
    if (!out.empty())
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_RDWR | O_NOCTTY | O_CREAT, 0644);
    if (stderrFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stderrFd, STDERR_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits for a child, killing it after `limit`. True when it exited with status 0.
bool WaitFor(pid_t pid, std::chrono::seconds limit) {
    const auto giveUp = Clock::now() + limit;
    for (;;) {
        int status = 0;
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (done < 0) return false;
        if (Clock::now() > giveUp) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// `socat -d -d pty,raw,echo=0 pty,raw,echo=0`: a linked pair of pseudo-terminals.
struct SocatPair {
    pid_t pid = -1;
    std::string a, b;

    bool Start() {
        int fds[2];
        if (pipe(fds) != 0) return false;
        pid = Spawn({"socat", "-d", "-d", "pty,raw,echo=0", "pty,raw,echo=0"}, {}, {}, {}, fds[1]);
        close(fds[1]);
        if (pid < 0) {
            close(fds[0]);
            return false;
        }
        std::string text;
        char c;
        const auto giveUp = Clock::now() + std::chrono::seconds(10);
        while ((a.empty() || b.empty()) && Clock::now() < giveUp && read(fds[0], &c, 1) == 1) {
            text.push_back(c);
            if (c != '\n') continue;
            auto at = text.find("PTY is ");
            if (at != std::string::npos) (a.empty() ? a : b) = text.substr(at + 7, text.size() - at - 8);
            text.clear();
        }
        close(fds[0]);  // socat's later messages go nowhere
        return !a.empty() && !b.empty();
    }
    ~SocatPair() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

struct PeerFigures {
    bool complete = false;
    double seconds = 0;
};

// Runs receiver and sender on the two ends of a fresh pair; the receiver starts first.
PeerFigures RunPeer(const std::vector<std::string>& sender, const std::vector<std::string>& receiver,
                    bool receiverWritesStdout, const fs::path& dir, const fs::path& expectFile, size_t expectBytes) {
    PeerFigures figures;
    SocatPair pair;
    if (!pair.Start()) return figures;
    const std::string output = receiverWritesStdout ? (dir / "out.bin").string() : pair.b;
    const auto start = Clock::now();
    pid_t rx = Spawn(receiver, pair.b, output, dir.string());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the reader is listening
    pid_t tx = Spawn(sender, pair.a, pair.a, dir.string());
    if (rx < 0 || tx < 0) return figures;
    const bool txOk = WaitFor(tx, std::chrono::seconds(600));
    const bool rxOk = WaitFor(rx, std::chrono::seconds(600));
    figures.seconds = SecondsSince(start) - 0.1;
    std::error_code error;
    figures.complete = txOk && rxOk && fs::file_size(expectFile, error) == expectBytes;
    return figures;
}

void PrintPeer(const char* name, const PeerFigures& peer, double ourMiBps, size_t bytes) {
    if (!peer.complete) {
        std::printf("  %-34s did not complete (tool missing or transfer failed)\n", name);
        return;
    }
    const double peerMiBps = double(bytes) / kMiB / peer.seconds;
    std::printf("  %-34s %8.2f MiB/s   ours / theirs = %.2f\n", name, peerMiBps, ourMiBps / peerMiBps);
}

}  // namespace

int main(int argc, char** argv) {
    const size_t fullMiB = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 8;
    const size_t pacedKiB = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 128;
    const size_t fullBytes = fullMiB << 20;

    std::printf("Upgrade of a %zu MiB image at full pseudo-terminal speed (block 2048)\n", fullMiB);
    double oneReceiverMiBps = 0;
    for (int receivers : {1, 8}) {
        UpgradeFigures f = RunUpgrade(receivers, fullBytes, 0);
        const double mib = double(fullBytes) * receivers / kMiB;
        if (receivers == 1) oneReceiverMiBps = mib / f.seconds;
        std::printf("  %d receiver(s): %s %7.2f s  %8.2f MiB/s total  CPU %.3f s per MiB (engine + simulator)\n",
                    receivers, f.complete ? "ok  " : "FAIL", f.seconds, mib / f.seconds, f.cpuSeconds / mib);
    }

    std::printf("\nUpgrade of a %zu KiB image paced at %d baud (%lld bits per byte, both ways)\n", pacedKiB,
                kDefaultBaudRate, kBitsPerByte);
    for (int receivers : {1, 8}) {
        UpgradeFigures f = RunUpgrade(receivers, pacedKiB << 10, kDefaultBaudRate);
        const double ideal =
            std::chrono::duration<double>(WireTime(static_cast<size_t>(f.wireBytes / receivers), kDefaultBaudRate)).count();
        std::printf("  %d receiver(s): %s %7.2f s  wire efficiency %.1f %% (ideal %.2f s for %lld bytes each)\n",
                    receivers, f.complete ? "ok  " : "FAIL", f.seconds, 100.0 * ideal / f.seconds, ideal,
                    f.wireBytes / receivers);
    }

    std::printf("\nThe same on the in-memory line (--simulate on Windows)\n");
    for (int receivers : {1, 8}) {
        UpgradeFigures f = RunUpgrade(receivers, fullBytes, 0, CableKind::InMemory);
        const double mib = double(fullBytes) * receivers / kMiB;
        std::printf("  full speed, %zu MiB, %d receiver(s): %s %7.2f s  %8.2f MiB/s total  CPU %.3f s per MiB\n",
                    fullMiB, receivers, f.complete ? "ok  " : "FAIL", f.seconds, mib / f.seconds, f.cpuSeconds / mib);
    }
    for (int receivers : {1, 8}) {
        UpgradeFigures f = RunUpgrade(receivers, pacedKiB << 10, kDefaultBaudRate, CableKind::InMemory);
        const double ideal =
            std::chrono::duration<double>(WireTime(static_cast<size_t>(f.wireBytes / receivers), kDefaultBaudRate)).count();
        std::printf("  %d baud, %zu KiB, %d receiver(s): %s %7.2f s  wire efficiency %.1f %% (ideal %.2f s)\n",
                    kDefaultBaudRate, pacedKiB, receivers, f.complete ? "ok  " : "FAIL", f.seconds,
                    100.0 * ideal / f.seconds, ideal);
    }

    std::printf("\nPeers moving the same %zu MiB over a socat pty pair; ours = 1 receiver above (%.2f MiB/s)\n",
                fullMiB, oneReceiverMiBps);
    const fs::path dir = fs::temp_directory_path() / ("bench-upgrade-" + std::to_string(getpid()));
    fs::create_directories(dir / "rx");
    const fs::path file = dir / "image.bin";
    {
        std::string payload = MakeSampleImage(fullBytes).substr(kPackageHeaderSize);
        std::ofstream(file, std::ios::binary).write(payload.data(), static_cast<std::streamsize>(payload.size()));
    }
    const std::string size = std::to_string(fullBytes);
    PrintPeer("raw copy (cat | head -c)",
              RunPeer({"cat", file.string()}, {"head", "-c", size}, true, dir, dir / "out.bin", fullBytes),
              oneReceiverMiBps, fullBytes);
    PrintPeer("ZMODEM (lrzsz sz / rz)",
              RunPeer({"sz", "-q", file.string()}, {"rz", "-q", "-y"}, false, dir / "rx", dir / "rx" / "image.bin",
                      fullBytes),
              oneReceiverMiBps, fullBytes);
    fs::remove(dir / "rx" / "image.bin");
    // YMODEM waits for an acknowledgement of every 1 KiB block and crawls over a pty:
    // 1 MiB of the image is enough for its rate.
    const size_t ymodemBytes = std::min<size_t>(fullBytes, 1 << 20);
    fs::resize_file(file, ymodemBytes);
    PrintPeer("YMODEM (lrzsz sb / rb), 1 MiB",
              RunPeer({"sb", "-q", file.string()}, {"rb", "-q", "-y"}, false, dir / "rx", dir / "rx" / "image.bin",
                      ymodemBytes),
              oneReceiverMiBps, ymodemBytes);
    fs::remove_all(dir);
    return 0;
}
