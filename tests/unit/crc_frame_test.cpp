// CRC-32/MPEG-2, frame layout and checks, and the bounds of a data block reply.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "upgrade_data/crc32.h"
#include "protocol/frame.h"
#include "protocol/read_back_job.h"
#include "protocol/read_back_worker.h"
#include "protocol/upgrade_line.h"
#include "serial/baud_rates.h"
#include "support/case_name.h"
#include "support/fake_comm.h"

using namespace VelmarToolSet;

namespace {

TEST(Crc32Mpeg2Test, KnownValues) {
    EXPECT_EQ(Crc32Mpeg2(std::string("123456789")), 0x0376E6E7u);
    EXPECT_EQ(Crc32Mpeg2(std::string()), 0xFFFFFFFFu);
    // Continuing over a second run gives the CRC of both runs together.
    EXPECT_EQ(Crc32Mpeg2("6789", 4, Crc32Mpeg2("12345", 5)), 0x0376E6E7u);
}

TEST(Crc32Mpeg2Test, BytesFollowedByTheirCrcGiveZero) {
    std::string bytes = "Upgrade OK!";
    PutBE32(bytes, Crc32Mpeg2(bytes));
    EXPECT_EQ(Crc32Mpeg2(bytes), 0u);
}

struct FrameCase {
    const char* name;
    uint8_t type;
    std::string payload;
    size_t frameSize;
    uint8_t lengthByte;
};

class FrameLayoutTest : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameLayoutTest, SizeLengthByteAndCheck) {
    const FrameCase& c = GetParam();
    const std::string frame = BuildFrame(c.type, c.payload);
    ASSERT_EQ(frame.size(), c.frameSize);
    EXPECT_EQ(uint8_t(frame[0]), 0x02);
    EXPECT_EQ(uint8_t(frame[1]), c.lengthByte);
    EXPECT_EQ(uint8_t(frame[2]), c.type);
    EXPECT_EQ(uint8_t(frame.back()), 0x03);
    // The checksum covers type and payload.
    EXPECT_EQ(GetBE32(frame.data() + frame.size() - 5), Crc32Mpeg2(frame.data() + 2, c.payload.size() + 1));

    uint8_t type = 0;
    std::string payload;
    ASSERT_TRUE(CheckFrame(reinterpret_cast<const uint8_t*>(frame.data()), frame.size(), type, payload));
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(payload, c.payload);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, FrameLayoutTest,
    ::testing::Values(FrameCase{"UpgradeOkText", MsgText, std::string("Upgrade OK!\0", 12), 20, 17},
                      FrameCase{"Header", MsgHeader, std::string(78, 'h'), 86, 83},
                      FrameCase{"ReadProgramData", MsgReadProgramData, std::string("\x01", 1), 9, 6},
                      FrameCase{"ReadFactoryData", MsgReadFactoryData, std::string("\x01", 1), 9, 6},
                      FrameCase{"Progress", MsgProgress, std::string("\0\0\0\x32", 4), 12, 9},
                      FrameCase{"DataRequest", MsgDataRequest, std::string("\x08\0\0\0\x10\0", 6), 14, 11},
                      FrameCase{"EmptyPayload", MsgHeaderRequest, std::string(), 8, 5}),
    [](const ::testing::TestParamInfo<FrameCase>& testCase) { return std::string(testCase.param.name); });

bool Check(const std::string& frame) {
    uint8_t type = 0;
    std::string payload;
    return CheckFrame(reinterpret_cast<const uint8_t*>(frame.data()), frame.size(), type, payload);
}

TEST(CheckFrameTest, RefusesDamagedFrames) {
    const std::string good = BuildFrame(MsgProgress, std::string("\0\0\0\x32", 4));
    ASSERT_TRUE(Check(good));

    std::string flipped = good;
    flipped[4] ^= 0x10;  // a payload bit; the checksum bytes stay those of the good frame
    EXPECT_FALSE(Check(flipped));

    std::string badStart = good;
    badStart[0] = 0x12;
    EXPECT_FALSE(Check(badStart));

    std::string badEnd = good;
    badEnd.back() = 0x04;
    EXPECT_FALSE(Check(badEnd));

    // Shorter than start, length, type, checksum and end: nothing to check, nothing read.
    for (size_t len = 0; len < 8; ++len) EXPECT_FALSE(Check(good.substr(0, len))) << len;
}

