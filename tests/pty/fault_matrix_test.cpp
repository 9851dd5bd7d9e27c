// Upgrades over a bad wire and restless receivers: a table of faults, each run over real
// pseudo-terminals with the engine's lines and the front ends' session steps (next image
// on code 12, auto restart on 15, port lost on 20, reconnect on 2). For every case:
//   - the run ends within the case's bound (the test fails, it does not hang, past it);
//   - every image reported programmed (code 12) is one that the receiver took whole and
//     acknowledged, in order, and is byte for byte the package's payload;
//   - the sessions finish as the case expects.
// Each case prints one line "fault matrix | case | PASS/FAIL | figures", to quote as a table.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "protocol/frame.h"
#include "protocol/line_manager.h"
#include "session/line_report_queue.h"
#include "session/line_status.h"
#include "upgrade_data/observer.h"
#include "protocol/protocol_worker.h"
#include "protocol/upgrade_line.h"
#include "protocol/pccom_line_manager.h"
#include "sim/simulated_receiver.h"
#include "support/package_builder.h"
#include "support/temp_folder.h"
#include "support/test_upgrade_image.h"
#include "upgrade_data/data_type.h"

using namespace VelmarToolSet;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

enum class Ending {
    Finished,         // every expected session finished
    PortLostFailed,   // the port went away and the line was closed as failed
    TimedOut,         // nothing more comes; the session deadline closes the line unfinished
    ReceiverFailed,   // the receiver reports "Upgrade Failure!": code 13, nothing programmed
};

struct MatrixCase {
    const char* name;
    ReceiverOptions receiver;
    std::vector<size_t> images;  // payload sizes, in list order (a BOOTER first when two)
    int baudRate = 115200;
    bool autoRestart = false;
    bool stableLink = false;  // the device is a link that survives a pulled cable
    Ending ending = Ending::Finished;
    int sessions = 1;         // "Upgrade finished" expected
    std::chrono::seconds bound{20};
    std::chrono::seconds deadline{0};  // TimedOut: when the line is closed, as --timeout does
};

void PrintTo(const MatrixCase& c, std::ostream* out) { *out << c.name; }

// A status on one line: "InvalidFrame\r\n" shows its line end as \r\n.
std::string OneLine(const std::string& text) {
    std::string out;
    for (char ch : text) {
        if (ch == '\r')
            out += "\\r";
        else if (ch == '\n')
            out += "\\n";
        else
            out += ch;
    }
    return out;
}

MatrixCase Case(const char* name, void (*setUp)(MatrixCase&)) {
    MatrixCase c;
    c.name = name;
    setUp(c);
    return c;
}

