// PCCOM on real pseudo-terminals: the master end plays the receiver.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "serial/pccom.h"
#include "sim/pty_pair.h"
#include "support/hardware_flow_control.h"

using namespace VelmarToolSet;

namespace {

// Fails the test on a short write as well as on an error. ASSERT_EQ returns from this helper only,
// so the calling test goes on with the failure recorded.
void WriteMaster(int fd, const std::string& bytes) {
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Reads `count` bytes from the master, waiting up to 20 s (hang guard only).
std::string ReadMaster(int fd, size_t count) {
    // A result shorter than `count` means the time ran out. Nothing is asserted here, so callers
    // must compare what they get.
    std::string out;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (out.size() < count && std::chrono::steady_clock::now() < giveUp) {
        char buffer[512];
        // Asks for no more than is still missing, so bytes past `count` stay in the pty for the
        // next call.
        ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, count - out.size()));
        if (n > 0) {
            out.append(buffer, size_t(n));
            continue;
        }
        // Nothing read, or an error: wait up to 100 ms for input and try again. The result of
        // poll() can be ignored, because the next read() shows whether bytes came.
        pollfd pfd{fd, POLLIN, 0};
        ::poll(&pfd, 1, 100);
    }
    return out;
}

// Counts the CPU time of the calling thread alone. Time asleep in poll() adds almost nothing,
// which is what tells waiting from spinning.
double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Whether thread `tid` of this process is asleep (for instance inside poll()).
bool ThreadIsSleeping(pid_t tid) {
    // If the thread's stat file cannot be read, the text stays empty and the answer is false.
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name stands in parentheses and may itself hold spaces or a ')', so the last ')'
    // is the one to look for. The state letter follows two characters on: in "123 (a b) S 1" the
    // ')' is at index 8 and the 'S' at 10.
    auto close = all.rfind(')');
    return close != std::string::npos && close + 2 < all.size() && all[close + 2] == 'S';
}

// A fresh pseudo-terminal and a port on its slave end for each test. The port is not opened here,
// so that tests can act on the device first.
class PccomTest : public ::testing::Test {
protected:
    // Must stay above `port`: members are initialized in the order of declaration, and the port
    // takes its path from this one.
    PtyPair pty;
    PCCOM port{115200, pty.SlavePath()};
};

// The link counts as dead when more than 20 short reads come in a row: still alive at 20, dead at
// 21. Each read that ends without its full count adds one.
TEST_F(PccomTest, SilentLineGivesShortReadsAndTheLinkDiesAfterTwentyOne) {
    ASSERT_TRUE(port.Open()) << port.LastError();
    unsigned char byte = 0;
    for (int i = 1; i <= 20; ++i) {
        EXPECT_EQ(port.Read(&byte, 1), 0u);
        EXPECT_EQ(port.ShortReadCount(), i);
    }
    EXPECT_FALSE(port.IsLinkDead());
    EXPECT_EQ(port.Read(&byte, 1), 0u);
    EXPECT_TRUE(port.IsLinkDead());
    EXPECT_TRUE(port.IsLinkDead()) << "asking does not reset the count";

    WriteMaster(pty.MasterFd(), "A");
    EXPECT_EQ(port.Read(&byte, 1), 1u);
    EXPECT_EQ(byte, 'A');
    EXPECT_FALSE(port.IsLinkDead()) << "a complete read clears the count";

    // One more short read, so that the reset has a count of 1 to clear.
    EXPECT_EQ(port.Read(&byte, 1), 0u);
    port.ResetLinkDead();
    EXPECT_EQ(port.ShortReadCount(), 0);
}

// The count belongs to the object, not to one opening of the device, so the single short read is
// still there after a reopen.
TEST_F(PccomTest, ShortReadCountSurvivesCloseAndOpen) {
    ASSERT_TRUE(port.Open());
    unsigned char byte = 0;
    port.Read(&byte, 1);
    port.Close();
    ASSERT_TRUE(port.Open());
    EXPECT_EQ(port.ShortReadCount(), 1);
}