// The one frame check, as both receivers use it: the receive loop of an upgrade (which takes
// the frame's size from its length byte) and a read-back taking the receiver's answer whole.
struct AnswerCase {
    const char* what;
    std::function<std::string()> answer;
    bool valid;
};

std::string ForcedHeaderFrame() { return BuildFrame(MsgForcedHeader, std::string(kHeaderPayloadSize, 'h')); }

const AnswerCase kAnswers[] = {
    {"a header frame", ForcedHeaderFrame, true},
    {"a debug mode frame", [] { return BuildFrame(MsgDebugMode, std::string("\0\0\0\x07", 4)); }, true},
    // The checksum does not cover the length byte; the frame's size is what counts.
    {"a length byte that disagrees with the size",
     [] {
         std::string frame = ForcedHeaderFrame();
         frame[1] = 0x20;
         return frame;
     },
     true},
    {"a payload bit flipped",
     [] {
         std::string frame = ForcedHeaderFrame();
         frame[40] ^= 0x01;
         return frame;
     },
     false},
    {"a checksum byte flipped",
     [] {
         std::string frame = ForcedHeaderFrame();
         frame[frame.size() - 3] ^= 0x40;
         return frame;
     },
     false},
    {"a wrong end byte",
     [] {
         std::string frame = ForcedHeaderFrame();
         frame.back() = 0x13;
         return frame;
     },
     false},
};

class OneFrameCheck : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(OneFrameCheck, ReadBackTakesTheAnswerExactlyWhenTheCheckPasses) {
    const AnswerCase& c = GetParam();
    const std::string answer = c.answer();
    EXPECT_EQ(Check(answer), c.valid);

    UpgradeLine line{0};
    sl_test::FakeComm port;
    port.FeedSilence(3);  // the drain before the request finds the line quiet
    port.Feed(answer);
    ReadBackJob job;
    // Time passes 100 ms a look, so the worker's time-outs pass without real waiting.
    auto clock = [now = std::chrono::steady_clock::time_point{}]() mutable {
        return now += std::chrono::milliseconds(100);
    };
    RunReadBack(line, port, job, {}, kDefaultBaudRate, clock);
    const std::string written = port.Written();
    EXPECT_EQ(written.find("<errcode -3>") == std::string::npos, c.valid) << written;
    EXPECT_EQ(written.find("<errcode -2>"), std::string::npos) << "an answer of a size the read-back expects";
}

INSTANTIATE_TEST_SUITE_P(Answers, OneFrameCheck, ::testing::ValuesIn(kAnswers), sl_test::CaseNameFromWhat());

TEST(DataBlockReplyTest, ServesOnlyRangesInsideTheImage) {
    std::string image(82, 'H');
    for (int i = 0; i < 100; ++i) image.push_back(static_cast<char>(i));

    std::string reply;
    ASSERT_TRUE(BuildDataBlockReply(image, 10, 20, reply));
    ASSERT_EQ(reply.size(), 24u);
    EXPECT_EQ(reply.substr(0, 20), image.substr(92, 20));
    EXPECT_EQ(Crc32Mpeg2(reply), 0u);  // the loading side's check

    EXPECT_TRUE(BuildDataBlockReply(image, 0, 100, reply));   // the whole payload
    EXPECT_TRUE(BuildDataBlockReply(image, 100, 0, reply));   // empty block at the end
    EXPECT_EQ(reply.size(), 4u);

    struct { uint32_t offset, length; } outside[] = {{0, 101}, {90, 11}, {101, 0}, {0xFFFFFFFFu, 1}, {1, 0xFFFFFFFFu}};
    for (auto range : outside) {
        EXPECT_FALSE(BuildDataBlockReply(image, range.offset, range.length, reply)) << range.offset << "+" << range.length;
        EXPECT_TRUE(reply.empty());
    }
}

}  // namespace