const MatrixCase kCases[] = {
    Case("bit errors, 1 in 600 bytes both ways",
         [](MatrixCase& c) {
             c.receiver.bitErrorEvery = 600;
             c.receiver.spareResult = true;  // its loss is a case of its own
             c.receiver.blockSize = 128;
             c.receiver.blockTimeoutMs = 300;
             c.images = {2000, 12000};
         }),
    Case("dropped bytes, 1 in 2500 both ways",
         [](MatrixCase& c) {
             c.receiver.dropByteEvery = 2500;
             c.receiver.spareResult = true;
             c.receiver.blockSize = 256;
             c.receiver.blockTimeoutMs = 300;
             c.images = {12000};
         }),
    Case("garbage bursts with 0x02 before every 5th request",
         [](MatrixCase& c) {
             c.receiver.garbageBurstEvery = 5;
             c.receiver.blockSize = 1024;
             c.receiver.blockTimeoutMs = 500;
             c.images = {2000, 12000};
         }),
    // An image on offer waits for its receiver as long as it takes, so a lost result
    // leaves the unit unreported until the run's deadline (or the next receiver).
    Case("result frame corrupted on the wire",
         [](MatrixCase& c) {
             c.receiver.corruptResult = true;
             c.images = {4000};
             c.ending = Ending::TimedOut;
             c.deadline = 4s;
             c.sessions = 0;
             c.bound = 15s;
         }),
    Case("pulled cable, no auto restart",
         [](MatrixCase& c) {
             c.receiver.closeAfterBytes = 6000;
             c.images = {16000};
             c.ending = Ending::PortLostFailed;
             c.sessions = 0;
         }),
    Case("pulled cable, auto restart, same device back after 1.5 s",
         [](MatrixCase& c) {
             c.receiver.closeAfterBytes = 6000;
             c.receiver.receivers = 2;
             c.receiver.replugAfterMs = 1500;
             c.receiver.pauseBetweenReceiversMs = 60000;  // the next unit comes on the new cable only
             c.images = {16000};
             c.autoRestart = true;
             c.stableLink = true;
         }),
    Case("receiver resets after 6000 data bytes",
         [](MatrixCase& c) {
             c.receiver.resetAfterDataBytes = 6000;
             c.receiver.banner = "BOOT\r\n";
             c.images = {16000};
         }),
    Case("1200 baud, paced byte by byte",
         [](MatrixCase& c) {
             c.receiver.baudRate = 1200;
             c.receiver.byteByByte = true;
             c.receiver.blockSize = 512;
             c.images = {1024};  // about 10 s of wire time
             c.baudRate = 1200;
             c.bound = 40s;
         }),
    // The 49-byte failure frame trickles in for ~410 ms, longer than one 300 ms read.
    Case("1200 baud, byte by byte, the receiver fails the image",
         [](MatrixCase& c) {
             c.receiver.failUpgrade = true;
             c.receiver.byteByByte = true;
             c.receiver.baudRate = 1200;
             c.baudRate = 1200;
             c.images = {300};
             c.ending = Ending::ReceiverFailed;
             c.sessions = 0;
         }),
    Case("9600 baud, paced byte by byte",
         [](MatrixCase& c) {
             c.receiver.baudRate = 9600;
             c.receiver.byteByByte = true;
             c.images = {6000};
             c.baudRate = 9600;
         }),
};

// One receiver as line 0, the list of the case, and the session flow of the front ends.
class FaultMatrix : public ::testing::TestWithParam<MatrixCase>, public Observer {
protected:
    void TearDown() override {
        UpgradeLineManager& manager = TheLineManager();
        for (int i = 0; i < manager.Count(); ++i) {
            manager.Line(i)->Close();
            const auto giveUp = Clock::now() + 15s;
            while (!manager.Line(i)->IsIdle()) {
                if (Clock::now() > giveUp) {
                    // A worker that ignores Close would hang the suite: fail it loudly instead.
                    std::fprintf(stderr, "fault matrix: line %d did not close within 15 s\n", i);
                    std::fflush(nullptr);
                    std::_Exit(1);
                }
                Pump(10ms);
            }
            manager.Line(i)->JoinWorker();
            auto& observers = manager.LineInfo(i)->Observers;
            observers.erase(std::remove(observers.begin(), observers.end(), this), observers.end());
        }
        receiver.reset();
    }

    void SetUpCase(const MatrixCase& c) {
        ReceiverOptions options = c.receiver;
        if (c.images.size() > 1) {
            // The boot loader restarts after each image and asks for the next one.
            options.receivers = static_cast<int>(c.images.size());
            options.pauseBetweenReceiversMs = 300;
        }
        if (c.stableLink) options.linkPath = folder.PathOf("ttyUSB-receiver");
        receiver = std::make_unique<SimulatedReceiver>(options);
        receiver->Start();
        InstallLineManager(std::make_shared<PCCOMLineManager>(std::vector<std::string>{receiver->DevicePath()}));
        TheLineManager().LineInfo(0)->Observers.push_back(this);
        for (size_t k = 0; k < c.images.size(); ++k) {
            const uint8_t type = k == 0 && c.images.size() > 1 ? kDataTypeBooter : 2;
            const std::string name = "image" + std::to_string(k) + ".pck";
            list.AddFile(folder.Write(name, sl_test::MakePackage(type, sl_test::PatternPayload(c.images[k], static_cast<unsigned>(40 + k)))));
        }
        // Loaded packages all carry Id -1: number them, so that a code 12 names its image.
        for (size_t k = 0; k < list.Buffers.size(); ++k) {
            list.Buffers[k]->Id = static_cast<int>(k) + 1;
            packages[list.Buffers[k]->Id] = list.Buffers[k]->Data;
        }
        autoRestart = c.autoRestart;
    }

