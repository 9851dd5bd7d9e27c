// The waits for the other end's bytes: an answer cannot start before what this side wrote
// has left the line, and a sender whose clock is a few percent slow still makes it.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>

#include "serial/wire_time.h"
#include "support/case_name.h"

using namespace VelmarToolSet;
using std::chrono::microseconds;
using std::chrono::milliseconds;

namespace {

constexpr auto kFixed = milliseconds(100);

struct AnswerCase {
    const char* what;
    int baudRate;
    size_t writtenBefore;  // console text and the request, written at once
    size_t answerBytes;
    double slowPercent;    // the sender's clock error
};

void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.what; }

const AnswerCase kAnswers[] = {
    {"first block at 300 baud behind 82 bytes of text, sender 2 percent slow", 300, 82 + 14, 2052, 2},
    {"first block at 110 baud behind 82 bytes of text, sender 2 percent slow", 110, 82 + 14, 2052, 2},
    {"block at 300 baud, sender 3 percent slow", 300, 14, 2052, 3},
    {"header at 110 baud, sender 2 percent slow", 110, 9, 86, 2},
    {"block at 115200 baud, sender 2 percent slow", 115200, 14, 2052, 2},
};

class AnswerDeadline : public ::testing::TestWithParam<AnswerCase> {};

// The answer is in once the written bytes are off the wire and the slow sender's bytes
// are: the deadline lies beyond that by the fixed part, and not by more than the 5 %
// margin of the whole.
TEST_P(AnswerDeadline, CoversASlowSenderBehindTheWrittenBytes) {
    const AnswerCase& c = GetParam();
    OutgoingWire outgoing(c.baudRate);
    const auto written = OutgoingWire::Clock::now();
    outgoing.Wrote(c.writtenBefore, written);
    const auto deadline = outgoing.AnswerDeadline(c.answerBytes, written, kFixed);

    const double before = std::chrono::duration<double>(WireTime(c.writtenBefore, c.baudRate)).count();
    const double answer = std::chrono::duration<double>(WireTime(c.answerBytes, c.baudRate)).count();
    const double answerIn = before + answer * (1 + c.slowPercent / 100);
    const double allowed = std::chrono::duration<double>(deadline - written).count();
    EXPECT_GE(allowed, answerIn + 0.1);
    EXPECT_LE(allowed, (before + answer) * 1.05 + 0.1 + 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Cases, AnswerDeadline, ::testing::ValuesIn(kAnswers), sl_test::CaseNameFromWhat());

TEST(OutgoingWire, WritesQueueBehindOneAnotherAndAnIdleLineStartsAfresh) {
    OutgoingWire outgoing(300);  // 33.3 ms a byte
    const auto t0 = OutgoingWire::Clock::now();
    outgoing.Wrote(48, t0);
    outgoing.Wrote(34, t0 + milliseconds(1));  // the second text waits behind the first
    EXPECT_EQ(outgoing.StillToGo(t0), WireTime(82, 300));
    EXPECT_EQ(outgoing.StillToGo(t0 + WireTime(82, 300)), microseconds(0));
    EXPECT_EQ(outgoing.StillToGo(t0 + std::chrono::seconds(10)), microseconds(0));

    // Written after the line was idle: only its own wire time.
    const auto later = t0 + std::chrono::seconds(10);
    outgoing.Wrote(14, later);
    EXPECT_EQ(outgoing.StillToGo(later), WireTime(14, 300));
    // Asked halfway: what is left of it and the answer, with the margin.
    const auto halfway = later + WireTime(7, 300);
    EXPECT_EQ(outgoing.AnswerDeadline(100, halfway, kFixed) - halfway,
              WithClockMargin(WireTime(14, 300) - WireTime(7, 300) + WireTime(100, 300), kFixed));
}

TEST(OutgoingWire, AnUnpacedLineWaitsOnlyTheFixedPart) {
    OutgoingWire outgoing(0);
    const auto now = OutgoingWire::Clock::now();
    outgoing.Wrote(5000, now);
    EXPECT_EQ(outgoing.AnswerDeadline(2052, now, kFixed) - now, microseconds(kFixed));
}

// What a line carries in a given time: the most whole bytes whose wire time fits in it.
TEST(WireBytes, AreTheWholeBytesThatFitInTheTime) {
    for (const int baudRate : {110, 300, 9600, 115200}) {
        for (const microseconds time : {microseconds(100000), microseconds(999), microseconds(2500000)}) {
            const size_t bytes = WireBytes(time, baudRate);
            EXPECT_LE(WireTime(bytes, baudRate), time) << baudRate << " baud, " << time.count() << " us";
            EXPECT_GT(WireTime(bytes + 1, baudRate), time) << baudRate << " baud, " << time.count() << " us";
        }
    }
    EXPECT_EQ(WireBytes(milliseconds(100), 0), 0u) << "an unpaced line";
    EXPECT_EQ(WireBytes(microseconds(-5), 9600), 0u);
}

}  // namespace
