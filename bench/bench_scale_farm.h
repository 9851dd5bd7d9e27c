#pragma once
// The scale benchmarks' simulated receivers, run in a child process so that the engine's
// processor time (this process) and the simulators' (the child) are measured apart.
// Fork the farm first thing in main, before any thread exists (so before StartBenchmark);
// it then starts and stops batches of receivers on request. Header-only: each benchmark
// is one file.
#include <poll.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "protocol/event_codes.h"
#include "serial/baud_rates.h"
#include "serial/wire_time.h"
#include "sim/sample_image.h"
#include "sim/simulated_receiver.h"
#include "support/child_processes.h"
#include "support/time_limit.h"

namespace scale_bench {

using Clock = std::chrono::steady_clock;

constexpr double kWireBytesPerSecond =
    double(VelmarToolSet::kDefaultBaudRate) / double(VelmarToolSet::kBitsPerByte);

inline double Seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

inline double CpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

// 256 ptys hold two descriptors each, the engine one more per port: raise the soft limit.
inline void RaiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

inline long DescriptorLimit() {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    return limit.rlim_cur == RLIM_INFINITY ? -1 : static_cast<long>(limit.rlim_cur);
}

// Real receivers are hardware and take none of the PC's processor time; 256 simulated
// ones take most of a core. They run at a lower priority (nice 10) so that the PC's side,
// the window's thread above all, is not a mere equal of 256 receiver threads, as it would
// never be on a real bench. SL_BENCH_RECEIVERS_NICE=0 runs them as equals.
inline int ReceiversNice() {
    const char* text = std::getenv("SL_BENCH_RECEIVERS_NICE");
    return text && *text ? std::atoi(text) : 10;
}

// What one receiver saw of its transfer.
struct ReceiverResult {
    bool ok = false;            // one image, checked by length and CRC, answered "Upgrade OK!"
    long long fromPc = 0;       // bytes the PC sent it
    long long toPc = 0;         // bytes it sent the PC
    int badBlocks = 0;
    VelmarToolSet::BlockGapTimes gaps;  // the receiver's account of the time between blocks
};

struct FarmRun {
    std::vector<ReceiverResult> receivers;
    double cpuSeconds = 0;  // the child's processor time between Start and Finish
};

class ReceiverFarm {
public:
    explicit ReceiverFarm(VelmarToolSet::ReceiverOptions options) {
        int toChild[2], fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);  // a group of its own, ended with the benchmark
            setpriority(PRIO_PROCESS, 0, ReceiversNice());  // before its threads, which inherit it
            close(toChild[1]);
            close(fromChild[0]);
            Serve(fdopen(toChild[0], "r"), fdopen(fromChild[1], "w"), options);
            _exit(0);
        }
        bench::AdoptChild(pid_);
        close(toChild[0]);
        close(fromChild[1]);
        toChild_ = fdopen(toChild[1], "w");
        fromChild_ = fromChild[0];
    }
    ~ReceiverFarm() {
        if (toChild_) fclose(toChild_);  // end of commands: the child stops its receivers and exits
        if (fromChild_ >= 0) close(fromChild_);
        const std::chrono::seconds limit = bench::TimeLimit(std::chrono::seconds(0));
        if (pid_ > 0 && !bench::WaitChild(pid_, limit).finished)
            bench::PrintDidNotFinish("  the receivers' process: ending", limit);
    }
    ReceiverFarm(const ReceiverFarm&) = delete;
    ReceiverFarm& operator=(const ReceiverFarm&) = delete;

    bool Running() const { return pid_ > 0 && toChild_ && fromChild_ >= 0; }

    // Starts `count` receivers; their device paths (empty when the child failed).
    std::vector<std::string> Start(int count) {
        std::vector<std::string> paths;
        if (!Running()) return paths;
        std::fprintf(toChild_, "start %d\n", count);
        std::fflush(toChild_);
        // A receiver is a pty and a thread: ideally a few milliseconds each.
        const bench::Deadline deadline(bench::TimeLimit(std::chrono::milliseconds(20) * count));
        std::string line;
        while (ReadLine(line, deadline, "starting receivers") && line != "end") paths.push_back(line);
        return paths;
    }

    // Stops the receivers started last and tells how they fared.
    FarmRun Finish() {
        FarmRun run;
        if (!Running()) return run;
        std::fputs("finish\n", toChild_);
        std::fflush(toChild_);
        const bench::Deadline deadline(bench::TimeLimit(std::chrono::seconds(0)));
        std::string line;
        while (ReadLine(line, deadline, "results") && line != "end") {
            ReceiverResult r;
            int ok = 0;
            if (std::sscanf(line.c_str(), "cpu %lf", &run.cpuSeconds) == 1) continue;
            VelmarToolSet::BlockGapTimes& g = r.gaps;
            if (std::sscanf(line.c_str(), "%d %lld %lld %d %lld %lld %lld %lld %lld %lld", &ok, &r.fromPc, &r.toPc,
                            &r.badBlocks, &g.blocks, &g.turnAroundMicros, &g.answerMicros, &g.lateWakeMicros,
                            &g.requestsWrittenAtNs, &g.answersReadAtNs) != 10)
                continue;
            r.ok = ok != 0;
            run.receivers.push_back(r);
        }
        return run;
    }