    NotificationCallback Poster() { return reports_->EventPoster(); }

    // Hands queued events to the line record, on this thread, for up to `time`.
    void Pump(std::chrono::milliseconds time) {
        reports_->DeliverFor(time, [](const LineReport& r) { TheLineManager().LineInfo(r.line)->Notify(r.code, r.value); });
    }

    std::shared_ptr<UpgradeLine> Line() { return TheLineManager().Line(0); }
    int Count(int code) const { return static_cast<int>(std::count(codes.begin(), codes.end(), code)); }

    // --- Observer: the front ends' session flow ----------------------------------------
    void OnLineText(int, std::string) override {}
    void OnListChanged() override {}
    void OnLineEvent(int line, int code, int value) override {
        codes.push_back(code);
        std::shared_ptr<UpgradeLine> upgradeLine = Line();
        const LineStatus status = StatusForEvent(upgradeLine, code, value);
        if (status.text) lastStatus = *status.text;
        switch (code) {
        case EvCannotOpen:
        case EvUpgradeFailure:
            failed = true;
            break;
        case EvUpgradeOk:
            reportedIds.push_back(value);
            if (FinishImage(*upgradeLine) == ImageOutcome::SessionFinished) {
                ++sessionsFinished;
                lastStatus = "Upgrade finished";
            }
            break;
        case EvLinkLost:
            RestartAfterLinkLost(*upgradeLine, list, Poster(), autoRestart);
            break;
        case EvPortLost:
            portLostStatus = lastStatus;
            if (HandlePortLost(*upgradeLine) == PortLostOutcome::Failed) portLostFailed = true;
            break;
        case EvConnected:
            if (value == kReconnected) {
                ++reconnects;
                RestartAfterReconnect(*upgradeLine, list, Poster(), autoRestart);
            }
            break;
        default:
            break;
        }
        (void)line;
    }

    sl_test::TempFolder folder;
    std::unique_ptr<SimulatedReceiver> receiver;
    UpgradeList list;
    std::map<int, std::string> packages;  // buffer Id -> the package bytes
    bool autoRestart = false;

    std::vector<int> codes;
    std::vector<int> reportedIds;  // values of code 12, in order
    int sessionsFinished = 0;
    int reconnects = 0;
    bool failed = false;
    bool portLostFailed = false;
    std::string lastStatus;
    std::string portLostStatus;  // shown on code 20

    std::shared_ptr<LineReportQueue> reports_ = std::make_shared<LineReportQueue>();
};

