// Scale of the engine: many simulated receivers paced at 115200 baud upgraded at once
// through the session layer, driven as the command-line tool drives it (line events
// through a LineReportQueue to one thread). Prints each port's wire efficiency and the
// engine's processor use; the receivers run in a child process and are counted apart.
// Prints figures only; a run still going at ten times its ideal time (at least 30 s)
// prints "did not finish in N s" with the figures of the ports that did.
//
//   bench_scale [ports, default 256] [image KiB, default 160 (about 15 s a port)]
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_scale_farm.h"
#include "protocol/composite_line.h"
#include "protocol/line_manager.h"
#include "protocol/pccom_line_manager.h"
#include "protocol/upgrade_line.h"
#include "serial/comm.h"
#include "session/line_report_queue.h"
#include "session/session_view.h"
#include "session/upgrade_session.h"
#include "support/start_benchmark.h"
#include "support/time_limit.h"
#include "upgrade_data/observer.h"
#include "upgrade_data/upgrade_list.h"

using namespace VelmarToolSet;
using namespace scale_bench;
namespace fs = std::filesystem;

namespace {

// The session's view with nothing to draw: the engine's cost without a front end.
class QuietView : public SessionView {
public:
    void SetStatus(int, const std::string&) override {}
    void SetProgress(int, unsigned) override {}
    void SetReadProgress(int, unsigned) override {}
    void SetCount(int, int) override {}
    void ShowMessage(const std::string&, const std::string&) override {}
    bool AskSavePath(int, ReadKind, std::string&) override { return false; }
    void ReadBackSaved(int, const std::string&, size_t, const std::string&) override {}
};

// Hands the lines' events to the session and notes when each port's result came.
class Driver : public Observer {
public:
    Driver(UpgradeSession& session, Clock::time_point start, int lines)
        : session_(session), start_(start), times_(lines) {}
    void OnLineText(int, std::string) override {}
    void OnListChanged() override {}
    void OnLineEvent(int line, int code, int value) override {
        ++events_;
        const double now = std::chrono::duration<double>(Clock::now() - start_).count();
        const bool firstHeader = code == EvHeaderSent && line >= 0 && size_t(line) < times_.headerSent.size() &&
                                 times_.headerSent[size_t(line)] == 0;
        times_.Note(line, code, now);
        if (firstHeader && ++headersSent_ == int(times_.headerSent.size())) {
            allHeadersAt_ = now;
            cpuAtAllHeaders_ = CpuSeconds(RUSAGE_SELF);
        }
        session_.OnLineEvent(line, code, value);
    }
    const PortTimes& Times() const { return times_; }
    long long Events() const { return events_; }
    // When every port had its header, and the engine's processor time then (0: never).
    double AllHeadersAt() const { return allHeadersAt_; }
    double CpuAtAllHeaders() const { return cpuAtAllHeaders_; }

private:
    UpgradeSession& session_;
    Clock::time_point start_;
    PortTimes times_;
    long long events_ = 0;
    int headersSent_ = 0;
    double allHeadersAt_ = 0;
    double cpuAtAllHeaders_ = 0;
};

// The engine's reaction to a data request: from the read that brought the request's
// last bytes to the write of the block that answers it. A write of at least a block
// answers the bytes read before it; smaller writes (the header) are not counted. Per
// port, the sums of those moments (steady clock, ns) too, to line up with the receiver's.
// No lock on the workers' path: a port's slot is written only by its worker, and read
// once the workers are gone.
class ReactionTimes {
public:
    struct PortSums {
        long long blocks = 0;
        long long requestsReadAtNs = 0;
        long long blocksWrittenAtNs = 0;
    };
    explicit ReactionTimes(int ports) : ports_(size_t(ports)) {}
    void Add(int port, Clock::time_point requestRead, Clock::time_point blockWritten) {
        Port& slot = ports_[size_t(port)];
        slot.ms.push_back(std::chrono::duration<double, std::milli>(blockWritten - requestRead).count());
        ++slot.sums.blocks;
        slot.sums.requestsReadAtNs += std::chrono::nanoseconds(requestRead.time_since_epoch()).count();
        slot.sums.blocksWrittenAtNs += std::chrono::nanoseconds(blockWritten.time_since_epoch()).count();
    }
    std::vector<double> All() const {
        std::vector<double> all;
        for (const Port& port : ports_) all.insert(all.end(), port.ms.begin(), port.ms.end());
        return all;
    }
    std::vector<PortSums> Sums() const {
        std::vector<PortSums> sums;
        for (const Port& port : ports_) sums.push_back(port.sums);
        return sums;
    }

private:
    struct Port {
        std::vector<double> ms;
        PortSums sums;
    };
    std::vector<Port> ports_;
};

// A port that stamps its reads and writes for ReactionTimes; one worker thread uses it.
class TimedComm : public Comm {
public:
    TimedComm(std::shared_ptr<Comm> port, int index, ReactionTimes& times, unsigned blockSize)
        : port_(std::move(port)), index_(index), times_(times), blockSize_(blockSize) {}
    bool Open() override { return port_->Open(); }
    int Write(const void* bytes, unsigned length) override {
        const int written = port_->Write(bytes, length);
        if (length >= blockSize_ && lastRead_ != Clock::time_point{}) times_.Add(index_, lastRead_, Clock::now());
        lastRead_ = {};
        return written;
    }
    unsigned Read(void* buffer, unsigned length) override { return Stamp(port_->Read(buffer, length)); }
    unsigned ReadWaiting(void* buffer, unsigned length) override { return Stamp(port_->ReadWaiting(buffer, length)); }
    bool IsLinkDead() override { return port_->IsLinkDead(); }
    void ResetLinkDead() override { port_->ResetLinkDead(); }
    void Close() override { port_->Close(); }
    bool SetBaudRate(int baudRate) override { return port_->SetBaudRate(baudRate); }
    bool IsPortLost() const override { return port_->IsPortLost(); }
    std::string LostReason() const override { return port_->LostReason(); }
    std::string LastError() const override { return port_->LastError(); }
    std::string WriteFailure() const override { return port_->WriteFailure(); }
    void SetStopCheck(StopCheck check) override { port_->SetStopCheck(std::move(check)); }

private:
    unsigned Stamp(unsigned count) {
        if (count > 0) lastRead_ = Clock::now();
        return count;
    }