private:
    // One line from the child, waiting until `deadline`; false at the child's end or past
    // the deadline, which is reported as `what` that did not finish.
    bool ReadLine(std::string& line, const bench::Deadline& deadline, const char* what) {
        for (;;) {
            const size_t newline = fromChildBuffer_.find('\n');
            if (newline != std::string::npos) {
                line = fromChildBuffer_.substr(0, newline);
                fromChildBuffer_.erase(0, newline + 1);
                return true;
            }
            pollfd reader{fromChild_, POLLIN, 0};
            const int ready = poll(&reader, 1, static_cast<int>(deadline.Left().count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) {
                bench::PrintDidNotFinish(std::string("  the receivers' process: ") + what, deadline.Limit());
                return false;
            }
            char chunk[4096];
            const ssize_t got = read(fromChild_, chunk, sizeof chunk);
            if (got <= 0) return false;
            fromChildBuffer_.append(chunk, static_cast<size_t>(got));
        }
    }

    static bool ReadLine(FILE* in, std::string& line) {
        line.clear();
        for (int c; (c = std::fgetc(in)) != EOF;) {
            if (c == '\n') return true;
            line.push_back(static_cast<char>(c));
        }
        return !line.empty();
    }

    static void Serve(FILE* in, FILE* out, const VelmarToolSet::ReceiverOptions& options) {
        if (!in || !out) return;
        std::vector<std::unique_ptr<VelmarToolSet::SimulatedReceiver>> receivers;
        double cpuAtStart = 0;
        std::string line;
        while (ReadLine(in, line)) {
            int count = 0;
            if (std::sscanf(line.c_str(), "start %d", &count) == 1) {
                cpuAtStart = CpuSeconds(RUSAGE_SELF);
                try {
                    receivers = VelmarToolSet::StartSimulatedReceivers(count, options);
                    for (const auto& receiver : receivers) std::fprintf(out, "%s\n", receiver->DevicePath().c_str());
                } catch (const std::exception& error) {
                    std::fprintf(stderr, "receivers did not start: %s\n", error.what());
                    receivers.clear();
                }
                std::fputs("end\n", out);
            } else if (line == "finish") {
                std::fprintf(out, "cpu %.3f\n", CpuSeconds(RUSAGE_SELF) - cpuAtStart);
                for (const auto& receiver : receivers) {
                    const auto got = receiver->Received();
                    const bool ok = got.size() == 1 && got[0].reportedOk;
                    const VelmarToolSet::BlockGapTimes g = receiver->GapTimes();
                    std::fprintf(out, "%d %lld %lld %d %lld %lld %lld %lld %lld %lld\n", ok ? 1 : 0,
                                 receiver->BytesReceived(), receiver->BytesSent(), receiver->BadBlocks(), g.blocks,
                                 g.turnAroundMicros, g.answerMicros, g.lateWakeMicros, g.requestsWrittenAtNs,
                                 g.answersReadAtNs);
                }
                std::fputs("end\n", out);
                receivers.clear();
            }
            std::fflush(out);
        }
        receivers.clear();
    }

    pid_t pid_ = -1;
    FILE* toChild_ = nullptr;
    int fromChild_ = -1;
    std::string fromChildBuffer_;
};

