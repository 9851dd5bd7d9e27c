// The in-memory serial line (what --simulate uses where there are no pseudo-terminals):
// the simulated receiver and sender against the engine's lines and the front ends' own
// sessions over MemoryLineManager.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "protocol/composite_line.h"
#include "protocol/event_codes.h"
#include "protocol/line_manager.h"
#include "protocol/upgrade_line.h"
#include "session/line_report_queue.h"
#include "session/read_back_session.h"
#include "session/session_view.h"
#include "session/upgrade_session.h"
#include "sim/simulated_line_manager.h"
#include "sim/simulated_sender.h"
#include "support/case_name.h"
#include "support/close_lines.h"
#include "support/package_builder.h"
#include "support/temp_folder.h"
#include "support/test_upgrade_image.h"
#include "upgrade_data/observer.h"

using namespace VelmarToolSet;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Bounds each wait in PumpUntil, so a session that never ends fails its case instead of hanging
// the run.
constexpr auto kHangGuard = 30s;

enum class Run { Upgrade, ReadPrograms };
enum class Ending { Done, PortLost };

struct LineCase {
    const char* name;
    Run run;
    Ending ending;
    size_t bytes;           // image payload, or program data read back
    int baudRate = 0;       // the simulator's pacing; 0: full speed
    // Upgrade runs hand this to the receiver as closeAfterBytes, read-back runs to the sender as
    // closeAfterBytesSent.
    long long pullAfter = -1;  // the cable is pulled after this many bytes; -1 never
};

void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

// At ten bits a byte, 115200 baud carries 11520 bytes a second, so the paced cases of 12000 bytes
// need about 1.04 s, far below kHangGuard. The pull points, 30000 of 100000 and 50000 of 150000,
// must stay below the size for the port to be lost during the transfer.
const LineCase kLineCases[] = {
    {"upgrade at full speed", Run::Upgrade, Ending::Done, 200000},
    {"upgrade paced at 115200 baud", Run::Upgrade, Ending::Done, 12000, 115200},
    {"upgrade, cable pulled in the middle", Run::Upgrade, Ending::PortLost, 100000, 0, 30000},
    {"read-back of program data", Run::ReadPrograms, Ending::Done, 150000},
    {"read-back paced at 115200 baud", Run::ReadPrograms, Ending::Done, 12000, 115200},
    {"read-back, cable pulled in the middle", Run::ReadPrograms, Ending::PortLost, 150000, 0, 50000},
};

// What a front end shows, kept for the checks; read-back data goes to the temp folder.
class KeptView : public SessionView {
public:
    explicit KeptView(const sl_test::TempFolder& folder) : folder_(folder) {}

    void SetStatus(int, const std::string& text) override { lastStatus = text; }
    void SetProgress(int, unsigned) override {}
    void SetReadProgress(int, unsigned) override {}
    // Each call overwrites the count, and it stays 0 when no call comes, which the lost-port check
    // relies on.
    void SetCount(int, int count) override { finished = count; }
    void ShowMessage(const std::string&, const std::string&) override {}
    // Answers at once with a fixed path, so a read-back runs through without a user.
    bool AskSavePath(int, ReadKind, std::string& path) override {
        path = folder_.PathOf("read.bin");
        return true;
    }
    // savedPath stays empty until this call, so the test reads an empty path as "nothing was
    // saved".
    void ReadBackSaved(int, const std::string& path, size_t, const std::string& error) override {
        savedPath = path;
        saveError = error;
    }
    void PortFailed(int, int code, const std::string& status) override {
        if (code == EvPortLost) portLostStatus = status;
    }

    int finished = 0;
    std::string lastStatus;
    std::string portLostStatus;
    std::string savedPath;
    std::string saveError;

private:
    // Held by reference, so the folder must outlive the view; the fixture declares it first for
    // that reason.
    const sl_test::TempFolder& folder_;
};

class InMemoryLine : public ::testing::TestWithParam<LineCase>, public Observer {
protected:
    // The closing helper is given Pump so that reports can still be delivered while the lines
    // close. The simulated devices are dropped only afterwards, because until then the lines may
    // still be using their other end.
    void TearDown() override {
        sl_test::CloseAndJoinLines([this] { Pump(10ms); }, this, 15s);
        receivers.clear();
        senders.clear();
    }

    void Watch() {
        TheLineManager().LineInfo(0)->Observers.push_back(this);
        group.AddLine(TheLineManager().Line(0));
    }

    // A report with code 0 carries status text and goes straight to the read-back session, or is
    // dropped when there is none. Any other code goes through the line's observers.
    void Pump(std::chrono::milliseconds time) {
        reports->DeliverFor(time, [this](const LineReport& r) {
            if (r.code == 0 && readSession)
                readSession->OnStatus(r.line, r.status);
            else if (r.code != 0)
                TheLineManager().LineInfo(r.line)->Notify(r.code, r.value);
        });
    }

    // The condition is tested before the deadline, so one that already holds returns true without
    // pumping.
    bool PumpUntil(const std::function<bool()>& done) {
        const auto end = Clock::now() + kHangGuard;
        while (!done()) {
            if (Clock::now() > end) return false;
            Pump(20ms);
        }
        return true;
    }

    void OnLineText(int, std::string) override {}
    void OnListChanged() override {}
    void OnLineEvent(int line, int code, int value) override {
        if (code == EvPortLost) ++portLostEvents;
        if (upgradeSession) upgradeSession->OnLineEvent(line, code, value);
        if (readSession) readSession->OnLineEvent(line, code, value);
    }

