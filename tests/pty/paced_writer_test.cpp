// The simulators' paced writer on both kinds of cable end, a real pseudo-terminal and the
// in-memory pair: it ends a send when its owner pulls the cable after some bytes, and a
// stop wakes it out of a long paced send.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "sim/cable_end.h"
#include "sim/memory_comm.h"
#include "sim/paced_writer.h"

using namespace VelmarToolSet;

namespace {

// The PC side of the cable, read without waiting.
class PcSide {
public:
    // An end that offers an in-memory port is read through MemoryComm; otherwise the
    // pseudo-terminal is opened by its path. O_NONBLOCK matters for Arrived, whose last read would
    // otherwise wait for more bytes, and O_NOCTTY keeps the terminal from becoming the test's
    // controlling one.
    explicit PcSide(CableEnd& end) {
        if (auto port = end.InMemoryPort()) {
            comm_ = std::make_unique<MemoryComm>(115200, port);
            opened_ = comm_->Open();
        } else {
            fd_ = ::open(end.PcSide().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            opened_ = fd_ >= 0;
        }
    }
    ~PcSide() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool Opened() const { return opened_; }

    // Returns what has come so far, not all that is still on its way. A drained descriptor gives
    // -1 and ends the loop, just as 0 does.
    std::string Arrived() {
        std::string bytes;
        char buffer[4096];
        for (;;) {
            const long n = comm_ ? static_cast<long>(comm_->ReadWaiting(buffer, sizeof buffer))
                                 : static_cast<long>(::read(fd_, buffer, sizeof buffer));
            if (n <= 0) return bytes;
            bytes.append(buffer, static_cast<size_t>(n));
        }
    }

private:
    std::unique_ptr<MemoryComm> comm_;
    int fd_ = -1;
    bool opened_ = false;
};

class PacedWriterOnCable : public ::testing::TestWithParam<CableKind> {
protected:
    // Checked here because a fatal assertion cannot be used in the constructor, where pc_ opens
    // its side.
    void SetUp() override { ASSERT_TRUE(pc_.Opened()); }

    // The first hook tells the writer whether it may go on; the second, empty unless a test gives
    // one, gets the count of bytes written.
    WriterHooks Hooks(std::function<bool(size_t)> written = {}) {
        return WriterHooks{[this] { return !stop_.load() && end_->Plugged(); }, std::move(written)};
    }

    std::unique_ptr<CableEnd> end_ = MakeCableEnd(GetParam());
    // Opens the far side of *end_, so it must stay declared after end_.
    PcSide pc_{*end_};
    std::atomic<bool> stop_{false};
};

TEST_P(PacedWriterOnCable, UnpacedSendArrivesWhole) {
    PacedWriter writer(*end_, Hooks(), 0, PacedWriter::OnStall::EndSend);
    const std::string bytes(300, 'x');
    // Slices of 7 do not divide 300 evenly: 42 of them make 294, and the last one carries 6.
    EXPECT_TRUE(writer.Send(bytes, 7));
    EXPECT_EQ(pc_.Arrived(), bytes);
}

TEST_P(PacedWriterOnCable, OwnerPullingTheCableAfterSomeBytesEndsTheSend) {
    size_t counted = 0;
    PacedWriter writer(*end_,
                       Hooks([&](size_t count) {
                           counted += count;
                           // With slices of 10 the count runs 10, 20, 30, and at 40 the cable is
                           // pulled, leaving 160 of the 200 bytes unsent.
                           if (counted < 40) return true;
                           end_->Pull();
                           return false;
                       }),
                       0, PacedWriter::OnStall::EndSend);
    EXPECT_FALSE(writer.Send(std::string(200, 'y'), 10));
    EXPECT_EQ(counted, 40u) << "no write after the cable was pulled";
    EXPECT_FALSE(writer.Send("more", 10)) << "a pulled cable takes nothing";
}

TEST_P(PacedWriterOnCable, StopWakesALongPacedSend) {
    // 1000 bytes at 110 baud take about 90 s on the wire.
    PacedWriter writer(*end_, Hooks(), 110, PacedWriter::OnStall::DropSlice);
    std::thread stopper([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop_ = true;
        // The flag is set before the wake; the other way round, the writer could wake, find no
        // stop and go back to its long wait.
        end_->Wake();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(writer.Send(std::string(1000, 'z'), 1));
    // Joined before the test ends, since destroying a thread that is still joinable terminates the
    // program.
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "hang guard";
    EXPECT_LT(pc_.Arrived().size(), 1000u);
}

INSTANTIATE_TEST_SUITE_P(Cables, PacedWriterOnCable, ::testing::Values(CableKind::System, CableKind::InMemory),
                         [](const ::testing::TestParamInfo<CableKind>& cable) {
                             return cable.param == CableKind::InMemory ? "InMemory" : "PseudoTerminal";
                         });

}  // namespace