// The first wait inside Read() may bring only part of the bytes. Read() must keep "ab", wait again
// for "cd", and count the whole as one complete read.
TEST_F(PccomTest, BytesSpreadOverTwoAttemptsMakeACompleteRead) {
    ASSERT_TRUE(port.Open());
    unsigned char buffer[4] = {};
    port.Read(buffer, 1);  // silent: one short read to be cleared
    ASSERT_EQ(port.ShortReadCount(), 1);

    WriteMaster(pty.MasterFd(), "ab");
    // Taken here, on the thread that will call Read(); inside the lambda, gettid() would name the
    // sending thread.
    const pid_t readerTid = gettid();
    std::atomic<bool> reading{false};
    std::thread late([&] {
        // Sends the rest once the reader has taken "ab" and sleeps waiting for more.
        while (!reading.load()) std::this_thread::yield();
        // If the reader is never seen asleep, "cd" goes out after 20 s anyway, so the helper
        // thread ends and can be joined.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // `reading` says only that Read() is about to be called. Seeing the thread asleep shows
        // that it has gone on to wait, so that "cd" does not arrive together with "ab".
        while (!ThreadIsSleeping(readerTid) && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        WriteMaster(pty.MasterFd(), "cd");
    });
    reading = true;
    unsigned got = port.Read(buffer, 4);
    late.join();
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "abcd");
    EXPECT_EQ(port.ShortReadCount(), 0);
}

// Bytes that arrived before Open() must not be taken for an answer to the new session. The later
// "x" shows that only the old input was dropped and the line still works.
TEST_F(PccomTest, OpeningThrowsAwayWhatWasSentBefore) {
    WriteMaster(pty.MasterFd(), "stale bytes");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let the pty deliver them
    ASSERT_TRUE(port.Open());
    unsigned char byte = 0;
    EXPECT_EQ(port.Read(&byte, 1), 0u);
    WriteMaster(pty.MasterFd(), "x");
    EXPECT_EQ(port.Read(&byte, 1), 1u);
    EXPECT_EQ(byte, 'x');
}

// A terminal in its usual mode would translate line ends, act on control characters and hold back
// XON/XOFF. Comparing all 262 bytes (256 values plus 6) in both directions shows that none of this
// is left on.
TEST_F(PccomTest, LineIsBinaryTransparentBothWays) {
    ASSERT_TRUE(port.Open());
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    all += "\r\n\n\r\x11\x13";  // CR/LF and XON/XOFF pass untouched

    WriteMaster(pty.MasterFd(), all);
    std::string got(all.size(), '\0');
    ASSERT_EQ(port.Read(got.data(), static_cast<unsigned>(got.size())), all.size());
    EXPECT_EQ(got, all);

    EXPECT_EQ(port.Write(all.data(), static_cast<unsigned>(all.size())), static_cast<int>(all.size()));
    EXPECT_EQ(ReadMaster(pty.MasterFd(), all.size()), all);
}

// Checks the exclusive use twice: against a second PCCOM in this process, then against a plain
// open(2) from another process.
TEST_F(PccomTest, DeviceIsUsedExclusively) {
    ASSERT_TRUE(port.Open());

    PCCOM second(115200, pty.SlavePath());
    EXPECT_FALSE(second.Open());
    EXPECT_FALSE(second.IsOpen());
    EXPECT_NE(second.LastError().find("in use by another program"), std::string::npos) << second.LastError();

    // Another program opening the device plainly is refused too. The kernel lets root
    // past the exclusive mode, so the child drops to an ordinary user first.
    if (geteuid() == 0) {
        // Opens the device's permissions to all, so that the child's refusal can only come from
        // the exclusive mode (EBUSY) and not from missing rights (EACCES).
        ASSERT_EQ(::chmod(pty.SlavePath().c_str(), 0666), 0);
    }
    // The child reports through its exit code: 0 for the expected EBUSY, 1 for any other result, 2
    // if it could not change its user. It leaves by _exit() so that it doesn't run the test
    // program's own exit handling.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first: once setuid() has given up root, setgid() would be refused.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        int fd = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        _exit(fd < 0 && errno == EBUSY ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a second open(2) must fail with EBUSY";

    // Closing gives the exclusive use back, so the object refused above can now open the device.
    port.Close();
    EXPECT_TRUE(second.Open()) << second.LastError();
}

