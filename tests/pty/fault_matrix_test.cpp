// Upgrades over a bad wire and restless receivers: a table of faults, each run over real
// pseudo-terminals with the engine's lines and the front ends' own upgrade session (next
// image on EvUpgradeOk, auto restart on EvLinkLost, port lost on EvPortLost, reconnect on
// EvConnected), so that a fault in the session layer fails the matrix too. For every case:
//   - the run ends within the case's bound (the test fails, it does not hang, past it);
//   - every image reported programmed (EvUpgradeOk) is one that the receiver took whole and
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
#include "session/session_view.h"
#include "session/upgrade_session.h"
#include "protocol/composite_line.h"
#include "serial/baud_rates.h"
#include "upgrade_data/observer.h"
#include "protocol/protocol_worker.h"
#include "protocol/upgrade_line.h"
#include "protocol/pccom_line_manager.h"
#include "sim/simulated_line_manager.h"
#include "sim/simulated_receiver.h"
#include "support/case_name.h"
#include "support/close_lines.h"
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
    ReceiverFailed,   // the receiver reports "Upgrade Failure!": EvUpgradeFailure, nothing programmed
};

struct MatrixCase {
    const char* name;
    ReceiverOptions receiver;
    std::vector<size_t> images;  // payload sizes, in list order (a BOOTER first when two)
    int baudRate = kDefaultBaudRate;
    bool autoRestart = false;
    bool stableLink = false;  // the device is a link (or in-memory port) that survives a pulled cable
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
    // The in-memory line of --simulate on Windows, with the same faults.
    Case("in-memory line: bit errors, 1 in 600 bytes both ways",
         [](MatrixCase& c) {
             c.receiver.cable = CableKind::InMemory;
             c.receiver.bitErrorEvery = 600;
             c.receiver.spareResult = true;
             c.receiver.blockSize = 128;
             c.receiver.blockTimeoutMs = 300;
             c.images = {2000, 12000};
         }),
    Case("in-memory line: pulled cable, no auto restart",
         [](MatrixCase& c) {
             c.receiver.cable = CableKind::InMemory;
             c.receiver.closeAfterBytes = 6000;
             c.images = {16000};
             c.ending = Ending::PortLostFailed;
             c.sessions = 0;
         }),
    Case("in-memory line: pulled cable, auto restart, back after 1.5 s",
         [](MatrixCase& c) {
             c.receiver.cable = CableKind::InMemory;
             c.receiver.closeAfterBytes = 6000;
             c.receiver.receivers = 2;
             c.receiver.replugAfterMs = 1500;
             c.receiver.pauseBetweenReceiversMs = 60000;
             c.images = {16000};
             c.autoRestart = true;
             c.stableLink = true;
         }),
    Case("in-memory line: 9600 baud, paced byte by byte",
         [](MatrixCase& c) {
             c.receiver.cable = CableKind::InMemory;
             c.receiver.baudRate = 9600;
             c.receiver.byteByByte = true;
             c.images = {6000};
             c.baudRate = 9600;
         }),
};

// What the front ends show of the session, kept for the checks.
class MatrixView : public SessionView {
public:
    void SetStatus(int, const std::string& text) override { lastStatus = text; }
    void SetProgress(int, unsigned) override {}
    void SetReadProgress(int, unsigned) override {}
    void SetCount(int, int count) override { sessionsFinished = count; }
    void ShowMessage(const std::string&, const std::string&) override {}
    bool AskSavePath(int, ReadKind, std::string&) override { return false; }
    void ReadBackSaved(int, const std::string&, size_t, const std::string&) override {}
    void PortFailed(int, int code, const std::string& status) override {
        if (code != EvPortLost) return;
        portLostFailed = true;
        portLostStatus = status;
    }

    int sessionsFinished = 0;  // the count the line's row shows
    bool portLostFailed = false;
    std::string lastStatus;
    std::string portLostStatus;  // shown when the lost port failed the line
};