TEST_P(FaultMatrix, EndsInTimeAndReportsOnlyWholeAcknowledgedImages) {
    const MatrixCase& c = GetParam();
    SetUpCase(c);
    const auto start = Clock::now();
    Line()->SetBaudRate(c.baudRate);
    ASSERT_TRUE(Line()->Start(Poster(), list, c.autoRestart));

    bool timedOut = false;
    auto ended = [&] {
        if (c.ending == Ending::TimedOut) {
            if (!timedOut && Clock::now() - start > c.deadline) {
                Line()->Close();
                timedOut = true;
            }
            return timedOut && Line()->IsIdle();
        }
        if (c.ending == Ending::PortLostFailed) return portLostFailed && Line()->IsIdle() && receiver->Finished();
        if (c.ending == Ending::ReceiverFailed) return Count(EvUpgradeFailure) > 0 && receiver->Finished();
        return sessionsFinished >= c.sessions && receiver->Finished();
    };
    bool inTime = true;
    while (!ended()) {
        if (Clock::now() - start > c.bound) {
            inTime = false;
            break;
        }
        Pump(20ms);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    Pump(300ms);  // a late report would still count against the case

    std::vector<std::string> faults;  // what went wrong, in words
    if (!inTime) {
        faults.push_back("did not end within " + std::to_string(c.bound.count()) + " s (receiver " +
                         (receiver->Finished() ? "finished" : "still playing") + ", status \"" +
                         OneLine(lastStatus) + "\")");
    }

    // Every code 12 matches, in order, an image the receiver took whole and acknowledged.
    const std::vector<ReceivedImage> received = receiver->Received();
    size_t next = 0;
    for (int id : reportedIds) {
        const auto package = packages.find(id);
        if (package == packages.end()) {
            faults.push_back("code 12 for an unknown image id " + std::to_string(id));
            continue;
        }
        const std::string header = package->second.substr(0, kHeaderPayloadSize);
        while (next < received.size() && !(received[next].reportedOk && received[next].header == header)) ++next;
        if (next == received.size()) {
            faults.push_back("image id " + std::to_string(id) + " reported programmed but not acknowledged whole");
            break;
        }
        if (!(received[next].data == package->second.substr(kPackageHeaderSize)))
            faults.push_back("image id " + std::to_string(id) + " reported programmed with other bytes");
        ++next;
    }
    int acknowledged = 0;
    for (const ReceivedImage& image : received) {
        if (!image.reportedOk) continue;
        ++acknowledged;
        const bool known = std::any_of(packages.begin(), packages.end(), [&](const auto& p) {
            return image.header == p.second.substr(0, kHeaderPayloadSize) &&
                   image.data == p.second.substr(kPackageHeaderSize);
        });
        if (!known) faults.push_back("the receiver acknowledged an image that is no package's payload");
    }

    if (sessionsFinished != c.sessions)
        faults.push_back("finished " + std::to_string(sessionsFinished) + " sessions, expected " +
                         std::to_string(c.sessions));
    if (c.ending == Ending::PortLostFailed) {
        if (!portLostFailed) faults.push_back("no port-lost failure (code 20 without auto restart)");
        if (portLostStatus.rfind("Port lost: ", 0) != 0)
            faults.push_back("code 20 showed \"" + portLostStatus + "\", not \"Port lost: <reason>\"");
        else if (lastStatus != portLostStatus)
            faults.push_back("the line ended showing \"" + OneLine(lastStatus) + "\", not \"" + portLostStatus + "\"");
    } else if (c.ending == Ending::ReceiverFailed) {
        if (Count(EvUpgradeFailure) != 1) faults.push_back("the receiver's failure was not reported once (code 13)");
    } else if (failed) {
        faults.push_back("a failure was reported (code 3 or 13)");
    }
    if (c.stableLink && reconnects == 0) faults.push_back("the line never reopened the device");
    if (c.receiver.resetAfterDataBytes >= 0 && receiver->Resets() != 1) faults.push_back("the receiver did not reset");

    const WireFaultCounts wire = receiver->Faults();
    std::printf("fault matrix | %-52s | %s | %5.1f s | finished %d/%d, code 12 x%d, acked %d, invalid frames %d, "
                "bad blocks %d, flips %lld/%lld, drops %lld/%lld, bursts %d, resets %d, port lost %d, reconnects %d | "
                "%s\n",
                c.name, faults.empty() ? "PASS" : "FAIL", seconds, sessionsFinished, c.sessions,
                static_cast<int>(reportedIds.size()), acknowledged, Count(EvInvalidFrame), receiver->BadBlocks(),
                wire.flippedToPc, wire.flippedFromPc, wire.droppedToPc, wire.droppedFromPc, wire.garbageBursts,
                receiver->Resets(), Count(EvPortLost), reconnects,
                (faults.empty() ? OneLine(lastStatus) : faults.front()).c_str());
    std::fflush(stdout);
    for (const std::string& fault : faults) ADD_FAILURE() << fault;
}

INSTANTIATE_TEST_SUITE_P(Cases, FaultMatrix, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<MatrixCase>& testCase) {
                             std::string name;
                             for (const char* p = testCase.param.name; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name.push_back(*p);
                             return name;
                         });

}  // namespace