// The receivers both benchmarks run: paced at 115200 baud, asking for their header
// every 20 ms (the wait for the first request is the receiver's cadence, not the
// link's), keeping only headers and results (256 images would be large).
inline VelmarToolSet::ReceiverOptions PacedReceiverOptions() {
    VelmarToolSet::ReceiverOptions options;
    options.baudRate = 115200;
    options.headerRequestIntervalMs = 20;
    options.keepData = false;
    return options;
}

// Per-port wire efficiency: a port's ideal time over the time it took, from the start of
// the session to the port's result reaching the driving thread (so it includes opening
// the port, the header exchange and the result frame).
//   wire:    the wire time of every byte the PC sent (header, data frames), at 11520
//            bytes/s: what is lost is wire towards the receiver that nobody used. The
//            receiver's frames go the other way and do not count: a simulated receiver
//            puts a short frame on its wire at once and pays its wire time before the
//            next write, so adding them up would pass 100 %.
//   payload: only the image's payload bytes (framing and the header count as loss too).
// Where the rest goes: the start-up (session start to the header sent) and the wire left
// idle per data block (the data phase beyond the wire time of the PC's bytes, over the
// blocks: the receiver's turn-around, its request, the PC's reaction, the scheduler).
struct PortFigures {
    int line = 0;
    bool ok = false;
    double seconds = 0;
    double openSeconds = 0;  // session start to the port open
    double startupSeconds = 0;
    double idleMsPerBlock = 0;
    // The receiver's account of the idle wire per block (BlockGapTimes), ms.
    double turnAroundMs = 0;
    double answerMs = 0;
    double lateWakeMs = 0;
    double payloadEfficiency = 0;
    double wireEfficiency = 0;
};

// Event times by line, in seconds from the session's start.
struct PortTimes {
    explicit PortTimes(int lines)
        : connected(size_t(lines), 0.0), headerSent(size_t(lines), 0.0), result(size_t(lines), 0.0) {}
    // Notes a line event at `seconds`; true when it was the line's first result.
    bool Note(int line, int code, double seconds) {
        if (line < 0 || size_t(line) >= result.size()) return false;
        if (code == VelmarToolSet::EvConnected && connected[size_t(line)] == 0) connected[size_t(line)] = seconds;
        if (code == VelmarToolSet::EvHeaderSent && headerSent[size_t(line)] == 0) headerSent[size_t(line)] = seconds;
        if (code != VelmarToolSet::EvUpgradeOk && code != VelmarToolSet::EvUpgradeFailure) return false;
        const bool first = result[size_t(line)] == 0;
        result[size_t(line)] = seconds;
        return first;
    }
    std::vector<double> connected;  // the port open
    std::vector<double> headerSent;
    std::vector<double> result;
};

inline std::vector<PortFigures> PortEfficiencies(const PortTimes& times, const FarmRun& run, size_t payloadBytes,
                                                 unsigned blockSize) {
    std::vector<PortFigures> ports;
    const double blocks = double((payloadBytes + blockSize - 1) / blockSize);
    for (size_t i = 0; i < times.result.size(); ++i) {
        PortFigures port;
        port.line = static_cast<int>(i);
        port.seconds = times.result[i];
        port.openSeconds = times.connected[i];
        port.startupSeconds = times.headerSent[i];
        const ReceiverResult result = i < run.receivers.size() ? run.receivers[i] : ReceiverResult{};
        port.ok = result.ok && port.seconds > 0;
        if (port.seconds > 0) {
            const double wireSeconds = double(result.fromPc) / kWireBytesPerSecond;
            port.payloadEfficiency = double(payloadBytes) / kWireBytesPerSecond / port.seconds;
            port.wireEfficiency = wireSeconds / port.seconds;
            port.idleMsPerBlock = 1000 * (port.seconds - port.startupSeconds - wireSeconds) / blocks;
            const VelmarToolSet::BlockGapTimes& gaps = result.gaps;
            if (gaps.blocks > 0) {
                port.turnAroundMs = double(gaps.turnAroundMicros) / 1000 / double(gaps.blocks);
                port.answerMs = double(gaps.answerMicros) / 1000 / double(gaps.blocks);
                port.lateWakeMs = double(gaps.lateWakeMicros) / 1000 / double(gaps.blocks);
            }
        }
        ports.push_back(port);
    }
    return ports;
}