// One receiver as line 0, the list of the case, and the upgrade session of the front ends.
class FaultMatrix : public ::testing::TestWithParam<MatrixCase>, public Observer {
protected:
    void TearDown() override {
        sl_test::CloseAndJoinLines([this] { Pump(10ms); }, this, 15s);
        receiver.reset();
    }

    void SetUpCase(const MatrixCase& c) {
        ReceiverOptions options = c.receiver;
        if (c.images.size() > 1) {
            // The boot loader restarts after each image and asks for the next one.
            options.receivers = static_cast<int>(c.images.size());
            options.pauseBetweenReceiversMs = 300;
        }
        const bool inMemory = options.cable == CableKind::InMemory;
        if (c.stableLink && !inMemory) options.linkPath = folder.PathOf("ttyUSB-receiver");  // a port keeps its name
        receiver = std::make_unique<SimulatedReceiver>(options);
        receiver->Start();
        if (inMemory)
            InstallSimulatedLines({PortOf(*receiver)});
        else
            InstallLineManager(std::make_shared<PCCOMLineManager>(std::vector<std::string>{receiver->DevicePath()}));
        TheLineManager().LineInfo(0)->Observers.push_back(this);
        group.AddLine(TheLineManager().Line(0));
        for (size_t k = 0; k < c.images.size(); ++k) {
            const uint8_t type = k == 0 && c.images.size() > 1 ? kDataTypeBooter : 2;
            const std::string name = "image" + std::to_string(k) + ".pck";
            list.AddFile(folder.Write(name, sl_test::MakePackage(type, sl_test::PatternPayload(c.images[k], static_cast<unsigned>(40 + k)))));
        }
        // Loaded packages all carry Id -1: number them, so that an EvUpgradeOk names its image.
        for (size_t k = 0; k < list.Buffers.size(); ++k) {
            list.Buffers[k]->Id = static_cast<int>(k) + 1;
            packages[list.Buffers[k]->Id] = list.Buffers[k]->Data;
        }
        const bool autoRestart = c.autoRestart;
        session = std::make_unique<UpgradeSession>(view, group, list, reports_->EventPoster(),
                                                   [autoRestart] { return autoRestart; });
    }

    // Hands queued events to the line record, on this thread, for up to `time`.
    void Pump(std::chrono::milliseconds time) {
        reports_->DeliverFor(time, [](const LineReport& r) { TheLineManager().LineInfo(r.line)->Notify(r.code, r.value); });
    }

    std::shared_ptr<UpgradeLine> Line() { return TheLineManager().Line(0); }
    int Count(int code) const { return static_cast<int>(std::count(codes.begin(), codes.end(), code)); }

    // --- Observer: every event goes to the session, as in the front ends -----------------
    void OnLineText(int, std::string) override {}
    void OnListChanged() override {}
    void OnLineEvent(int line, int code, int value) override {
        codes.push_back(code);
        if (code == EvUpgradeOk) reportedIds.push_back(value);
        if (code == EvConnected && value == kReconnected) ++reconnects;
        session->OnLineEvent(line, code, value);
    }

    sl_test::TempFolder folder;
    std::unique_ptr<SimulatedReceiver> receiver;
    UpgradeList list;
    std::map<int, std::string> packages;  // buffer Id -> the package bytes
    CompositeUpgradeLine group;
    MatrixView view;
    std::unique_ptr<UpgradeSession> session;

    std::vector<int> codes;
    std::vector<int> reportedIds;  // values of EvUpgradeOk, in order
    int reconnects = 0;

    std::shared_ptr<LineReportQueue> reports_ = std::make_shared<LineReportQueue>();
};

