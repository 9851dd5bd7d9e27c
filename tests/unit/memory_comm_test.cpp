// The PC side of the in-memory serial line (MemoryComm on a MemoryPort) keeps the serial
// port's contract: what opens and why not, bytes unchanged both ways, short reads on
// silence, writes that end on the stop check, and a pulled cable losing the port.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sim/memory_comm.h"
#include "sim/memory_port.h"

using namespace VelmarToolSet;

namespace {

// Drives MemoryComm against a MemoryPort that it shares with a MemoryCableEnd, which plays the
// receiver. What one end writes the other reads, and pulling the cable acts on the shared port, so
// the PC side meets the loss in its next call. The fixture's port holds 64 bytes, which lets a
// write fill the line, and its PC side starts closed, so a test opens it first.
class MemoryCommContract : public ::testing::Test {
protected:
    // Comes first because the receiver and the PC side are built from it.
    std::shared_ptr<MemoryPort> port = std::make_shared<MemoryPort>("SIM9", 64);
    MemoryCableEnd receiver{port};
    MemoryComm pc{115200, port};
};

TEST_F(MemoryCommContract, OpensOnlyWhatCanBeOpened) {
    struct OpenCase {
        const char* name;
        int baudRate;
        bool pulled;
        bool heldElsewhere;
        const char* error;  // "" when it opens
        bool busy;
    };
    const OpenCase cases[] = {
        {"plugged in", 115200, false, false, "", false},
        {"unsupported rate", 12345, false, false, "SIM9: unsupported baud rate 12345", false},
        {"cable pulled", 9600, true, false, "SIM9: cannot open: no such port", false},
        {"another opener holds it", 9600, false, true, "SIM9: in use by another program", true},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new port for each row, so a pulled cable or another opener does not carry over.
        auto fresh = std::make_shared<MemoryPort>("SIM9");
        if (c.pulled) fresh->Pull();
        // Declared outside the condition so that it lives on and still holds the port when the
        // second opener tries.
        MemoryComm other(115200, fresh);
        if (c.heldElsewhere) {
            ASSERT_TRUE(other.Open());
        }
        MemoryComm comm(c.baudRate, fresh);
        // The expected text decides the result too: an empty one means the port must open.
        EXPECT_EQ(comm.Open(), std::string(c.error).empty());
        EXPECT_EQ(comm.LastError(), c.error);
        EXPECT_EQ(comm.IsBusy(), c.busy);
    }
}

TEST_F(MemoryCommContract, BytesPassBothWaysUnchangedAndOpenThrowsAwayWhatCameBefore) {
    std::string all;
    // An int counter reaches 256 and ends the loop. The values include 0 and the flow control
    // characters, which a line that interprets bytes would swallow.
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    auto bigPort = std::make_shared<MemoryPort>("SIM8");
    MemoryCableEnd end(bigPort);
    MemoryComm comm(115200, bigPort);
    // Written before the port is open, so Open has to discard it; otherwise the text read below
    // would begin with "stale".
    ASSERT_EQ(end.Write("stale", 5), 5);
    ASSERT_TRUE(comm.Open());
    ASSERT_EQ(end.Write(all.data(), all.size()), 256);
    std::string got(256, '\0');
    EXPECT_EQ(comm.Read(&got[0], 256), 256u);
    EXPECT_TRUE(got == all) << "bytes changed on the way to the PC, or the stale ones came through";
    ASSERT_EQ(comm.Write(all.data(), 256), 256);
    // Larger than the 256 bytes sent, so surplus bytes would show in the count.
    char back[300];
    EXPECT_EQ(end.Read(back, sizeof back), 256);
    EXPECT_TRUE(std::string(back, 256) == all);
    EXPECT_EQ(comm.ReadWaiting(back, sizeof back), 0u) << "nothing waits";
}

TEST_F(MemoryCommContract, AReadTakesWhatWaitsAndASilentLineGivesAShortRead) {
    ASSERT_TRUE(pc.Open());
    ASSERT_EQ(receiver.Write("ab", 2), 2);
    char buffer[8] = {};
    EXPECT_EQ(pc.Read(buffer, 8), 2u) << "three attempts: the two waiting bytes, then silence";
    EXPECT_EQ(std::string(buffer, 2), "ab");
    EXPECT_FALSE(pc.IsLinkDead());
    EXPECT_FALSE(pc.IsPortLost()) << "silence is not loss";
}

TEST_F(MemoryCommContract, AWriteToAReceiverThatDoesNotReadEndsOnTheStopCheck) {
    ASSERT_TRUE(pc.Open());
    int asked = 0;
    // The first question lets the write go on and the second stops it.
    pc.SetStopCheck([&] { return ++asked >= 2; });
    const std::string bytes(200, 'x');
    // The bytes taken before the stop are still counted, although the write as a whole failed.
    EXPECT_EQ(pc.Write(bytes.data(), 200), 64) << "the line holds 64 bytes";
    EXPECT_EQ(pc.WriteFailure(), "stopped");
}

TEST_F(MemoryCommContract, APulledCableLosesThePortUntilItIsOpenedAgain) {
    ASSERT_TRUE(pc.Open());
    receiver.Pull();
    char byte = 0;
    // The read finds out about the pulled cable; the loss and its reason are then kept for the
    // calls that follow.
    EXPECT_EQ(pc.Read(&byte, 1), 0u);
    EXPECT_TRUE(pc.IsPortLost());
    EXPECT_EQ(pc.LostReason(), "SIM9: the line hung up");
    EXPECT_EQ(pc.Write("x", 1), 0);
    EXPECT_EQ(pc.WriteFailure(), "SIM9: the line hung up");
    EXPECT_FALSE(pc.Open()) << "no cable, no port";
    receiver.PlugIn();
    ASSERT_TRUE(pc.Open()) << pc.LastError();
    // A successful Open clears the loss, and bytes flow again.
    EXPECT_FALSE(pc.IsPortLost());
    ASSERT_EQ(receiver.Write("y", 1), 1);
    EXPECT_EQ(pc.ReadWaiting(&byte, 1), 1u);
    EXPECT_EQ(byte, 'y');
}

}  // namespace