    std::shared_ptr<Comm> port_;
    int index_;
    ReactionTimes& times_;
    unsigned blockSize_;
    Clock::time_point lastRead_{};
};

// The simulated receivers' devices, each port timed.
class TimedLineManager : public PCCOMLineManager {
public:
    TimedLineManager(std::vector<std::string> devices, ReactionTimes& times, unsigned blockSize)
        : PCCOMLineManager(std::move(devices)), times_(times), blockSize_(blockSize) {}
    std::shared_ptr<Comm> CreateComm(int index) override {
        return std::make_shared<TimedComm>(PCCOMLineManager::CreateComm(index), index, times_, blockSize_);
    }

private:
    ReactionTimes& times_;
    unsigned blockSize_;
};

// The lines' events as the workers posted them, before the driving thread's queue: so
// that a start-up slowed by the queue tells apart from one slowed in the workers. No
// lock: a line's entries are written only by that line's worker (a lock shared by 256
// workers would itself hold them up), and read once the workers are gone.
class PostedTimes {
public:
    PostedTimes(Clock::time_point start, int lines) : start_(start), times_(lines) {}
    NotificationCallback Stamping(NotificationCallback post) {
        return [this, post](int line, int code, int value) {
            times_.Note(line, code, std::chrono::duration<double>(Clock::now() - start_).count());
            post(line, code, value);
        };
    }
    const PortTimes& Times() const { return times_; }

private:
    Clock::time_point start_;
    PortTimes times_;
};

struct ThreadTimes {
    double mainSeconds = 0;
    std::vector<double> others;  // every other thread of this process, seconds
};

// Processor time of each live thread of this process but the one waiting for signals:
// the first field of /proc/self/task/*/schedstat, in nanoseconds (the clock-tick fields
// of stat round a thread that ran a few milliseconds down to nothing).
ThreadTimes ThreadCpu() {
    ThreadTimes times;
    const std::string self = std::to_string(getpid());
    for (const auto& entry : fs::directory_iterator("/proc/self/task")) {
        std::string name;
        std::getline(std::ifstream(entry.path() / "comm"), name);
        if (name == bench::kSignalThreadName) continue;
        std::ifstream in(entry.path() / "schedstat");
        double nanoseconds = 0;
        if (!(in >> nanoseconds)) continue;
        if (entry.path().filename() == self)
            times.mainSeconds = nanoseconds / 1e9;
        else
            times.others.push_back(nanoseconds / 1e9);
    }
    return times;
}

// The wait for the answer to a data request, split by the clock that the receivers'
// process and this one share: to the engine's read (the pty and the engine's wake-up),
// the engine's reaction, and from its write to the receiver's first read (the pty and the
// receiver's wake-up). Per port, over the blocks both sides counted alike.
void PrintAnswerSplit(const std::vector<ReactionTimes::PortSums>& engine, const FarmRun& run) {
    std::vector<double> toEngine, reaction, toReceiver;
    for (size_t i = 0; i < engine.size() && i < run.receivers.size(); ++i) {
        const VelmarToolSet::BlockGapTimes& gaps = run.receivers[i].gaps;
        const ReactionTimes::PortSums& sums = engine[i];
        if (sums.blocks == 0 || sums.blocks != gaps.blocks) continue;
        const double blocks = double(sums.blocks) * 1e6;  // ns sums to ms per block
        toEngine.push_back(double(sums.requestsReadAtNs - gaps.requestsWrittenAtNs) / blocks);
        reaction.push_back(double(sums.blocksWrittenAtNs - sums.requestsReadAtNs) / blocks);
        toReceiver.push_back(double(gaps.answersReadAtNs - sums.blocksWrittenAtNs) / blocks);
    }
    std::printf("  the answer to a request, ms per block (median, max over %zu ports):\n", toEngine.size());
    std::printf("    request written to the engine's read %.2f, %.2f;  engine's reaction %.2f, %.2f;\n"
                "    block written to the receiver's first read %.2f, %.2f\n",
                Percentile(toEngine, 0.5), Percentile(toEngine, 1), Percentile(reaction, 0.5), Percentile(reaction, 1),
                Percentile(toReceiver, 0.5), Percentile(toReceiver, 1));
}

}  // namespace