inline double Percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, static_cast<size_t>(fraction * double(values.size() - 1) + 0.5));
    return values[at];
}

inline void PrintEfficiencies(std::vector<PortFigures> ports, double goal) {
    std::vector<double> payload, wire, opened, startup, idle, turnAround, answer, lateWake;
    int failed = 0, belowGoal = 0;
    for (const PortFigures& port : ports) {
        if (!port.ok) ++failed;
        payload.push_back(100 * port.payloadEfficiency);
        wire.push_back(100 * port.wireEfficiency);
        opened.push_back(1000 * port.openSeconds);
        startup.push_back(1000 * port.startupSeconds);
        idle.push_back(port.idleMsPerBlock);
        turnAround.push_back(port.turnAroundMs);
        answer.push_back(port.answerMs);
        lateWake.push_back(port.lateWakeMs);
        if (port.wireEfficiency < goal) ++belowGoal;
    }
    std::printf("  ports upgraded: %zu of %zu\n", ports.size() - size_t(failed), ports.size());
    std::printf("  wire efficiency    %%: min %5.1f  median %5.1f  max %5.1f   (%d port(s) below %.0f %%)\n",
                Percentile(wire, 0), Percentile(wire, 0.5), Percentile(wire, 1), belowGoal, 100 * goal);
    std::printf("  payload only       %%: min %5.1f  median %5.1f  max %5.1f\n", Percentile(payload, 0),
                Percentile(payload, 0.5), Percentile(payload, 1));
    std::printf("  start-up, ms: port open median %.0f  max %.0f;  header sent median %.0f  max %.0f\n",
                Percentile(opened, 0.5), Percentile(opened, 1), Percentile(startup, 0.5), Percentile(startup, 1));
    std::printf("  idle wire per block, ms: median %.1f  max %.1f\n", Percentile(idle, 0.5), Percentile(idle, 1));
    std::printf("    the receivers' account, ms per block (median, max over ports): turn-around %.2f, %.2f;\n"
                "      request written to its block's first bytes read %.2f, %.2f;  late wake-ups in a block %.2f, %.2f\n",
                Percentile(turnAround, 0.5), Percentile(turnAround, 1), Percentile(answer, 0.5), Percentile(answer, 1),
                Percentile(lateWake, 0.5), Percentile(lateWake, 1));
    std::sort(ports.begin(), ports.end(),
              [](const PortFigures& a, const PortFigures& b) { return a.wireEfficiency < b.wireEfficiency; });
    std::printf("  worst ports:");
    for (size_t i = 0; i < std::min<size_t>(5, ports.size()); ++i)
        std::printf("  #%d %.1f %% (%.2f s%s)", ports[i].line, 100 * ports[i].wireEfficiency, ports[i].seconds,
                    ports[i].ok ? "" : ", FAILED");
    std::printf("\n");
}

// The package file both benchmarks upgrade with.
inline std::string WriteImage(const std::string& dir, size_t payloadBytes) {
    const std::string path = dir + "/scale_image.pck";
    const std::string image = VelmarToolSet::MakeSampleImage(payloadBytes);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return {};
    const bool written = std::fwrite(image.data(), 1, image.size(), file) == image.size();
    return std::fclose(file) == 0 && written ? path : std::string();
}

}  // namespace scale_bench
