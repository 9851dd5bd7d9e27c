// Soak: auto restart over many simulated receivers in a row on several ports, the way a
// production line runs for a shift. The engine's lines with the front ends' session steps
// (next image on 12, auto restart on 15, port lost on 20, reconnect on 2) serve receivers
// that follow one another after a pause long enough for the PC to see silence. Prints:
//   units per minute, resident memory after the first 50 units and at the end (goal:
//   growth under 1 MiB), processor time per unit, and the processor use of one idle line
//   waiting on a silent port and on a lost port (goal: under 1 % of a core).
// With --records the soak runs twice, without and then with production records (each unit
// recorded as the sessions do and written to a records file in a temp folder), and prints
// both, so that what records cost a line shows. Asserts nothing.
//
//   bench_soak [--units N (504)] [--ports P (8)] [--image-kib K (16)] [--pause-ms MS (6800)]
//              [--idle-seconds S (10)] [--records]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "protocol/line_manager.h"
#include "records/record_store.h"
#include "records/record_writer.h"
#include "session/line_report_queue.h"
#include "session/line_status.h"
#include "session/unit_recorder.h"
#include "upgrade_data/observer.h"
#include "protocol/protocol_worker.h"
#include "protocol/upgrade_line.h"
#include "protocol/pccom_line_manager.h"
#include "sim/pty_pair.h"
#include "sim/sample_image.h"
#include "sim/simulated_receiver.h"
#include "support/close_lines.h"
#include "support/start_benchmark.h"
#include "support/time_limit.h"
#include "upgrade_data/upgrade_buf.h"
#include "upgrade_data/upgrade_list.h"

using namespace VelmarToolSet;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

struct Settings {
    int units = 504;
    int ports = 8;
    size_t imageKiB = 16;
    int pauseMs = 6800;  // the PC notices silence after ~6.3 s
    int idleSeconds = 10;
    bool records = false;
};

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// VmRSS of this process in KiB (0 when unknown).
long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

// The lines of the installed manager, driven as the front ends drive them: events queued
// by the workers and handed to the line records on this thread.
class Session : public Observer {
public:
    // `writer`: each unit's record goes there; null keeps none.
    explicit Session(UpgradeList list, records::RecordWriter* writer = nullptr) : list_(std::move(list)), writer_(writer) {
        UpgradeLineManager& manager = TheLineManager();
        for (int i = 0; i < manager.Count(); ++i) manager.LineInfo(i)->Observers.push_back(this);
    }
    ~Session() override { sl_test::CloseAndJoinLines([this] { Pump(10ms); }, this); }

    NotificationCallback Poster() { return reports_->EventPoster(); }

    void StartAll(bool autoRestart) {
        UpgradeLineManager& manager = TheLineManager();
        for (int i = 0; i < manager.Count(); ++i) manager.Line(i)->Start(Poster(), list_, autoRestart);
    }

    void Pump(std::chrono::milliseconds time) {
        reports_->DeliverFor(time, [](const LineReport& r) { TheLineManager().LineInfo(r.line)->Notify(r.code, r.value); });
    }

    int Units() const { return units_; }
    int Failures() const { return failures_; }
    int Count(int code) const { return code >= 0 && code < int(counts_.size()) ? counts_[size_t(code)] : 0; }

    void OnLineText(int, std::string) override {}
    void OnListChanged() override {}
    void OnLineEvent(int index, int code, int value) override {
        if (code >= 0 && code < int(counts_.size())) ++counts_[size_t(code)];
        std::shared_ptr<UpgradeLine> line = TheLineManager().Line(index);
        if (writer_) Record(index, code, value, *line);
        switch (code) {
        case EvCannotOpen:
        case EvUpgradeFailure:
            ++failures_;
            EndUnit(index, records::UnitResult::Failed);
            break;
        case EvUpgradeOk:
            if (FinishImage(*line) == ImageOutcome::SessionFinished) {
                ++units_;
                EndUnit(index, records::UnitResult::Ok);
            }
            break;
        case EvLinkLost:
            RestartAfterLinkLost(*line, list_, Poster(), line->AutoRestart());
            break;
        case EvPortLost:
            HandlePortLost(*line);
            break;
        case EvConnected:
            if (value == kReconnected) RestartAfterReconnect(*line, list_, Poster(), line->AutoRestart());
            break;
        default:
            break;
        }
    }

private:
    // As the sessions record a unit: from its first header to its end.
    void Record(int index, int code, int value, UpgradeLine& line) {
        recorder_.Watch(index);
        if (code == EvHeaderSent) {
            recorder_.Begin(index);
            if (const UpgradeBufPtr buffer = line.CurrentBuffer()) recorder_.ImageStarted(index, *buffer);
        } else if (code == EvBlockSent) {
            recorder_.BlockSent(index, static_cast<uint32_t>(value));
        }
    }
    void EndUnit(int index, records::UnitResult result) {
        if (!writer_) return;
        if (auto record = recorder_.End(index, result, "", 0, std::nullopt)) writer_->Add(std::move(*record));
    }