    // Members are destroyed in reverse order, so the sessions go before the list, group, view and
    // folder they were built on. Keep this order when adding members.
    sl_test::TempFolder folder;
    KeptView view{folder};
    std::vector<std::unique_ptr<SimulatedReceiver>> receivers;
    std::vector<std::unique_ptr<SimulatedSender>> senders;
    CompositeUpgradeLine group;
    UpgradeList list;
    std::unique_ptr<UpgradeSession> upgradeSession;
    std::unique_ptr<ReadBackSession> readSession;
    int portLostEvents = 0;
    std::shared_ptr<LineReportQueue> reports = std::make_shared<LineReportQueue>();
};

TEST_P(InMemoryLine, EndsAsTheCaseSays) {
    const LineCase& c = GetParam();
    const auto start = Clock::now();
    std::string sent;  // the bytes that must arrive whole
    if (c.run == Run::Upgrade) {
        ReceiverOptions options;
        options.cable = CableKind::InMemory;
        options.baudRate = c.baudRate;
        options.closeAfterBytes = c.pullAfter;
        receivers = InstallSimulatedLineManager(1, options);
        Watch();
        sent = sl_test::PatternPayload(c.bytes, 7);
        list.AddFile(folder.Write("app.pck", sl_test::MakePackage(2, sent)));
        upgradeSession = std::make_unique<UpgradeSession>(view, group, list, reports->EventPoster(), [] { return false; });
        upgradeSession->Start(115200);
        // A failed port must count as done too, since the pulled-cable case also has to get past
        // this wait.
        ASSERT_TRUE(PumpUntil([&] { return upgradeSession->AllDone(); })) << view.lastStatus;
    } else {
        SenderOptions options;
        options.cable = CableKind::InMemory;
        options.baudRate = c.baudRate;
        options.closeAfterBytesSent = c.pullAfter;
        sent = options.programData = MakeDemoProgramData(c.bytes);
        senders.push_back(std::make_unique<SimulatedSender>(options));
        senders.back()->Start();
        // The sender has to exist first, because the installed line is made from its port.
        InstallSimulatedLines({PortOf(*senders.back())});
        Watch();
        readSession = std::make_unique<ReadBackSession>(view, group);
        readSession->Start(ReadKind::Programs, 115200, reports->EventPoster(), reports->StatusPoster());
        ASSERT_TRUE(PumpUntil([&] { return !readSession->AnyRunning(); }));
        // Gives reports still in the queue a last chance to arrive before the counters and the
        // view are checked.
        Pump(50ms);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

    std::string name;
    TheLineManager().PortName(0, name);
    // rfind with start position 0 can match only at the beginning, so this is a prefix test.
    EXPECT_EQ(name.rfind("SIM", 0), 0u) << name;
    if (c.ending == Ending::PortLost) {
        // Exactly one, so a loss that is announced twice fails as well.
        EXPECT_EQ(portLostEvents, 1);
        EXPECT_EQ(TheLineManager().Line(0)->PortLostReason(), name + ": the line hung up");
        if (c.run == Run::Upgrade) {
            EXPECT_EQ(view.portLostStatus, "Port lost: " + name + ": the line hung up");
            EXPECT_EQ(upgradeSession->Outcome(0), PortOutcome::Failed);
            EXPECT_EQ(view.finished, 0);
        } else {
            EXPECT_TRUE(view.savedPath.empty()) << "nothing is saved from a lost port";
        }
    } else if (c.run == Run::Upgrade) {
        EXPECT_EQ(portLostEvents, 0);
        EXPECT_EQ(upgradeSession->Outcome(0), PortOutcome::Finished) << view.lastStatus;
        const auto received = receivers[0]->Received();
        // Stops here on any other count, because received[0] is read next.
        ASSERT_EQ(received.size(), 1u);
        EXPECT_TRUE(received[0].reportedOk);
        // Compared inside EXPECT_TRUE so that a mismatch prints the short message and not two
        // payloads of up to 200000 bytes.
        EXPECT_TRUE(received[0].data == sent) << "the image arrived with other bytes";
    } else {
        EXPECT_EQ(portLostEvents, 0);
        EXPECT_EQ(view.saveError, "");
        ASSERT_FALSE(view.savedPath.empty()) << view.lastStatus;
        const std::string file = sl_test::ReadWholeFile(view.savedPath);
        // Must come before the tail comparison: with a file shorter than the data, the unsigned
        // subtraction would wrap and substr would throw.
        ASSERT_GE(file.size(), sent.size());
        // Only the tail is compared, so the saved file may carry other bytes ahead of the program
        // data.
        EXPECT_TRUE(file.substr(file.size() - sent.size()) == sent) << "the data was saved with other bytes";
    }
    // Ten bits a byte: 12000 * 10 / 115200 gives 1.04 s. It is printed beside the measured time
    // and not checked; unpaced cases print 0.
    const double wire = c.baudRate > 0 ? double(c.bytes) * 10 / c.baudRate : 0;
    std::printf("in-memory line | %-40s | %.2f s (payload wire time %.2f s)\n", c.name, seconds, wire);
}

INSTANTIATE_TEST_SUITE_P(Cases, InMemoryLine, ::testing::ValuesIn(kLineCases),
                         [](const ::testing::TestParamInfo<LineCase>& testCase) {
                             // The case names hold spaces and commas, which GoogleTest does not
                             // accept in a parameterized test's name.
                             return sl_test::CaseName(testCase.param.name);
                         });

}  // namespace