TEST_P(FaultMatrix, EndsInTimeAndReportsOnlyWholeAcknowledgedImages) {
    const MatrixCase& c = GetParam();
    SetUpCase(c);
    const auto start = Clock::now();
    session->Start(c.baudRate);
    ASSERT_TRUE(Line()->IsRunning());

    bool timedOut = false;
    auto ended = [&] {
        if (c.ending == Ending::TimedOut) {
            if (!timedOut && Clock::now() - start > c.deadline) {
                session->TimeOutUnfinished();
                timedOut = true;
            }
            return timedOut && Line()->IsIdle();
        }
        if (c.ending == Ending::PortLostFailed) return view.portLostFailed && Line()->IsIdle() && receiver->Finished();
        if (c.ending == Ending::ReceiverFailed) return Count(EvUpgradeFailure) > 0 && receiver->Finished();
        return view.sessionsFinished >= c.sessions && receiver->Finished();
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
                         OneLine(view.lastStatus) + "\")");
    }

    // Every EvUpgradeOk matches, in order, an image the receiver took whole and acknowledged.
    const std::vector<ReceivedImage> received = receiver->Received();
    size_t next = 0;
    for (int id : reportedIds) {
        const auto package = packages.find(id);
        if (package == packages.end()) {
            faults.push_back("EvUpgradeOk for an unknown image id " + std::to_string(id));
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

    if (view.sessionsFinished != c.sessions)
        faults.push_back("finished " + std::to_string(view.sessionsFinished) + " sessions, expected " +
                         std::to_string(c.sessions));
    if (c.ending == Ending::PortLostFailed) {
        if (!view.portLostFailed) faults.push_back("no port-lost failure (EvPortLost without auto restart)");
        if (view.portLostStatus.rfind("Port lost: ", 0) != 0)
            faults.push_back("EvPortLost showed \"" + view.portLostStatus + "\", not \"Port lost: <reason>\"");
        else if (view.lastStatus != view.portLostStatus)
            faults.push_back("the line ended showing \"" + OneLine(view.lastStatus) + "\", not \"" + view.portLostStatus +
                             "\"");
    } else if (c.ending == Ending::ReceiverFailed) {
        if (Count(EvUpgradeFailure) != 1) faults.push_back("the receiver's failure was not reported once");
        if (session->Outcome(0) != PortOutcome::Failed) faults.push_back("the session did not count the port failed");
    } else if (Count(EvCannotOpen) + Count(EvUpgradeFailure) > 0) {
        faults.push_back("a failure was reported (EvCannotOpen or EvUpgradeFailure)");
    } else if (c.ending == Ending::Finished && !c.autoRestart && session->Outcome(0) != PortOutcome::Finished) {
        faults.push_back("the session did not count the port finished");
    }
    if (c.stableLink && reconnects == 0) faults.push_back("the line never reopened the device");
    if (c.receiver.resetAfterDataBytes >= 0 && receiver->Resets() != 1) faults.push_back("the receiver did not reset");

    const WireFaultCounts wire = receiver->Faults();
    std::printf("fault matrix | %-52s | %s | %5.1f s | finished %d/%d, upgrade ok x%d, acked %d, invalid frames %d, "
                "bad blocks %d, flips %lld/%lld, drops %lld/%lld, bursts %d, resets %d, port lost %d, reconnects %d | "
                "%s\n",
                c.name, faults.empty() ? "PASS" : "FAIL", seconds, view.sessionsFinished, c.sessions,
                static_cast<int>(reportedIds.size()), acknowledged, Count(EvInvalidFrame), receiver->BadBlocks(),
                wire.flippedToPc, wire.flippedFromPc, wire.droppedToPc, wire.droppedFromPc, wire.garbageBursts,
                receiver->Resets(), Count(EvPortLost), reconnects,
                (faults.empty() ? OneLine(view.lastStatus) : faults.front()).c_str());
    std::fflush(stdout);
    for (const std::string& fault : faults) ADD_FAILURE() << fault;
}

INSTANTIATE_TEST_SUITE_P(Cases, FaultMatrix, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<MatrixCase>& testCase) {
                             return sl_test::CaseName(testCase.param.name);
                         });

}  // namespace
