// The main window and a records server that takes the connection but never answers (a
// hung server behind its port): the status line counts the units that wait and says the
// server is away, and closing the window waits for it at most briefly.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "gui/wx_text.h"
#include "records/record_store.h"
#include "sim/sample_image.h"
#include "sim/simulated_line_manager.h"
#include "support/upgrader_frame_fixture.h"

SL_GUI_TEST_ENVIRONMENT(RavenflasherApp);

namespace {

using namespace VelmarToolSet;
using Clock = std::chrono::steady_clock;

// A loopback port whose connections the system completes (the backlog) but nobody serves.
class SilentServer {
public:
    SilentServer() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(fd_, 16) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        port_ = ntohs(address.sin_port);
    }
    ~SilentServer() {
        if (fd_ >= 0) close(fd_);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    int Port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

class RecordsServerWindowTest : public sl_test::UpgraderFrameFixture {
protected:
    void InstallLines() override { receivers_ = InstallSimulatedLineManager(2, {}); }
    void SetUp() override {
        UpgraderFrameFixture::SetUp();
        for (int i = 0; i < TheLineManager().Count(); ++i) TheLineManager().LineInfo(i)->Observers.push_back(frame_);
    }
    void TearDown() override {
        UpgraderFrameFixture::TearDown();
        receivers_.clear();
    }
    std::string StatusLine() const { return ToStdString(frame_->GetStatusBar()->GetStatusText()); }

    std::string db_ = temp_.PathOf("records.sqlite");
    std::vector<std::unique_ptr<SimulatedReceiver>> receivers_;
};

TEST_F(RecordsServerWindowTest, AServerThatNeverAnswersIsShownAwayAndHoldsTheCloseAtMostBriefly) {
    SilentServer server;
    ASSERT_GT(server.Port(), 0);
    frame_->KeepRecords(db_, "bench-7",
                        "postgresql://loader@127.0.0.1:" + std::to_string(server.Port()) + "/line?connect_timeout=2");
    ASSERT_EQ(frame_->AddUpgradeFile(temp_.Write("app.pck", MakeSampleImage(6000)).c_str()), 0);
    SetTick(0, "1");
    SetTick(1, "1");
    frame_->StartUpgrade();
    ASSERT_TRUE(sl_test::PumpEventsUntil([&] {
        const std::string shown = StatusLine();
        return shown.rfind("Records waiting for the records server: 2", 0) == 0 &&
               shown.find("server away: ") != std::string::npos &&
               shown.find("no answer from the server within 2 s") != std::string::npos;
    })) << StatusLine();
    EXPECT_EQ(StatusLine().find('\n'), std::string::npos);

    // Into the next try (after the first pause of 1 s): the window closes while it waits.
    const Clock::time_point retrying = Clock::now() + std::chrono::milliseconds(1500);
    sl_test::PumpEventsUntil([&] { return Clock::now() >= retrying; });
    const Clock::time_point asked = Clock::now();
    CloseFrame();
    const double seconds = std::chrono::duration<double>(Clock::now() - asked).count();
    std::printf("window closed %.2f s after the close with the server not answering\n", seconds);
    EXPECT_LT(seconds, 5.0);
    EXPECT_EQ(records::RecordStore(db_, records::RecordStore::Access::ReadOnly).CountWaiting(), 2u);
}

}  // namespace