TEST_F(PccomTest, PermissionDeniedNamesTheDialoutGroup) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to play an ordinary user";
    // Only the owner may open the device now, so user 65534 in the child is refused by its
    // permissions.
    ASSERT_EQ(::chmod(pty.SlavePath().c_str(), 0600), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setuid(65534) != 0) _exit(2);
        PCCOM other(115200, pty.SlavePath());
        // The message needs both parts: the system's reason and the hint about the group.
        const bool named = !other.Open() && other.LastError().find("Permission denied") != std::string::npos &&
                           other.LastError().find("dialout group") != std::string::npos;
        _exit(named ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// On a hung-up descriptor poll() returns at once, so a read that relied on it alone for its wait
// would loop at full speed. The CPU time of this thread shows whether Read() really sleeps.
TEST_F(PccomTest, ReadsOnAHungUpLineDoNotSpin) {
    ASSERT_TRUE(port.Open());
    pty.CloseMaster();  // the cable is pulled

    const double cpuBefore = ThreadCpuSeconds();
    unsigned char byte = 0;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(port.Read(&byte, 1), 0u);
    port.Write("lost", 4);
    const double cpuUsed = ThreadCpuSeconds() - cpuBefore;
    // Ten reads wait about 3 s; spinning through them would burn most of that in CPU.
    EXPECT_LT(cpuUsed, 1.0);
    // Ten short reads stay under the limit of 20, and the write in between leaves the count as it
    // was.
    EXPECT_FALSE(port.IsLinkDead());
    EXPECT_EQ(port.ShortReadCount(), 10);
}

// ReadWaiting() gives what is there without counting a short read, even when it fills only part of
// the buffer.
TEST_F(PccomTest, ReadWaitingTakesOnlyWhatHasArrived) {
    ASSERT_TRUE(port.Open());
    unsigned char buffer[64] = {};
    port.Read(buffer, 1);  // silent: one short read
    EXPECT_EQ(port.ReadWaiting(buffer, sizeof buffer), 0u);
    EXPECT_EQ(port.ShortReadCount(), 1) << "an empty look leaves the count alone";

    WriteMaster(pty.MasterFd(), "hello");
    // This read waits for the arrival; "ello" is then waiting. The next calls take 2 bytes of 2
    // asked, then the last 2 of 61 asked.
    ASSERT_EQ(port.Read(buffer, 1), 1u);  // the pty hands the five bytes over together
    EXPECT_EQ(port.ReadWaiting(buffer + 1, 2), 2u);
    EXPECT_EQ(port.ReadWaiting(buffer + 3, sizeof buffer - 3), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 5), "hello");
    EXPECT_EQ(port.ShortReadCount(), 0);

    pty.CloseMaster();
    EXPECT_EQ(port.ReadWaiting(buffer, sizeof buffer), 0u);
}

// The port was never opened. A read still counts as short, a write returns 0 and gives its reason,
// and closing twice does nothing.
TEST_F(PccomTest, ClosedPortOperationsAreHarmless) {
    unsigned char byte = 0;
    EXPECT_EQ(port.Read(&byte, 1), 0u);
    EXPECT_EQ(port.ShortReadCount(), 1);
    EXPECT_EQ(port.Write("x", 1), 0);
    EXPECT_EQ(port.WriteFailure(), "the port is closed");
    EXPECT_EQ(port.ReadWaiting(&byte, 1), 0u);
    port.Close();
    port.Close();
    EXPECT_FALSE(port.IsOpen());
}

// The master end never reads: a large write fills the pseudo-terminal's buffer and waits.
TEST_F(PccomTest, WriteToAReceiverThatDoesNotReadEndsSoonAfterAStop) {
    ASSERT_TRUE(port.Open());
    std::atomic<bool> stop{false};
    port.SetStopCheck([&stop] { return stop.load(); });
    std::string block(65535, '\0');
    // A pattern instead of one repeated byte: 7 is odd, so all 256 values come before the sequence
    // starts again, and most lost or doubled pieces show up in the comparison.
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7);

    std::thread stopper([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop = true;
    });
    const auto started = std::chrono::steady_clock::now();
    const int written = port.Write(block.data(), static_cast<unsigned>(block.size()));
    const auto took = std::chrono::steady_clock::now() - started;
    // Joined before the first ASSERT: leaving the test with a thread still joinable would end the
    // whole program.
    stopper.join();
    EXPECT_GT(written, 0);
    ASSERT_LT(written, static_cast<int>(block.size())) << "the buffer of a pseudo-terminal holds less";
    EXPECT_EQ(port.WriteFailure(), "stopped");
    EXPECT_LT(took, std::chrono::seconds(5)) << "the write asks for the stop every 100 ms";
    // The returned count must be exact: the master finds just that many bytes, the same as the
    // start of the block. Reading them also makes room for the next write.
    EXPECT_EQ(ReadMaster(pty.MasterFd(), static_cast<size_t>(written)), block.substr(0, static_cast<size_t>(written)))
        << "what it counts as written went out";

    // Once the receiver reads again, writes go through whole.
    stop = false;
    EXPECT_EQ(port.Write("ok", 2), 2);
    EXPECT_EQ(port.WriteFailure(), "");
    EXPECT_EQ(ReadMaster(pty.MasterFd(), 2), "ok");
}

