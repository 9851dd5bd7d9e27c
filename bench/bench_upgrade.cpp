// Upgrade throughput: the real engine (upgrade lines, protocol workers, PCCOM) serving
// simulated receivers over pseudo-terminals and over the in-memory line that --simulate
// uses on Windows, and peers over a socat pty pair for scale:
// a raw `cat` copy, ZMODEM (lrzsz sz/rz) and YMODEM (sb/rb). Prints figures only; a
// run or peer still going at its time limit (ten times its ideal time, at least 30 s)
// prints "did not finish in N s" and the benchmark goes on.
//
//   bench_upgrade [full-speed image MiB, default 8] [paced image KiB, default 128]
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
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
#include "support/child_processes.h"
#include "support/start_benchmark.h"
#include "support/time_limit.h"
#include "upgrade_data/upgrade_buf.h"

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
    std::chrono::seconds limit{};
    bool finished = false;   // every receiver's result came within the limit
    bool complete = false;
    double seconds = 0;
    double cpuSeconds = 0;   // the whole process: engine and simulated receivers
    long long wireBytes = 0; // both directions, all receivers
};

// Upgrades `receivers` simulated receivers at once with one image of `payloadBytes`
// (`baudRate` 0: at full speed).
UpgradeFigures RunUpgrade(int receivers, size_t payloadBytes, int baudRate, CableKind cable = CableKind::System) {
    UpgradeFigures figures;
    // Paced receivers each have a wire of their own; at full speed they share the machine.
    figures.limit = bench::TimeLimit(baudRate > 0 ? std::chrono::duration<double>(WireTime(payloadBytes, baudRate))
                                                  : bench::FullSpeedIdeal(double(payloadBytes) * receivers));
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

    const double cpuBefore = CpuSeconds();
    const auto start = Clock::now();
    auto& manager = TheLineManager();
    for (int i = 0; i < manager.Count(); ++i) manager.Line(i)->StartSingle(callback, buffer);
    {
        std::unique_lock<std::mutex> lock(mutex);
        figures.finished = done.wait_for(lock, figures.limit, [&] { return results == receivers; });
    }
    figures.seconds = SecondsSince(start);
    figures.cpuSeconds = CpuSeconds() - cpuBefore;

    figures.complete = figures.finished;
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

// A socat relay between `first` and `second`, its notices in a log file from which the
// pseudo-terminals' paths are read.
class SocatLink {
public:
    SocatLink(const std::string& first, const std::string& second, const fs::path& dir) {
        const fs::path logPath = dir / "socat.log";
        const int log = open(logPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (log < 0) return;
        bench::ChildFiles files;
        files.errFd = log;
        files.workDir = dir.string();
        pid_ = bench::StartChild({"socat", "-d", "-d", first, second}, files);
        close(log);
        const size_t wanted = (first.rfind("pty", 0) == 0 ? 1u : 0u) + (second.rfind("pty", 0) == 0 ? 1u : 0u);
        const auto giveUp = Clock::now() + std::chrono::seconds(10);
        while (pid_ > 0 && ptys_.size() < wanted && Clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ReadPtys(logPath);
        }
    }
    ~SocatLink() { bench::EndChild(pid_); }
    SocatLink(const SocatLink&) = delete;
    SocatLink& operator=(const SocatLink&) = delete;

    // The pseudo-terminals' paths in the order of the addresses; empty when it failed.
    const std::vector<std::string>& Ptys() const { return ptys_; }

    // Waits for socat to end by itself (it does once a program it runs has ended).
    bench::ChildResult Wait(std::chrono::milliseconds limit) {
        const bench::ChildResult result = bench::WaitChild(pid_, limit);
        pid_ = -1;
        return result;
    }

private:
    void ReadPtys(const fs::path& logPath) {
        std::ifstream log(logPath);
        std::string line;
        ptys_.clear();
        while (std::getline(log, line)) {
            const auto at = line.find("PTY is ");
            if (at != std::string::npos) ptys_.push_back(line.substr(at + 7));
        }
    }

    pid_t pid_ = -1;
    std::vector<std::string> ptys_;
};

// Which end of a peer runs on socat's own pipes instead of a pseudo-terminal.
//
// lrzsz flushes its terminal after each acknowledgement and on exit (tcflush), made for
// a serial line where the answer takes at least a character's time. On a Linux pty the
// flush also throws away what the other side's reader (socat) has not taken yet, and on a
// fast machine the answer comes within microseconds: rb's flushes lose sb's next block
// and, at exit, its last acknowledgement, so sb waits a minute per retry and never seems
// to end; sz's exit loses its closing "OO", so rz waits its 30 s timeout. On socat's
// pipes the end that speaks last has no terminal to flush.
enum class PipeSide { None, Sender, Receiver };

struct Peer {
    const char* name;
    std::vector<std::string> sender;
    std::vector<std::string> receiver;
    PipeSide pipes = PipeSide::None;
    bool receiverWritesStdout = false;  // to out.bin in `dir`, else back to its pty
    fs::path dir;                       // the working folder of both
    fs::path expectFile;
    size_t expectBytes = 0;
};

struct PeerFigures {
    bool timedOut = false;  // still running at its time limit
    bool complete = false;  // both ended well and the file arrived whole
    double seconds = 0;
};

std::string ExecAddress(const std::vector<std::string>& args) {
    std::string address = "EXEC:";
    for (size_t i = 0; i < args.size(); ++i) address += (i > 0 ? " " : "") + args[i];
    return address;
}

bool Arrived(const Peer& peer) {
    std::error_code error;
    return fs::file_size(peer.expectFile, error) == peer.expectBytes;
}

// One end on socat's pipes, the other on its pty; timed until the pty end is done (socat
// lingers a moment after the end it runs).
PeerFigures RunPeerOnPipes(const Peer& peer, const bench::Deadline& deadline) {
    PeerFigures figures;
    const bool senderOnPipes = peer.pipes == PipeSide::Sender;
    SocatLink link(ExecAddress(senderOnPipes ? peer.sender : peer.receiver), "pty,raw,echo=0", peer.dir);
    if (link.Ptys().size() != 1) return figures;
    const std::string pty = link.Ptys()[0];
    const auto start = Clock::now();
    const pid_t onPty = bench::StartChild(senderOnPipes ? peer.receiver : peer.sender, {pty, pty, -1, peer.dir.string()});
    if (onPty < 0) return figures;
    const bench::ChildResult ptyEnd = bench::WaitChild(onPty, deadline.Left());
    figures.seconds = SecondsSince(start);
    const bench::ChildResult pipeEnd = link.Wait(deadline.Left());
    figures.timedOut = !(ptyEnd.finished && pipeEnd.finished);
    figures.complete = ptyEnd.Succeeded() && pipeEnd.Succeeded() && Arrived(peer);
    return figures;
}

// Runs the receiver, then the sender on the two ends of a fresh pty pair.
PeerFigures RunPeerOnPtys(const Peer& peer, const bench::Deadline& deadline) {
    PeerFigures figures;
    SocatLink link("pty,raw,echo=0", "pty,raw,echo=0", peer.dir);
    if (link.Ptys().size() != 2) return figures;
    const std::string a = link.Ptys()[0], b = link.Ptys()[1];
    const std::string output = peer.receiverWritesStdout ? (peer.dir / "out.bin").string() : b;
    const auto start = Clock::now();
    const pid_t rx = bench::StartChild(peer.receiver, {b, output, -1, peer.dir.string()});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the reader is listening
    const pid_t tx = bench::StartChild(peer.sender, {a, a, -1, peer.dir.string()});
    if (rx < 0 || tx < 0) {
        bench::EndChild(rx);
        bench::EndChild(tx);
        return figures;
    }
    const bench::ChildResult txEnd = bench::WaitChild(tx, deadline.Left());
    const bench::ChildResult rxEnd = bench::WaitChild(rx, deadline.Left());
    figures.seconds = SecondsSince(start) - 0.1;
    figures.timedOut = !(txEnd.finished && rxEnd.finished);
    figures.complete = txEnd.Succeeded() && rxEnd.Succeeded() && Arrived(peer);
    return figures;
}

void RunAndPrintPeer(const Peer& peer, double ourMiBps) {
    const std::chrono::seconds limit = bench::TimeLimit(bench::FullSpeedIdeal(double(peer.expectBytes)));
    const bench::Deadline deadline(limit);
    const PeerFigures figures =
        peer.pipes == PipeSide::None ? RunPeerOnPtys(peer, deadline) : RunPeerOnPipes(peer, deadline);
    char label[64];
    std::snprintf(label, sizeof label, "  %-34s", peer.name);
    if (figures.timedOut) return bench::PrintDidNotFinish(label, limit);
    if (!figures.complete) {
        std::printf("%s did not complete (tool missing or transfer failed)\n", label);
        return;
    }
    const double peerMiBps = double(peer.expectBytes) / kMiB / figures.seconds;
    std::printf("%s %8.2f MiB/s   ours / theirs = %.2f\n", label, peerMiBps, ourMiBps / peerMiBps);
}

// "did not finish in N s" under `label` when the run did not end in time.
bool ReportedUnfinished(const UpgradeFigures& f, const std::string& label) {
    if (f.finished) return false;
    bench::PrintDidNotFinish(label, f.limit);
    return true;
}

std::string Label(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Label(const char* format, ...) {
    char text[128];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    bench::StartBenchmark();
    const size_t fullMiB = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 8;
    const size_t pacedKiB = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 128;
    const size_t fullBytes = fullMiB << 20;

    std::printf("Upgrade of a %zu MiB image at full pseudo-terminal speed (block 2048)\n", fullMiB);
    double oneReceiverMiBps = 0;
    for (int receivers : {1, 8}) {
        UpgradeFigures f = RunUpgrade(receivers, fullBytes, 0);
        if (ReportedUnfinished(f, Label("  %d receiver(s):", receivers))) continue;
        const double mib = double(fullBytes) * receivers / kMiB;
        if (receivers == 1) oneReceiverMiBps = mib / f.seconds;
        std::printf("  %d receiver(s): %s %7.2f s  %8.2f MiB/s total  CPU %.3f s per MiB (engine + simulator)\n",
                    receivers, f.complete ? "ok  " : "FAIL", f.seconds, mib / f.seconds, f.cpuSeconds / mib);
    }

    std::printf("\nUpgrade of a %zu KiB image paced at %d baud (%lld bits per byte, both ways)\n", pacedKiB,
                kDefaultBaudRate, kBitsPerByte);
    for (int receivers : {1, 8}) {
        UpgradeFigures f = RunUpgrade(receivers, pacedKiB << 10, kDefaultBaudRate);
        if (ReportedUnfinished(f, Label("  %d receiver(s):", receivers))) continue;
        const double ideal =
            std::chrono::duration<double>(WireTime(static_cast<size_t>(f.wireBytes / receivers), kDefaultBaudRate)).count();
        std::printf("  %d receiver(s): %s %7.2f s  wire efficiency %.1f %% (ideal %.2f s for %lld bytes each)\n",
                    receivers, f.complete ? "ok  " : "FAIL", f.seconds, 100.0 * ideal / f.seconds, ideal,
                    f.wireBytes / receivers);
    }

    std::printf("\nThe same on the in-memory line (--simulate on Windows)\n");
    for (int receivers : {1, 8}) {
        UpgradeFigures f = RunUpgrade(receivers, fullBytes, 0, CableKind::InMemory);
        if (ReportedUnfinished(f, Label("  full speed, %zu MiB, %d receiver(s):", fullMiB, receivers))) continue;
        const double mib = double(fullBytes) * receivers / kMiB;
        std::printf("  full speed, %zu MiB, %d receiver(s): %s %7.2f s  %8.2f MiB/s total  CPU %.3f s per MiB\n",
                    fullMiB, receivers, f.complete ? "ok  " : "FAIL", f.seconds, mib / f.seconds, f.cpuSeconds / mib);
    }
    for (int receivers : {1, 8}) {
        UpgradeFigures f = RunUpgrade(receivers, pacedKiB << 10, kDefaultBaudRate, CableKind::InMemory);
        if (ReportedUnfinished(f, Label("  %d baud, %zu KiB, %d receiver(s):", kDefaultBaudRate, pacedKiB, receivers)))
            continue;
        const double ideal =
            std::chrono::duration<double>(WireTime(static_cast<size_t>(f.wireBytes / receivers), kDefaultBaudRate)).count();
        std::printf("  %d baud, %zu KiB, %d receiver(s): %s %7.2f s  wire efficiency %.1f %% (ideal %.2f s)\n",
                    kDefaultBaudRate, pacedKiB, receivers, f.complete ? "ok  " : "FAIL", f.seconds,
                    100.0 * ideal / f.seconds, ideal);
    }

    std::printf("\nPeers moving the same %zu MiB through socat (a pty pair; lrzsz's last speaker on socat's pipes);\n"
                "ours = 1 receiver above (%.2f MiB/s)\n",
                fullMiB, oneReceiverMiBps);
    const fs::path dir = fs::temp_directory_path() / ("bench-upgrade-" + std::to_string(getpid()));
    fs::create_directories(dir / "rx");
    const fs::path file = dir / "image.bin";
    {
        std::string payload = MakeSampleImage(fullBytes).substr(kPackageHeaderSize);
        std::ofstream(file, std::ios::binary).write(payload.data(), static_cast<std::streamsize>(payload.size()));
    }
    const std::string size = std::to_string(fullBytes);
    RunAndPrintPeer({"raw copy (cat | head -c)", {"cat", file.string()}, {"head", "-c", size}, PipeSide::None, true,
                     dir, dir / "out.bin", fullBytes},
                    oneReceiverMiBps);
    RunAndPrintPeer({"ZMODEM (lrzsz sz / rz)", {"sz", "-q", file.string()}, {"rz", "-q", "-y"}, PipeSide::Sender,
                     false, dir / "rx", dir / "rx" / "image.bin", fullBytes},
                    oneReceiverMiBps);
    fs::remove(dir / "rx" / "image.bin");
    // YMODEM waits for an acknowledgement of every 128-byte block: 1 MiB of the image is
    // enough for its rate.
    const size_t ymodemBytes = std::min<size_t>(fullBytes, 1 << 20);
    fs::resize_file(file, ymodemBytes);
    RunAndPrintPeer({"YMODEM (lrzsz sb / rb), 1 MiB", {"sb", "-q", file.string()}, {"rb", "-q", "-y"},
                     PipeSide::Receiver, false, dir / "rx", dir / "rx" / "image.bin", ymodemBytes},
                    oneReceiverMiBps);
    fs::remove_all(dir);
    return 0;
}