int main(int argc, char** argv) {
    const int ports = argc > 1 ? std::atoi(argv[1]) : 256;
    const size_t imageKiB = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 160;
    const size_t payloadBytes = imageKiB << 10;

    RaiseDescriptorLimit();
    ReceiverFarm farm(PacedReceiverOptions());  // before any thread
    bench::StartBenchmark();
    if (!farm.Running()) {
        std::fprintf(stderr, "cannot start the receivers' process\n");
        return 1;
    }

    const fs::path dir = fs::temp_directory_path() / ("bench-scale-" + std::to_string(getpid()));
    fs::create_directories(dir);
    UpgradeList list;
    list.AddFile(WriteImage(dir.string(), payloadBytes));

    std::printf("%d simulated receivers paced at 115200 baud, one %zu KiB image each (ideal %.1f s of payload),\n"
                "driven through the session layer as the command-line tool drives it; receivers at nice %d;\n"
                "descriptor limit %ld\n",
                ports, imageKiB, double(payloadBytes) / kWireBytesPerSecond, ReceiversNice(), DescriptorLimit());
    const std::vector<std::string> devices = farm.Start(ports);
    if (static_cast<int>(devices.size()) != ports) {
        std::fprintf(stderr, "only %zu of %d receivers started\n", devices.size(), ports);
        return 1;
    }
    ReactionTimes reactions(ports);
    InstallLineManager(std::make_shared<TimedLineManager>(devices, reactions, PacedReceiverOptions().blockSize));
    UpgradeLineManager& manager = TheLineManager();

    auto queue = std::make_shared<LineReportQueue>();
    QuietView view;
    CompositeUpgradeLine group;
    for (int i = 0; i < manager.Count(); ++i) group.AddLine(manager.Line(i));
    const auto start = Clock::now();
    PostedTimes posted(start, manager.Count());
    UpgradeSession session(view, group, list, posted.Stamping(queue->EventPoster()), [] { return false; });

    const double cpuBefore = CpuSeconds(RUSAGE_SELF);
    const double mainBefore = CpuSeconds(RUSAGE_THREAD);
    Driver driver(session, start, manager.Count());
    for (int i = 0; i < manager.Count(); ++i) manager.LineInfo(i)->Observers.push_back(&driver);
    session.Start(115200);
    const double startCallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double startCallCpu = CpuSeconds(RUSAGE_THREAD) - mainBefore;
    LineReport report;
    const bench::Deadline deadline(
        bench::TimeLimit(std::chrono::duration<double>(double(payloadBytes) / kWireBytesPerSecond)));
    while (!session.AllDone() && !deadline.Passed())
        if (queue->Take(report, std::chrono::milliseconds(100))) manager.LineInfo(report.line)->Notify(report.code, report.value);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = CpuSeconds(RUSAGE_SELF) - cpuBefore;
    const double mainCpu = CpuSeconds(RUSAGE_THREAD) - mainBefore;
    const ThreadTimes threads = ThreadCpu();
    const bool finished = session.AllDone();
    if (!finished) session.TimeOutUnfinished();
    session.CloseAll([&] { queue->Take(report, std::chrono::milliseconds(10)); });
    for (int i = 0; i < manager.Count(); ++i) manager.LineInfo(i)->Observers.clear();
    const FarmRun run = farm.Finish();

    if (finished)
        std::printf("\nall ports done in %.2f s, %lld line events\n", seconds, driver.Events());
    else
        bench::PrintDidNotFinish("\nthe upgrade of all ports", deadline.Limit());
    PrintEfficiencies(PortEfficiencies(driver.Times(), run, payloadBytes, PacedReceiverOptions().blockSize), 0.98);
    std::vector<double> postedOpen, postedHeader;
    for (size_t i = 0; i < posted.Times().connected.size(); ++i) {
        postedOpen.push_back(1000 * posted.Times().connected[i]);
        postedHeader.push_back(1000 * posted.Times().headerSent[i]);
    }
    std::printf("    starting the lines (the session's Start on the driving thread): %.0f ms, %.0f ms of processor time\n",
                1000 * startCallSeconds, 1000 * startCallCpu);
    std::printf("    as the workers posted them, ms: port open min %.0f  median %.0f  max %.0f;"
                "  header sent min %.0f  median %.0f  max %.0f\n",
                Percentile(postedOpen, 0), Percentile(postedOpen, 0.5), Percentile(postedOpen, 1),
                Percentile(postedHeader, 0), Percentile(postedHeader, 0.5), Percentile(postedHeader, 1));
    const std::vector<double> reaction = reactions.All();
    std::printf("  engine reaction, data request read to block written, ms: p50 %.2f  p99 %.2f  max %.2f (%zu blocks)\n",
                Percentile(reaction, 0.5), Percentile(reaction, 0.99), Percentile(reaction, 1), reaction.size());
    PrintAnswerSplit(reactions.Sums(), run);
    double workers = 0, busiest = 0;
    for (double t : threads.others) {
        workers += t;
        busiest = std::max(busiest, t);
    }
    std::printf("\nprocessor use over the run (1.00 = one core busy)\n");
    std::printf("  engine (this process, receivers excluded): %.2f s = %.2f cores\n", cpu, cpu / seconds);
    if (driver.AllHeadersAt() > 0) {
        const double startupCpu = driver.CpuAtAllHeaders() - cpuBefore;
        const double dataSeconds = seconds - driver.AllHeadersAt();
        std::printf("    start-up, until every header was sent:   %.2f s in %.2f s = %.2f cores\n", startupCpu,
                    driver.AllHeadersAt(), startupCpu / driver.AllHeadersAt());
        std::printf("    the rest (data, results):                %.2f s in %.2f s = %.2f cores\n", cpu - startupCpu,
                    dataSeconds, dataSeconds > 0 ? (cpu - startupCpu) / dataSeconds : 0.0);
    }
    std::printf("    driving thread (session, events):        %.2f s\n", mainCpu);
    std::printf("    %zu other threads (port workers):         %.2f s in all, %.3f s the busiest, %.4f s each on average\n",
                threads.others.size(), workers, busiest,
                threads.others.empty() ? 0.0 : workers / double(threads.others.size()));
    std::printf("  simulated receivers (child process):       %.2f s = %.2f cores\n", run.cpuSeconds,
                run.cpuSeconds / seconds);
    std::printf("  machine: %ld processor(s)\n", sysconf(_SC_NPROCESSORS_ONLN));
    fs::remove_all(dir);
    return 0;
}