// Takes 5 s: the time a one-byte write waits before it gives up.
TEST_F(PccomTest, WriteThatNothingTakesFailsAfterItsTimeNamingFlowControl) {
    // Set on the device before the port opens it, so that the port finds flow control already on.
    ASSERT_TRUE(sl_test::SwitchHardwareFlowControlOn(pty.SlavePath()));
    ASSERT_TRUE(port.Open());
    std::atomic<bool> stop{false};
    port.SetStopCheck([&stop] { return stop.load(); });
    const std::string fill(65535, 'f');
    std::thread stopper([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop = true;
    });
    // Only fills the pty's buffer, which nobody reads. The stop after 300 ms ends this write
    // early.
    const int filled = port.Write(fill.data(), static_cast<unsigned>(fill.size()));
    stopper.join();
    ASSERT_LT(filled, static_cast<int>(fill.size()));
    // With the stop still set, the next write would end as "stopped" instead of running into its
    // own time limit.
    stop = false;

    EXPECT_EQ(port.Write("x", 1), 0);
    const std::string failure = port.WriteFailure();
    EXPECT_EQ(failure.rfind("the line took only 0 of 1 bytes in 5 s: ", 0), 0u) << failure;
    EXPECT_NE(failure.find("hardware flow control (CRTSCTS) is on"), std::string::npos) << failure;
    EXPECT_NE(failure.find("3-wire cable"), std::string::npos) << failure;
    EXPECT_FALSE(port.IsPortLost()) << "a full line is not a lost device";
}

// The last two cases use the same device: /dev/null is no serial port either, but with an
// unsupported rate it is the rate that is named.
TEST(PccomOpen, FailuresSayWhy) {
    struct Case {
        int baudRate;
        std::string device;
        std::string says;
    } cases[] = {
        {115200, "/dev/does-not-exist-sl", "No such file or directory"},
        {12345, "/dev/null", "unsupported baud rate 12345"},
        {9600, "/dev/null", "not a serial port"},
    };
    for (const auto& c : cases) {
        PCCOM port(c.baudRate, c.device);
        EXPECT_FALSE(port.Open()) << c.device;
        EXPECT_FALSE(port.IsOpen());
        EXPECT_NE(port.LastError().find(c.says), std::string::npos) << port.LastError();
    }
}

// The descriptors run out (the soft limit lowered for the test, then every free one
// taken): the port's error names the limit, which is what the operator can raise.
TEST(PccomOpen, NoDescriptorLeftNamesTheLimit) {
    PtyPair adapter;
    // Made and asked once while descriptors are left: the sanitizer build's type check
    // needs one the first time it meets the object.
    PCCOM port(115200, adapter.SlavePath());
    EXPECT_EQ(port.LastError(), "");
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    const rlim_t kLimit = 64;
    if (saved.rlim_max < kLimit) GTEST_SKIP() << "hard limit below " << kLimit;
    // Only the soft limit changes. The hard one stays, so the saved value can be put back without
    // special rights.
    struct rlimit lowered = saved;
    lowered.rlim_cur = kLimit;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    std::vector<int> taken;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(fd);
    // Kept at once, because the calls that follow may overwrite errno. EMFILE shows below that the
    // loop ended at the limit and for no other reason.
    const int openError = errno;
    // No check until the descriptors are closed and the limit is back: an ASSERT that returned
    // here would leave the later tests with 64 descriptors, all taken.
    const bool opened = port.Open();
    for (int fd : taken) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_EQ(openError, EMFILE);
    EXPECT_FALSE(opened);
    EXPECT_EQ(port.LastError(), adapter.SlavePath() + ": cannot open: too many open files (limit 64)");
}