    UpgradeList list_;
    records::RecordWriter* writer_;
    UnitRecorder recorder_{records::UnitKind::Upgrade};
    int units_ = 0;
    int failures_ = 0;
    std::array<int, 32> counts_{};
    std::shared_ptr<LineReportQueue> reports_ = std::make_shared<LineReportQueue>();
};

UpgradeList OneImageList(size_t payloadBytes) {
    auto buffer = std::make_shared<UpgradeBuf_ID>();
    buffer->Data = MakeSampleImage(payloadBytes);
    buffer->Header.PayloadLength = static_cast<uint32_t>(payloadBytes);
    buffer->FileName = "soak.pck";
    buffer->Id = 1;
    UpgradeList list;
    list.Buffers.push_back(buffer);
    return list;
}

// `recordsPath`: where the units are recorded; empty keeps no records.
void Soak(const Settings& settings, const std::string& recordsPath = "") {
    const int perPort = (settings.units + settings.ports - 1) / settings.ports;
    const int total = perPort * settings.ports;
    std::printf("Soak: %d units on %d ports (%d each), %zu KiB image, %d ms between units, auto restart, %s\n", total,
                settings.ports, perPort, settings.imageKiB, settings.pauseMs,
                recordsPath.empty() ? "no records" : ("records in " + recordsPath).c_str());
    std::fflush(stdout);

    ReceiverOptions options;
    options.receivers = perPort;
    options.pauseBetweenReceiversMs = settings.pauseMs;
    options.keepData = false;  // the receivers' own records must not look like the engine's growth
    std::vector<std::unique_ptr<SimulatedReceiver>> receivers;
    std::vector<std::string> devices;
    for (int i = 0; i < settings.ports; ++i) {
        receivers.push_back(std::make_unique<SimulatedReceiver>(options));
        devices.push_back(receivers.back()->DevicePath());
    }
    InstallLineManager(std::make_shared<PCCOMLineManager>(devices));

    long rssAfter50 = 0;
    double secondsAt50 = 0, cpuAt50 = 0;
    double seconds = 0, cpu = 0;
    int acknowledged = 0;
    std::unique_ptr<records::RecordWriter> writer;
    if (!recordsPath.empty())
        writer = std::make_unique<records::RecordWriter>(recordsPath, [](const records::RecordsNews& news) {
            std::printf("  %s\n", news.Text().c_str());
        });
    {
        Session session(OneImageList(settings.imageKiB << 10), writer.get());
        const double cpuStart = CpuSeconds();
        const auto start = Clock::now();
        for (auto& receiver : receivers) receiver->Start();
        session.StartAll(true);
        // Each unit: the pause, then its upgrade in a few seconds; more is a hang.
        const bench::Deadline deadline(std::chrono::seconds(perPort * (settings.pauseMs / 1000 + 10) + 120));
        int reported = 0;
        auto allPlayed = [&] {
            return std::all_of(receivers.begin(), receivers.end(), [](auto& r) { return r->Finished(); });
        };
        while (!(session.Units() >= total || (allPlayed() && session.Units() + session.Failures() >= total))) {
            if (deadline.Passed()) {
                bench::PrintDidNotFinish("  the soak", deadline.Limit());
                break;
            }
            session.Pump(100ms);
            if (rssAfter50 == 0 && session.Units() >= 50) {
                rssAfter50 = ResidentKiB();
                secondsAt50 = SecondsSince(start);
                cpuAt50 = CpuSeconds() - cpuStart;
            }
            if (session.Units() >= reported + 100) {
                reported = session.Units() / 100 * 100;
                std::printf("  ... %d units after %.0f s, VmRSS %ld KiB\n", session.Units(), SecondsSince(start),
                            ResidentKiB());
                std::fflush(stdout);
            }
        }
        seconds = SecondsSince(start);
        cpu = CpuSeconds() - cpuStart;
        for (auto& receiver : receivers)
            for (const ReceivedImage& image : receiver->Received()) acknowledged += image.reportedOk ? 1 : 0;
        const long rssEnd = ResidentKiB();
        const int units = session.Units();
        std::printf("  units finished          %d of %d (failures %d, receiver acknowledgements %d, port lost %d)\n",
                    units, total, session.Failures(), acknowledged, session.Count(EvPortLost));
        std::printf("  rate                    %.1f units per minute over %.0f s (%.1f from unit 50 on)\n",
                    units / (seconds / 60.0), seconds,
                    units > 50 ? (units - 50) / ((seconds - secondsAt50) / 60.0) : 0.0);
        if (rssAfter50 > 0)
            std::printf("  VmRSS                   %ld KiB after 50 units, %ld KiB at the end: growth %ld KiB "
                        "(goal under 1024)\n",
                        rssAfter50, rssEnd, rssEnd - rssAfter50);
        else
            std::printf("  VmRSS                   %ld KiB at the end (growth needs more than 50 units)\n", rssEnd);
        std::printf("  processor time per unit %.2f ms (engine and simulated receivers; %.2f ms from unit 50 on)\n",
                    units > 0 ? 1000.0 * cpu / units : 0.0,
                    units > 50 ? 1000.0 * (cpu - cpuAt50) / (units - 50) : 0.0);
        std::fflush(stdout);
    }
    if (writer) {
        const auto flushStart = Clock::now();
        writer->Flush();
        std::printf("  records                 %zu written; the writer was done %.1f ms after the last unit\n",
                    records::RecordStore(recordsPath, records::RecordStore::Access::ReadOnly).Query({}).size(),
                    1000.0 * SecondsSince(flushStart));
    }
    for (auto& receiver : receivers) receiver->Stop();
}

