// The simulators' paced writer on a real pseudo-terminal: it ends a send when its owner
// pulls the cable after some bytes, and a stop wakes it out of a long paced send.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "sim/paced_writer.h"
#include "sim/pty_pair.h"

using namespace VelmarToolSet;

namespace {

class PacedWriterOnPty : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::pipe2(wake_, O_CLOEXEC | O_NONBLOCK), 0);
        reader_ = ::open(pty_.SlavePath().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader_, 0);
    }
    void TearDown() override {
        ::close(reader_);
        ::close(wake_[0]);
        ::close(wake_[1]);
    }

    CableEnd Cable(std::function<bool(size_t)> written = {}) {
        return CableEnd{[this] { return pty_.MasterFd(); },
                        [this] { return !stop_.load() && pty_.MasterFd() >= 0; }, wake_[0], std::move(written)};
    }
    std::string Arrived() {
        std::string bytes;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(reader_, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(n));
        return bytes;
    }

    PtyPair pty_;
    int wake_[2] = {-1, -1};
    int reader_ = -1;
    std::atomic<bool> stop_{false};
};

TEST_F(PacedWriterOnPty, UnpacedSendArrivesWhole) {
    PacedWriter writer(Cable(), 0, PacedWriter::OnStall::EndSend);
    const std::string bytes(300, 'x');
    EXPECT_TRUE(writer.Send(bytes, 7));
    EXPECT_EQ(Arrived(), bytes);
}

TEST_F(PacedWriterOnPty, OwnerPullingTheCableAfterSomeBytesEndsTheSend) {
    size_t counted = 0;
    PacedWriter writer(Cable([&](size_t count) {
                           counted += count;
                           if (counted < 40) return true;
                           pty_.CloseMaster();
                           return false;
                       }),
                       0, PacedWriter::OnStall::EndSend);
    EXPECT_FALSE(writer.Send(std::string(200, 'y'), 10));
    EXPECT_EQ(counted, 40u) << "no write after the cable was pulled";
    EXPECT_FALSE(writer.Send("more", 10)) << "a pulled cable takes nothing";
}

TEST_F(PacedWriterOnPty, StopWakesALongPacedSend) {
    // 1000 bytes at 110 baud take about 90 s on the wire.
    PacedWriter writer(Cable(), 110, PacedWriter::OnStall::DropSlice);
    std::thread stopper([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop_ = true;
        const char wake = 1;
        (void)!::write(wake_[1], &wake, 1);
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(writer.Send(std::string(1000, 'z'), 1));
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "hang guard";
    EXPECT_LT(Arrived().size(), 1000u);
}

}  // namespace
