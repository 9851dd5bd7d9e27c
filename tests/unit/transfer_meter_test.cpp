// The transfer meter with a clock moved by hand.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "session/transfer_meter.h"

using namespace VelmarToolSet;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

class TransferMeterTest : public ::testing::Test {
protected:
    TransferMeter::Clock::time_point now{seconds(1000)};
    TransferMeter meter{[this] { return now; }};

    // `count` blocks of `blockSize` bytes from payload offset `first`, one every `every`.
    void SendBlocks(uint64_t first, uint64_t blockSize, int count, milliseconds every) {
        for (int i = 0; i < count; ++i) {
            now += every;
            meter.BlockSent(first + static_cast<uint64_t>(i) * blockSize);
        }
    }
};

// One step of a case: wait, then do something (or nothing).
struct Step {
    enum Kind { Header, Blocks, Wait } kind;
    uint64_t bytes;       // Header: image size; Blocks: first offset
    uint64_t blockSize;   // Blocks
    int count;            // Blocks
    milliseconds every;   // Blocks: between blocks; Wait: how long
};

Step Header(uint64_t imageBytes) { return {Step::Header, imageBytes, 0, 0, milliseconds(0)}; }
Step Blocks(uint64_t first, uint64_t size, int count, int everyMs) {
    return {Step::Blocks, first, size, count, milliseconds(everyMs)};
}
Step Wait(int ms) { return {Step::Wait, 0, 0, 0, milliseconds(ms)}; }

TEST_F(TransferMeterTest, RateAndTimeLeftOverTheWindow) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::string text;
    };
    const Case cases[] = {
        // 1 KB every 100 ms: 10 KB/s; 80 KB of 100 KB left.
        {"steady rate", {Header(102400), Blocks(0, 1024, 20, 100)}, "10.0 KB/s  0:08"},
        // Only the last 5 s count, though the image has run 10 s.
        {"past the window", {Header(1024000), Blocks(0, 1024, 100, 100)}, "10.0 KB/s  1:30"},
        {"speed change", {Header(1024000), Blocks(0, 1024, 100, 100), Blocks(102400, 2048, 50, 100)},
         "20.0 KB/s  0:40"},
        {"stall in the window", {Header(102400), Blocks(0, 1024, 20, 100), Wait(3000)}, "4.0 KB/s  0:20"},
        {"stall over the window", {Header(102400), Blocks(0, 1024, 20, 100), Wait(6000)}, "0 B/s  --:--"},
        {"too early to tell", {Header(102400), Blocks(0, 1024, 1, 100)}, "-- KB/s  --:--"},
        // The window restarts: the first image's 10 KB/s does not blend in.
        {"new image", {Header(102400), Blocks(0, 1024, 20, 100), Header(50000), Blocks(0, 2048, 10, 100)},
         "20.0 KB/s  0:02"},
        {"a header again", {Header(102400), Blocks(0, 1024, 20, 100), Header(102400)}, "-- KB/s  --:--"},
        // Sent whole: the rate stays while the receiver programs its flash.
        {"image sent whole", {Header(10240), Blocks(0, 1024, 10, 100), Wait(10000)}, "10.0 KB/s  0:00"},
        {"resent blocks add nothing", {Header(102400), Blocks(0, 1024, 10, 100), Blocks(9216, 0, 10, 100)},
         "5.0 KB/s  0:18"},
        {"time left past an hour", {Header(10485760), Blocks(0, 512, 10, 500)}, "1.0 KB/s  2:50:35"},
        // An offset past the image's end (a broken receiver) counts as the image's end.
        {"offset past the end", {Header(1000), Blocks(0, 100, 2, 500), Blocks(4000000000u, 0, 1, 500)},
         "667 B/s  0:00"},
    };
    for (const Case& c : cases) {
        TransferMeter fresh{[this] { return now; }};
        meter = fresh;
        for (const Step& step : c.steps) {
            if (step.kind == Step::Header) meter.ImageStarted(step.bytes);
            if (step.kind == Step::Blocks) SendBlocks(step.bytes, step.blockSize, step.count, step.every);
            if (step.kind == Step::Wait) now += step.every;
        }
        EXPECT_EQ(meter.Text(), c.text) << c.name;
    }
}

TEST_F(TransferMeterTest, UnitAverageCoversItsImagesAndOutlivesTheUnit) {
    EXPECT_EQ(meter.Text(), "");
    EXPECT_FALSE(meter.UnitSeen());
    for (int image = 0; image < 2; ++image) {
        meter.ImageStarted(10240);
        SendBlocks(0, 1024, 10, milliseconds(100));  // 1 s
        now += seconds(1);                           // programming
        meter.ImageFinished();
        now += seconds(1);  // the next header
    }
    meter.UnitEnded();
    EXPECT_EQ(meter.Text(), "") << "an ended unit shows no speed";
    now += seconds(30);
    EXPECT_TRUE(meter.UnitSeen());
    EXPECT_EQ(meter.UnitBytes(), 20480u);
    EXPECT_EQ(meter.Elapsed(), seconds(6));
    ASSERT_TRUE(meter.AverageRate());
    EXPECT_DOUBLE_EQ(*meter.AverageRate(), 20480.0 / 6);

    // The next receiver's header begins a new unit.
    meter.ImageStarted(10240);
    EXPECT_EQ(meter.UnitBytes(), 0u);
    EXPECT_EQ(meter.Elapsed(), seconds(0));
    EXPECT_FALSE(meter.AverageRate());
}

TEST_F(TransferMeterTest, UnitEndedMidImageKeepsTheBytesSent) {
    meter.ImageStarted(102400);
    SendBlocks(0, 1024, 20, milliseconds(100));
    meter.UnitEnded();
    EXPECT_EQ(meter.UnitBytes(), 20480u);
    EXPECT_FALSE(meter.Rate());
    meter.BlockSent(40960);  // a late block changes nothing
    EXPECT_EQ(meter.UnitBytes(), 20480u);
}

TEST(TransferMeterFormat, RatesAndDurations) {
    const struct {
        double rate;
        const char* text;
    } rates[] = {{0, "0 B/s"},           {-5, "0 B/s"},          {850, "850 B/s"},      {1023.6, "1.0 KB/s"},
                 {11520, "11.2 KB/s"},   {1048000, "1023.4 KB/s"}, {1048570, "1.0 MB/s"}, {1572864, "1.5 MB/s"}};
    for (const auto& c : rates) EXPECT_EQ(FormatRate(c.rate), c.text) << c.rate;

    const struct {
        long long seconds;
        const char* text;
    } durations[] = {{0, "0:00"},       {42, "0:42"},       {605, "10:05"},       {3599, "59:59"},
                     {3600, "1:00:00"}, {3723, "1:02:03"}, {360000, "100:00:00"}, {-3, "0:00"}};
    for (const auto& c : durations) EXPECT_EQ(FormatDuration(seconds(c.seconds)), c.text) << c.seconds;
}

}  // namespace