// The same rate changes nothing, not even opening a closed port. A new rate leaves the port open
// on it, whether it was open before or not. An unsupported one leaves it closed.
TEST(PccomBaudRate, SetBaudRateCases) {
    struct Case {
        const char* name;
        bool openFirst;
        int newRate;
        bool result;
        bool openAfter;
    } cases[] = {
        {"same rate on a closed port", false, 115200, true, false},
        {"same rate on an open port", true, 115200, true, true},
        {"new rate opens a closed port", false, 9600, true, true},
        {"new rate reopens an open port", true, 110, true, true},
        {"unsupported rate", true, 12345, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PtyPair pty;
        PCCOM port(115200, pty.SlavePath());
        if (c.openFirst) {
            ASSERT_TRUE(port.Open());
        }
        unsigned char byte = 0;
        port.Read(&byte, 1);  // one short read
        EXPECT_EQ(port.SetBaudRate(c.newRate), c.result);
        EXPECT_EQ(port.IsOpen(), c.openAfter);
        // The rate is taken over even when it is refused: after 12345 the port is closed and
        // BaudRate() gives 12345.
        EXPECT_EQ(port.BaudRate(), c.newRate);
        // The short read made above is kept when the rate stays at 115200; any other rate, 12345
        // included, starts the count from 0.
        EXPECT_EQ(port.ShortReadCount(), c.newRate == 115200 ? 1 : 0);
    }
    for (int rate : {110, 300, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200})
        EXPECT_TRUE(PCCOM::IsSupportedBaudRate(rate)) << rate;
}

}  // namespace

// A pulled cable is told apart from silence, whichever call meets it first.
TEST(PccomPortLost, EachCallThatMeetsAPulledCableMarksThePortLost) {
    enum class Call { Read, ReadWaiting, Write };
    const struct {
        const char* name;
        Call call;
    } cases[] = {{"read", Call::Read}, {"read waiting", Call::ReadWaiting}, {"write", Call::Write}};
    // A new pair for each case, since a port marked lost by one call would hide whether the next
    // call notices the loss itself.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PtyPair pty;
        PCCOM port{115200, pty.SlavePath()};
        ASSERT_TRUE(port.Open());
        unsigned char byte = 0;
        EXPECT_EQ(port.Read(&byte, 1), 0u);
        EXPECT_FALSE(port.IsPortLost()) << "silence is not a lost port";

        pty.CloseMaster();
        switch (c.call) {
        case Call::Read: port.Read(&byte, 1); break;
        case Call::ReadWaiting: port.ReadWaiting(&byte, 1); break;
        case Call::Write: {
            // A pty swallows a write into its buffer unless the peer is gone; a hung-up
            // line refuses it.
            const std::string block(4096, 'x');
            port.Write(block.data(), static_cast<unsigned>(block.size()));
            // When the write was taken without meeting the hang-up, the read after it does.
            if (!port.IsPortLost()) port.Read(&byte, 1);
            break;
        }
        }
        EXPECT_TRUE(port.IsPortLost());
        // The reason names the device, so that a loss can be traced to its port.
        EXPECT_NE(port.LostReason().find(pty.SlavePath()), std::string::npos) << port.LostReason();
        port.Close();
        EXPECT_FALSE(port.Open()) << "the device is gone";
    }
}

TEST(PccomPortLost, ASuccessfulOpenClearsTheLoss) {
    PtyPair pty;
    PCCOM port{115200, pty.SlavePath()};
    ASSERT_TRUE(port.Open());
    port.Close();
    // A closed port read is a short read, not a loss.
    unsigned char byte = 0;
    // The port is closed, not unplugged: the master end is still open, so the device can be opened
    // again below.
    port.Read(&byte, 1);
    EXPECT_FALSE(port.IsPortLost());
    ASSERT_TRUE(port.Open());
    EXPECT_FALSE(port.IsPortLost());
    EXPECT_EQ(port.LostReason(), "");
}
