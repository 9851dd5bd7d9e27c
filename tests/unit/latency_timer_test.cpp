// What an adapter's latency timer costs, how its file is read, and the simulated
// adapter that holds bytes back by it.
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "serial/latency_timer.h"
#include "sim/adapter_latency_timer.h"
#include "support/temp_folder.h"

using namespace VelmarToolSet;

namespace {

struct CostCase {
    int timerMs;
    int baudRate;
    double secondsPerMegabyte;
    double percent;
    const char* text;
};

// 512 requests per MiB of 2048-byte blocks; a MiB takes 91.0 s on the wire at 115200.
const CostCase kCostCases[] = {
    {16, 115200, 8.192, 8.257, "up to 8.2 s per MB at 115200 baud (8 %)"},
    {1, 115200, 0.512, 0.559, "up to 0.5 s per MB at 115200 baud (1 %)"},
    {16, 9600, 8.192, 0.744, "up to 8.2 s per MB at 9600 baud (1 %)"},
    {255, 115200, 130.56, 58.922, "up to 130.6 s per MB at 115200 baud (59 %)"},
    {0, 115200, 0, 0, "up to 0.0 s per MB at 115200 baud (0 %)"},
};

TEST(LatencyTimerCost, RequestsPerMegabyteTimesTheTimer) {
    for (const CostCase& c : kCostCases) {
        SCOPED_TRACE(c.text);
        const LatencyCost cost = LatencyTimerCost(c.timerMs, c.baudRate);
        // The table is rounded to three decimals, hence the tolerance.
        EXPECT_NEAR(cost.secondsPerMegabyte, c.secondsPerMegabyte, 0.001);
        EXPECT_NEAR(cost.percent, c.percent, 0.001);
        // The text rounds further than the numbers: 0.512 s becomes "0.5 s" and 0.559 % becomes "1
        // %".
        EXPECT_EQ(LatencyCostText(c.timerMs, c.baudRate), c.text);
    }
}

// Values from 0 to 255 count, with or without a newline; 256, -1, words and an empty file give no
// value.
TEST(LatencyTimerFile, ReadsOnlyAByteSizedNumber) {
    sl_test::TempFolder folder;
    const struct {
        const char* content;
        std::optional<int> timer;
    } cases[] = {{"16\n", 16}, {"1", 1}, {"0\n", 0}, {"256\n", std::nullopt}, {"-1\n", std::nullopt},
                 {"fast\n", std::nullopt}, {"", std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        // Each case overwrites the same file, so the timer has to be read anew on every call.
        EXPECT_EQ(ReadLatencyTimer(folder.Write("latency_timer", c.content)), c.timer);
    }
    // A missing file gives the same answer as an unusable one, not an exception.
    EXPECT_EQ(ReadLatencyTimer(folder.PathOf("missing")), std::nullopt);
    EXPECT_EQ(LatencyTimerFile("/tmp/t/", "ttyUSB3"), "/tmp/t/sys/bus/usb-serial/devices/ttyUSB3/latency_timer");
}

// A cable end that keeps what reaches the PC.
class RecordingCable : public CableEnd {
public:
    // Keeps a reference, so the string must outlive the cable; the tests declare it first.
    explicit RecordingCable(std::string& toPc) : toPc_(toPc) {}
    std::string PcSide() const override { return "recording"; }
    bool Plugged() const override { return true; }
    std::ptrdiff_t Read(char*, size_t) override { return 0; }
    // Accepts everything at once, so whatever is missing from `toPc` was held back by the adapter
    // in front.
    std::ptrdiff_t Write(const char* bytes, size_t length) override {
        toPc_.append(bytes, length);
        return static_cast<std::ptrdiff_t>(length);
    }
    // Sleeps the full time, since no input arrives here and Wake does nothing.
    void Wait(Await, Clock::time_point until) override { std::this_thread::sleep_until(until); }
    void Wake() override {}
    void ClearWake() override {}
    void Pull() override {}
    void PlugIn() override {}

private:
    std::string& toPc_;
};

TEST(AdapterLatencyTimer, HoldsBytesUntilAPacketGathersOrTheTimerRunsOut) {
    sl_test::TempFolder folder;
    // Long enough for both writes below to finish well before the timer runs out.
    const std::string timerFile = folder.Write("latency_timer", "255\n");
    std::string toPc;
    auto adapter = WithAdapterLatencyTimer(std::make_unique<RecordingCable>(toPc), timerFile);

    const std::string request(10, 'r');
    // The adapter reports all 10 bytes as written although none has reached the cable yet.
    ASSERT_EQ(adapter->Write(request.data(), request.size()), 10);
    EXPECT_EQ(toPc, "") << "a short frame waits for the timer";
    const std::string more(60, 'm');
    ASSERT_EQ(adapter->Write(more.data(), more.size()), 60);
    // 10 and 60 bytes make 70; one packet takes 62 of them and 8 stay behind.
    EXPECT_EQ(toPc.size(), 62u) << "a full packet leaves at once";

    // The program sets the timer to 1 ms: the next hold lasts no longer than that.
    folder.Write("latency_timer", "1\n");
    // 300 ms outlasts even the 255 ms timer, so the 8 held bytes must be out by the end: 62 + 8 =
    // 70. The loop covers a Wait that returns early.
    const auto waitedEnough = CableEnd::Clock::now() + std::chrono::milliseconds(300);
    while (CableEnd::Clock::now() < waitedEnough) adapter->Wait(CableEnd::Await::Input, waitedEnough);
    EXPECT_EQ(toPc.size(), 70u) << "the rest left when the 255 ms timer ran out";
    ASSERT_EQ(adapter->Write(request.data(), request.size()), 10);
    // 50 ms is far below 255 ms, so the count reaches 80 only if the adapter picked up the new
    // value from the file.
    const auto oneMillisecondLater = CableEnd::Clock::now() + std::chrono::milliseconds(50);
    while (CableEnd::Clock::now() < oneMillisecondLater) adapter->Wait(CableEnd::Await::Input, oneMillisecondLater);
    EXPECT_EQ(toPc.size(), 80u);
}

TEST(AdapterLatencyTimer, NoFileNoAdapter) {
    std::string toPc;
    auto cable = std::make_unique<RecordingCable>(toPc);
    // The address is noted before the move empties `cable`; getting the same one back shows that
    // nothing was wrapped around it.
    CableEnd* bare = cable.get();
    EXPECT_EQ(WithAdapterLatencyTimer(std::move(cable), "").get(), bare);
}

}  // namespace