// Processor use of this whole process, in % of one core, over `seconds`, while `session`
// pumps events.
double IdleCpuPercent(Session& session, int seconds) {
    const double cpuStart = CpuSeconds();
    const auto start = Clock::now();
    while (SecondsSince(start) < seconds) session.Pump(200ms);
    return 100.0 * (CpuSeconds() - cpuStart) / SecondsSince(start);
}

void Idle(const Settings& settings) {
    std::printf("\nOne idle line, %d s each (the whole process: the line's worker and the event pump)\n",
                settings.idleSeconds);
    UpgradeList list = OneImageList(settings.imageKiB << 10);
    {
        // Nobody at the other end of the cable: the line offers its image and waits.
        PtyPair silent;
        InstallLineManager(std::make_shared<PCCOMLineManager>(std::vector<std::string>{silent.SlavePath()}));
        Session session(list);
        session.StartAll(true);
        session.Pump(1s);
        const double percent = IdleCpuPercent(session, settings.idleSeconds);
        std::printf("  silent port (image offered, auto restart)   %.3f %% of a core (goal under 1 %%)\n", percent);
    }
    {
        // The cable is pulled for good: the line tries the same device path once a second.
        char folder[] = "/tmp/bench-soak-XXXXXX";
        if (!::mkdtemp(folder)) {
            std::printf("  lost port: no temp folder\n");
            return;
        }
        const std::string link = std::string(folder) + "/ttyUSB-gone";
        ReceiverOptions options;
        options.linkPath = link;
        options.receivers = 0;
        SimulatedReceiver receiver(options);
        InstallLineManager(std::make_shared<PCCOMLineManager>(std::vector<std::string>{receiver.DevicePath()}));
        Session session(list);
        session.StartAll(true);
        session.Pump(500ms);
        receiver.Unplug();
        const auto giveUp = Clock::now() + 10s;
        while (session.Count(EvPortLost) == 0 && Clock::now() < giveUp) session.Pump(50ms);
        if (session.Count(EvPortLost) == 0) {
            std::printf("  lost port: the line never reported the port lost (code 20)\n");
        } else {
            const double percent = IdleCpuPercent(session, settings.idleSeconds);
            std::printf("  lost port (waiting for the device)          %.3f %% of a core (goal under 1 %%)\n",
                        percent);
        }
        ::rmdir(folder);
    }
}

bool ParseArguments(int argc, char** argv, Settings& settings) {
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--records") {
            settings.records = true;
            continue;
        }
        if (i + 1 >= argc) return false;
        const long value = std::strtol(argv[++i], nullptr, 10);
        if (value <= 0) return false;
        if (flag == "--units")
            settings.units = int(value);
        else if (flag == "--ports")
            settings.ports = int(value);
        else if (flag == "--image-kib")
            settings.imageKiB = size_t(value);
        else if (flag == "--pause-ms")
            settings.pauseMs = int(value);
        else if (flag == "--idle-seconds")
            settings.idleSeconds = int(value);
        else
            return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    bench::StartBenchmark();
    Settings settings;
    if (!ParseArguments(argc, argv, settings)) {
        std::fprintf(stderr,
                     "usage: bench_soak [--units N] [--ports P] [--image-kib K] [--pause-ms MS] [--idle-seconds S] "
                     "[--records]\n");
        return 2;
    }
    Soak(settings);
    if (settings.records) {
        char folder[] = "/tmp/bench-soak-records-XXXXXX";
        if (!::mkdtemp(folder)) {
            std::printf("records: no temp folder\n");
            return 1;
        }
        const std::string path = std::string(folder) + "/records.sqlite";
        std::printf("\n");
        Soak(settings, path);
        for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((path + suffix).c_str());
        ::rmdir(folder);
    }
    Idle(settings);
    return 0;
}
