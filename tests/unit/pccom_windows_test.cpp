// PCCOM's Win32 side against fake system calls: what a real PC does that Wine cannot show
// (a second opener refused, a USB adapter pulled under an open handle, a line held by
// flow control) is played by the fake, and the calls PCCOM makes are checked one by one.
#include <cstring>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "serial/pccom.h"
#include "serial/win32_serial_api.h"
#include "support/case_name.h"

namespace VelmarToolSet {
namespace {

// A made-up handle that is compared and not dereferenced. It is neither null nor
// INVALID_HANDLE_VALUE, so a port that passes on an unset or failed handle does not match it by
// accident.
HANDLE const kPortHandle = reinterpret_cast<HANDLE>(static_cast<intptr_t>(0x1234));

// One scripted outcome of a read or write call.
struct Transfer {
    // The tests fill this struct by position, as {error, bytes, takes, ms, lineErrors}, so the
    // field order must stay. {ERROR_SUCCESS, "", 40, 100} is a write that blocks for 100 ms and
    // takes 40 bytes.
    DWORD error = ERROR_SUCCESS;
    std::string bytes;  // read: what arrives; write: unused
    DWORD takes = 0;    // write: how many bytes the driver takes (success with fewer: time-out)
    ULONGLONG ms = 0;   // how long the call blocks
    // OR-ed into the fake's pending line errors, where the next ClearCommError picks them up. The
    // fake does not derive `error` from this, so a test that wants the transfer to fail must
    // script both.
    DWORD lineErrors = 0;  // line errors the call runs into (abort-on-error fails it)
};

// The system calls of one COM port, on a clock of its own. Unscripted reads are silence
// (nothing after 100 ms), unscripted writes take every byte at once, or, once the receiver
// stops reading, nothing after the write time-out PCCOM set (or `stalledCallMs`).
class FakeSerialApi : public Win32SerialApi {
public:
    FakeSerialApi() {
        // A driver's block with its own flow control and characters, which must survive.
        driverDcb.DCBlength = sizeof(DCB);
        // Rate, byte size, parity and stop bits all differ from what the open test expects PCCOM
        // to set, so a field PCCOM forgets to change shows up in the comparison.
        driverDcb.BaudRate = 9600;
        driverDcb.fBinary = 1;
        driverDcb.fOutxCtsFlow = 1;
        driverDcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
        driverDcb.fDtrControl = DTR_CONTROL_ENABLE;
        driverDcb.fAbortOnError = 1;
        driverDcb.XonChar = 0x11;
        driverDcb.XoffChar = 0x13;
        driverDcb.ByteSize = 7;
        driverDcb.Parity = EVENPARITY;
        driverDcb.StopBits = TWOSTOPBITS;
        // None of these five values equals what the open test expects in its place, so a time-out
        // handed back unchanged fails there.
        driverTimeouts = {1, 2, 3, 4, 5};
    }

    // Logs the call by itself instead of going through Call, because there is no handle to check
    // yet.
    DWORD CreateFileA(const char* name, DWORD access, DWORD shareMode, DWORD creation, DWORD flags,
                      HANDLE& handle) override {
        calls.push_back("CreateFileA");
        openName = name;
        openAccess = access;
        openShare = shareMode;
        openCreation = creation;
        openFlags = flags;
        // On failure `handle` stays as the caller had it, and the arguments are already recorded,
        // so a refused open can still be inspected.
        if (openError != ERROR_SUCCESS) return openError;
        handle = kPortHandle;
        return ERROR_SUCCESS;
    }
    // The fake keeps no open or closed state, so a second close of the same handle would succeed
    // and be logged. The tests find double closes by counting the calls.
    DWORD CloseHandle(HANDLE handle) override { return Call("CloseHandle", handle); }
    DWORD SetupComm(HANDLE handle, DWORD inQueue, DWORD outQueue) override {
        inQueueSize = inQueue;
        outQueueSize = outQueue;
        return Call("SetupComm", handle);
    }
    DWORD PurgeComm(HANDLE handle, DWORD flags) override {
        purgeFlags = flags;
        return Call("PurgeComm", handle);
    }
    // The block is filled in even when getStateError makes the call fail, so PCCOM has to go by
    // the returned error and not by the contents.
    DWORD GetCommState(HANDLE handle, DCB& dcb) override {
        dcb = driverDcb;
        return Call("GetCommState", handle, getStateError);
    }
    // Records the block without changing driverDcb. A reopened port therefore reads the driver's
    // first settings again, and the test can still compare against them.
    DWORD SetCommState(HANDLE handle, const DCB& dcb) override {
        setDcb = dcb;
        return Call("SetCommState", handle, setStateError);
    }
    DWORD GetCommTimeouts(HANDLE handle, COMMTIMEOUTS& timeouts) override {
        timeouts = driverTimeouts;
        return Call("GetCommTimeouts", handle);
    }
    // WriteFile below works out from this copy how long a stalled call blocks, so the limit PCCOM
    // sets here steers the fake's clock later on.
    DWORD SetCommTimeouts(HANDLE handle, const COMMTIMEOUTS& timeouts) override {
        setTimeouts = timeouts;
        return Call("SetCommTimeouts", handle, setTimeoutsError);
    }
    // Plays the next scripted read, or 100 ms of silence when the script is empty. The time passes
    // on the fake clock before the result is returned, and `done` is set even when the call fails.
    DWORD ReadFile(HANDLE handle, void* buffer, DWORD length, DWORD& done) override {
        Transfer t{ERROR_SUCCESS, "", 0, 100};
        if (!reads.empty()) {
            t = reads.front();
            reads.pop_front();
        }
        now += t.ms;
        // OR-ed rather than assigned, so errors from several transfers add up until ClearCommError
        // reports them.
        lineErrors |= t.lineErrors;
        // A scripted read is used up whole: if it holds more bytes than were asked for, the rest
        // is dropped and not kept for the next call. Scripts must therefore fit the expected read
        // sizes.
        done = std::min<DWORD>(length, static_cast<DWORD>(t.bytes.size()));
        std::memcpy(buffer, t.bytes.data(), done);
        readSizes.push_back(length);
        return Call("ReadFile", handle, t.error);
    }
    // Three outcomes are tried, the later ones winning: take everything at once, stall if the
    // receiver has stopped reading, or play a scripted write. Bytes count as taken even if the
    // call also returns an error, as a driver may do when a time limit cuts it short.
    DWORD WriteFile(HANDLE handle, const void* bytes, DWORD length, DWORD& done) override {
        Transfer t{ERROR_SUCCESS, "", length, 0};
        if (receiverStopsReading) {
            // Widened to 64 bits before multiplying, so a large multiplier and length cannot wrap
            // around. With a multiplier of 0 and a constant of 250, a call of any length blocks
            // for 250 ms.
            const ULONGLONG driverLimit = ULONGLONG{setTimeouts.WriteTotalTimeoutMultiplier} * length +
                                          setTimeouts.WriteTotalTimeoutConstant;
            t = {ERROR_SUCCESS, "", 0, stalledCallMs >= 0 ? ULONGLONG(stalledCallMs) : driverLimit};
        }
        // Checked last, so scripted writes are played first even when receiverStopsReading is
        // already set. Tests rely on this to let a few bytes through before the stall begins.
        if (!writes.empty()) {
            t = writes.front();
            writes.pop_front();
        }
        now += t.ms;
        lineErrors |= t.lineErrors;
        done = std::min(length, t.takes);
        // Holds just the bytes the driver took, in order, so a byte sent twice or skipped after a
        // short write makes this differ from the data.
        written.append(static_cast<const char*>(bytes), done);
        writeSizes.push_back(length);
        writeCallMs.push_back(t.ms);
        return Call("WriteFile", handle, t.error);
    }
    // Reports the pending line errors and clears them in one step, so a second call sees none.
    // This happens even when clearError makes the call fail.
    DWORD ClearCommError(HANDLE handle, DWORD& errors, COMSTAT& status) override {
        errors = lineErrors;
        lineErrors = 0;
        status = comStat;
        return Call("ClearCommError", handle, clearError);
    }
    // The text is built from the error number alone, so expected messages do not depend on the
    // language or version of Windows.
    std::string ErrorText(DWORD error) override { return "system text " + std::to_string(error); }
    ULONGLONG TickCount() override { return now; }
    // Moves the fake clock forward instead of waiting. Time passes just here and in the transfers,
    // so tests of several seconds finish at once and can check elapsed times exactly.
    void Sleep(DWORD milliseconds) override {
        sleeps.push_back(milliseconds);
        now += milliseconds;
    }

    size_t CountOf(const std::string& call) const {
        return static_cast<size_t>(std::count(calls.begin(), calls.end(), call));
    }

    // What the fake does.
    DWORD openError = ERROR_SUCCESS;
    DWORD getStateError = ERROR_SUCCESS;
    DWORD setStateError = ERROR_SUCCESS;
    DWORD setTimeoutsError = ERROR_SUCCESS;
    DWORD clearError = ERROR_SUCCESS;
    DWORD lineErrors = 0;  // reported (and cleared) by the next ClearCommError
    COMSTAT comStat{};
    DCB driverDcb{};
    COMMTIMEOUTS driverTimeouts{};
    std::deque<Transfer> reads;
    std::deque<Transfer> writes;
    // Scripted writes come first; once they run out, each write takes nothing while this is set.
    bool receiverStopsReading = false;  // for the writes after the scripted ones
    // Signed, so that -1 can stand apart from 0, which is a call that comes back at once.
    long long stalledCallMs = -1;       // how long such a write blocks; -1: the time-out PCCOM set
    ULONGLONG now = 1000;

    // What PCCOM asked for.
    std::vector<std::string> calls;
    std::string openName;
    // Share mode and flags start at 0xFFFF because 0 is the value expected of PCCOM; starting them
    // at 0 would let the checks pass without any open call.
    DWORD openAccess = 0, openShare = 0xFFFF, openCreation = 0, openFlags = 0xFFFF;
    DWORD inQueueSize = 0, outQueueSize = 0, purgeFlags = 0;
    DCB setDcb{};
    COMMTIMEOUTS setTimeouts{};
    std::vector<DWORD> readSizes, writeSizes, sleeps;
    std::vector<ULONGLONG> writeCallMs;  // how long each write call blocked
    std::string written;
    // Stays set once a call arrives with another handle, so one check at the end covers all the
    // calls before it.
    bool wrongHandle = false;

private:
    // The common end of the calls that take a handle: it logs the name, checks the handle and
    // passes back the scripted error. A failing call is logged too, so CountOf counts attempts,
    // not successes.
    DWORD Call(const char* name, HANDLE handle, DWORD error = ERROR_SUCCESS) {
        calls.push_back(name);
        if (handle != kPortHandle) wrongHandle = true;
        return error;
    }
};

// Gives each test a fresh fake. Tests go on changing api_ after the port is made, and the port
// sees the changes. As a fixture member, api_ outlives a port that is local to the test body.
class PccomWindowsTest : public ::testing::Test {
protected:
    PCCOM MakePort(int baudRate = 115200, const std::string& name = "COM3") {
        return PCCOM(baudRate, name, Win32SystemPort(api_));
    }
    FakeSerialApi api_;
};

// The whole call list is compared, so an added, missing or reordered system call fails the test,
// not just a wrong argument.
TEST_F(PccomWindowsTest, OpensExclusivelyAndChangesOnlyRateAndFrame) {
    PCCOM port(57600, "COM3", Win32SystemPort(api_));
    ASSERT_TRUE(port.Open()) << port.LastError();
    EXPECT_EQ(api_.calls, (std::vector<std::string>{"CreateFileA", "SetupComm", "PurgeComm", "GetCommState",
                                                    "SetCommState", "GetCommTimeouts", "SetCommTimeouts"}));
    EXPECT_FALSE(api_.wrongHandle);
    EXPECT_EQ(api_.openName, "COM3");
    EXPECT_EQ(api_.openAccess, static_cast<DWORD>(GENERIC_READ | GENERIC_WRITE));
    EXPECT_EQ(api_.openShare, 0u) << "no sharing: exclusive access";
    EXPECT_EQ(api_.openCreation, static_cast<DWORD>(OPEN_EXISTING));
    EXPECT_EQ(api_.openFlags, 0u) << "no overlapped input and output";
    EXPECT_EQ(api_.inQueueSize, 16384u);
    EXPECT_EQ(api_.outQueueSize, 65556u);
    EXPECT_EQ(api_.purgeFlags, static_cast<DWORD>(PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR));

    // Starts from the driver's own block, changes four fields and compares all the bytes. Flow
    // control and XON/XOFF characters are thus covered without being named.
    DCB expected = api_.driverDcb;
    expected.BaudRate = 57600;
    expected.ByteSize = 8;
    expected.Parity = NOPARITY;
    expected.StopBits = ONESTOPBIT;
    EXPECT_EQ(std::memcmp(&api_.setDcb, &expected, sizeof(DCB)), 0)
        << "every field but rate, byte size, parity and stop bits stays as the driver has it";

    // With a multiplier of 0 the limit of a read call is 100 ms however many bytes are asked for.
    EXPECT_EQ(api_.setTimeouts.ReadIntervalTimeout, MAXDWORD);
    EXPECT_EQ(api_.setTimeouts.ReadTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(api_.setTimeouts.ReadTotalTimeoutConstant, 100u);
    // One write call's limit, so that a stop is asked within a quarter of a second (the
    // whole write's 10 ms per byte + 5 s is Write's own).
    EXPECT_EQ(api_.setTimeouts.WriteTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(api_.setTimeouts.WriteTotalTimeoutConstant, 250u);

    port.Close();
    port.Close();
    EXPECT_EQ(api_.CountOf("CloseHandle"), 1u) << "closing a closed port does nothing";
}

struct OpenNameCase {
    const char* what;
    const char* portName;
    const char* opened;
};
void PrintTo(const OpenNameCase& c, std::ostream* out) { *out << c.what; }  // a failure names the case

class PccomWindowsOpenNameTest : public PccomWindowsTest, public ::testing::WithParamInterface<OpenNameCase> {};

// The name used for the system call may be rewritten, while PortName() must still return the text
// the caller gave.
TEST_P(PccomWindowsOpenNameTest, OpensTheSystemsFormOfTheName) {
    PCCOM port = MakePort(115200, GetParam().portName);
    ASSERT_TRUE(port.Open());
    EXPECT_EQ(api_.openName, GetParam().opened);
    EXPECT_EQ(port.PortName(), GetParam().portName) << "the line's name stays as it was given";
}

const OpenNameCase kOpenNames[] = {
    {"COM9 as it is", "COM9", "COM9"},
    {"COM12 behind the device prefix", "COM12", "\\\\.\\COM12"},
    {"com12 in capitals", "com12", "\\\\.\\COM12"},
    {"prefixed COM12 as it is", "\\\\.\\COM12", "\\\\.\\COM12"},
};
INSTANTIATE_TEST_SUITE_P(Names, PccomWindowsOpenNameTest, ::testing::ValuesIn(kOpenNames),
                         sl_test::CaseNameFromWhat());

struct OpenFailureCase {
    const char* what;
    DWORD error;
    bool busy;
    std::string lastError;
};
void PrintTo(const OpenFailureCase& c, std::ostream* out) { *out << c.what; }  // a failure names the case

class PccomWindowsOpenFailureTest : public PccomWindowsTest, public ::testing::WithParamInterface<OpenFailureCase> {};

// IsBusy must single out the ports another program holds, so a caller can tell them from ports
// that do not exist.
TEST_P(PccomWindowsOpenFailureTest, SaysWhatToDo) {
    api_.openError = GetParam().error;
    PCCOM port = MakePort();
    EXPECT_FALSE(port.Open());
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.IsBusy(), GetParam().busy);
    EXPECT_EQ(port.LastError(), GetParam().lastError);
    EXPECT_EQ(api_.CountOf("CloseHandle"), 0u) << "no handle to close";
}

// The bytes \xE2\x80\x94 are a dash in UTF-8. The space after them matters: a hex escape runs on
// through any hex digits that follow it.
const OpenFailureCase kOpenFailures[] = {
    {"held by another program", ERROR_ACCESS_DENIED, true,
     "COM3: cannot open: system text 5 \xE2\x80\x94 in use by another program"},
    {"shared by another program", ERROR_SHARING_VIOLATION, true,
     "COM3: cannot open: system text 32 \xE2\x80\x94 in use by another program"},
    {"no such port", ERROR_FILE_NOT_FOUND, false, "COM3: cannot open: system text 2 \xE2\x80\x94 no such port"},
    {"no such path", ERROR_PATH_NOT_FOUND, false, "COM3: cannot open: system text 3 \xE2\x80\x94 no such port"},
    {"any other failure", ERROR_GEN_FAILURE, false, "COM3: cannot open: system text 31"},
};
INSTANTIATE_TEST_SUITE_P(Errors, PccomWindowsOpenFailureTest, ::testing::ValuesIn(kOpenFailures),
                         sl_test::CaseNameFromWhat());

TEST_F(PccomWindowsTest, RefusedSettingsCloseThePort) {
    struct Case {
        const char* what;
        // A pointer to a member selects which of the fake's error fields to set, so one loop body
        // can make a different step of Open fail in each case.
        DWORD FakeSerialApi::*failing;
        const char* lastError;
    };
    const Case cases[] = {
        {"no line settings to read", &FakeSerialApi::getStateError,
         "COM3: cannot read the line settings: system text 1 \xE2\x80\x94 not a serial port?"},
        {"line settings refused", &FakeSerialApi::setStateError, "COM3: cannot set the line settings: system text 87"},
        {"time-outs refused", &FakeSerialApi::setTimeoutsError, "COM3: cannot set the time-outs: system text 87"},
    };
    for (const Case& c : cases) {
        FakeSerialApi api;
        // ERROR_INVALID_FUNCTION is 1 and ERROR_INVALID_PARAMETER is 87, the numbers in the
        // expected texts.
        api.*c.failing = c.failing == &FakeSerialApi::getStateError ? ERROR_INVALID_FUNCTION : ERROR_INVALID_PARAMETER;
        PCCOM port(115200, "COM3", Win32SystemPort(api));
        EXPECT_FALSE(port.Open()) << c.what;
        EXPECT_FALSE(port.IsOpen()) << c.what;
        EXPECT_EQ(port.LastError(), c.lastError) << c.what;
        // The handle was already open when the settings were refused, so it must be closed exactly
        // once; with none, the port would stay blocked for the next open.
        EXPECT_EQ(api.CountOf("CloseHandle"), 1u) << c.what;
    }
}

// The rate is checked before the first system call, so the call list stays empty.
TEST_F(PccomWindowsTest, RefusesAnUnsupportedRateWithoutTouchingThePort) {
    PCCOM port = MakePort(14400);
    EXPECT_FALSE(port.Open());
    EXPECT_EQ(port.LastError(), "COM3: unsupported baud rate 14400");
    EXPECT_TRUE(api_.calls.empty());
}

// The errors that mean the device went away under an open handle.
const DWORD kLossErrors[] = {ERROR_ACCESS_DENIED,     ERROR_BAD_COMMAND, ERROR_DEVICE_REMOVED, ERROR_OPERATION_ABORTED,
                             ERROR_GEN_FAILURE,       ERROR_NOT_READY,   ERROR_FILE_NOT_FOUND};

// ClearCommError succeeds here and reports no line error, so nothing explains the failed read and
// it counts as a loss. ERROR_ACCESS_DENIED, which means a busy port when opening, means a vanished
// one here.
TEST_F(PccomWindowsTest, EveryLossErrorOfAReadLosesThePort) {
    for (const DWORD error : kLossErrors) {
        FakeSerialApi api;
        PCCOM port(115200, "COM3", Win32SystemPort(api));
        ASSERT_TRUE(port.Open());
        api.reads.push_back({error, "", 0, 0});
        unsigned char byte = 0;
        EXPECT_EQ(port.Read(&byte, 1), 0u) << error;
        EXPECT_TRUE(port.IsPortLost()) << error;
        EXPECT_EQ(port.LostReason(), "COM3: read failed: system text " + std::to_string(error));
        EXPECT_GE(api.CountOf("ClearCommError"), 1u) << "the error state is cleared after a failed read";
        // A new Open starts afresh.
        EXPECT_TRUE(port.Open());
        EXPECT_FALSE(port.IsPortLost()) << error;
    }
}

// A loss during a write is reported twice with the same text: as the reason the port was lost and
// as the reason this write failed.
TEST_F(PccomWindowsTest, EveryLossErrorOfAWriteLosesThePort) {
    for (const DWORD error : kLossErrors) {
        FakeSerialApi api;
        PCCOM port(115200, "COM3", Win32SystemPort(api));
        ASSERT_TRUE(port.Open());
        api.writes.push_back({error, "", 0, 0});
        EXPECT_EQ(port.Write("abc", 3), 0) << error;
        EXPECT_TRUE(port.IsPortLost()) << error;
        EXPECT_EQ(port.LostReason(), "COM3: write failed: system text " + std::to_string(error));
        EXPECT_EQ(port.WriteFailure(), port.LostReason());
    }
}

// `read` is what each attempt gets, `clearError` what ClearCommError returns after it, and
// `reason` the expected LostReason, empty when the port is not lost.
struct QuietOrGoneCase {
    const char* what;
    Transfer read;
    DWORD clearError;
    bool lost;
    std::string reason;
};
void PrintTo(const QuietOrGoneCase& c, std::ostream* out) { *out << c.what; }  // a failure names the case

class PccomWindowsQuietOrGoneTest : public PccomWindowsTest, public ::testing::WithParamInterface<QuietOrGoneCase> {};

// After a read that brought nothing, ClearCommError tells a quiet line from a vanished
// device (under Wine a pulled pseudo-terminal reads empty while ClearCommError fails).
TEST_P(PccomWindowsQuietOrGoneTest, ClearCommErrorTellsThemApart) {
    const QuietOrGoneCase& c = GetParam();
    PCCOM port = MakePort();
    ASSERT_TRUE(port.Open());
    // One Read makes three attempts, so the outcome is queued three times; with fewer, the
    // remaining attempts would fall back to the fake's 100 ms of silence.
    for (int i = 0; i < 3; ++i) api_.reads.push_back(c.read);
    api_.clearError = c.clearError;
    const ULONGLONG start = api_.now;
    unsigned char byte = 0;
    EXPECT_EQ(port.Read(&byte, 1), 0u);
    EXPECT_EQ(port.ShortReadCount(), 1);
    EXPECT_EQ(port.IsPortLost(), c.lost);
    EXPECT_EQ(port.LostReason(), c.reason);
    EXPECT_EQ(api_.CountOf("ReadFile"), 3u) << "three attempts";
    EXPECT_EQ(api_.CountOf("ClearCommError"), 3u) << "one after each empty or failed attempt";
    // For the cases scripted with 0 ms, the 300 ms can come only from PCCOM's own sleeps. Without
    // them, three attempts on a device that answers at once would be over in no time.
    EXPECT_EQ(api_.now - start, 300u) << "each attempt takes its 100 ms, even when the call comes back at once";
}

// The last case pins which error is named: when both the read and ClearCommError fail, the reason
// is the read's error. The "port is gone" text belongs to reads that succeed but bring nothing.
const QuietOrGoneCase kQuietOrGone[] = {
    {"silence", {ERROR_SUCCESS, "", 0, 100}, ERROR_SUCCESS, false, ""},
    {"vanished device", {ERROR_SUCCESS, "", 0, 100}, ERROR_NOT_READY, true, "COM3: the port is gone: system text 21"},
    {"vanished device that answers at once", {ERROR_SUCCESS, "", 0, 0}, ERROR_NOT_READY, true,
     "COM3: the port is gone: system text 21"},
    {"a failure that is no loss", {ERROR_INVALID_PARAMETER, "", 0, 0}, ERROR_SUCCESS, false, ""},
    {"a loss error the clear cannot explain", {ERROR_GEN_FAILURE, "", 0, 0}, ERROR_GEN_FAILURE, true,
     "COM3: read failed: system text 31"},
};
INSTANTIATE_TEST_SUITE_P(Reads, PccomWindowsQuietOrGoneTest, ::testing::ValuesIn(kQuietOrGone),
                         sl_test::CaseNameFromWhat());

// ERROR_OPERATION_ABORTED is also one of the loss errors. What makes the difference here is that
// ClearCommError reports a line error, which explains the failure, so the transfer is tried again.
TEST_F(PccomWindowsTest, ALineErrorIsClearedAndIsNoLoss) {
    PCCOM port = MakePort();
    ASSERT_TRUE(port.Open());
    // The driver's abort-on-error fails the transfer until ClearCommError has run.
    api_.reads.push_back({ERROR_OPERATION_ABORTED, "", 0, 0, CE_FRAME});
    api_.reads.push_back({ERROR_SUCCESS, "ok", 0, 0});
    char buffer[2] = {};
    EXPECT_EQ(port.Read(buffer, 2), 2u);
    EXPECT_FALSE(port.IsPortLost());
    EXPECT_EQ(std::string(buffer, 2), "ok");

    api_.writes.push_back({ERROR_OPERATION_ABORTED, "", 0, 0, CE_OVERRUN});
    // The script is used up by the failed call, so the second call takes all three bytes at once.
    EXPECT_EQ(port.Write("xyz", 3), 3) << "the write goes again once the error is cleared";
    EXPECT_FALSE(port.IsPortLost());
    EXPECT_EQ(api_.written, "xyz");
}

TEST_F(PccomWindowsTest, ReadCountsBytesOverAttemptsAndShortReads) {
    PCCOM port = MakePort();
    ASSERT_TRUE(port.Open());
    // Two bytes, then silence, then two more: an empty attempt in the middle must neither end the
    // read nor lose the bytes already there.
    api_.reads.push_back({ERROR_SUCCESS, "ab", 0, 0});
    api_.reads.push_back({ERROR_SUCCESS, "", 0, 100});
    api_.reads.push_back({ERROR_SUCCESS, "cd", 0, 20});
    char buffer[4] = {};
    EXPECT_EQ(port.Read(buffer, 4), 4u);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    EXPECT_EQ(api_.readSizes, (std::vector<DWORD>{4, 2, 2})) << "each attempt asks for what is still missing";
    EXPECT_EQ(port.ShortReadCount(), 0);

    // The script is empty now, so each Read is silent and adds one short read, starting from 0.
    // After 20 of them the link still counts as alive; the 21st makes it dead.
    for (int i = 1; i <= 21; ++i) {
        EXPECT_EQ(port.Read(buffer, 1), 0u);
        EXPECT_EQ(port.IsLinkDead(), i > 20) << i;
    }
    EXPECT_FALSE(port.IsPortLost()) << "silence is no loss";
}

// The size of the read call is the smaller of the buffer and the driver's queue: 12 waiting and
// room for 8 gives 8, 3 waiting gives 3. The fake's ReadFile does not lower cbInQue, so the test
// sets it by hand before each step.
TEST_F(PccomWindowsTest, ReadWaitingTakesOnlyWhatHasArrived) {
    PCCOM port = MakePort();
    ASSERT_TRUE(port.Open());
    char buffer[8] = {};
    api_.comStat.cbInQue = 0;
    EXPECT_EQ(port.ReadWaiting(buffer, 8), 0u);
    EXPECT_EQ(api_.CountOf("ReadFile"), 0u) << "nothing waits: no read call, no wait";

    api_.comStat.cbInQue = 12;
    api_.reads.push_back({ERROR_SUCCESS, "12345678", 0, 0});
    EXPECT_EQ(port.ReadWaiting(buffer, 8), 8u);
    EXPECT_EQ(api_.readSizes.back(), 8u) << "no more than the buffer holds";

    api_.comStat.cbInQue = 3;
    api_.reads.push_back({ERROR_SUCCESS, "abc", 0, 0});
    EXPECT_EQ(port.ReadWaiting(buffer, 8), 3u);
    EXPECT_EQ(api_.readSizes.back(), 3u) << "no more than has arrived, so the call never waits";

    // ReadWaiting asks ClearCommError for the queue length first, so a vanished device is noticed
    // there, before any read call.
    api_.clearError = ERROR_NOT_READY;
    EXPECT_EQ(port.ReadWaiting(buffer, 8), 0u);
    EXPECT_TRUE(port.IsPortLost());
    EXPECT_EQ(port.LostReason(), "COM3: the port is gone: system text 21");
}

// A byte takes 10 bits on the line with start and stop bit, so 115200 baud carries 11520 bytes a
// second and 1152 in a tenth. At 110 baud that is 1.1 bytes, rounded down to a piece of 1.
TEST_F(PccomWindowsTest, WritesInPiecesTheLineCarriesInATenthOfASecond) {
    struct Case {
        int baudRate;
        DWORD piece;
    };
    for (const Case c : {Case{115200, 1152}, Case{9600, 96}, Case{110, 1}}) {
        FakeSerialApi api;
        PCCOM port(c.baudRate, "COM3", Win32SystemPort(api));
        ASSERT_TRUE(port.Open());
        // Gives more than one piece at each rate: 4804 bytes at 115200 baud, 380 at 9600 and 2 at
        // 110.
        const std::string data(2500 % (c.piece * 3 + 1) + c.piece * 2, 'x');
        EXPECT_EQ(port.Write(data.data(), static_cast<unsigned>(data.size())), static_cast<int>(data.size()));
        EXPECT_EQ(api.written, data);
        for (const DWORD size : api.writeSizes) EXPECT_LE(size, c.piece) << c.baudRate;
        EXPECT_EQ(port.WriteFailure(), "");
    }
}

TEST_F(PccomWindowsTest, AHeldLineAsksTheStopCheckEveryTenthOfASecond) {
    PCCOM port = MakePort();
    ASSERT_TRUE(port.Open());
    api_.comStat.fCtsHold = 1;
    int asked = 0;
    // Says stop at the fifth question. The exact count checked below shows that the write ends on
    // that answer and does not ask again.
    port.SetStopCheck([&] { return ++asked == 5; });
    EXPECT_EQ(port.Write("abc", 3), 0);
    EXPECT_EQ(port.WriteFailure(), "stopped");
    EXPECT_EQ(asked, 5);
    EXPECT_EQ(api_.CountOf("WriteFile"), 0u) << "a held line would hold the write call up to its own time-out";
    for (const DWORD wait : api_.sleeps) EXPECT_LE(wait, 100u);
}

TEST_F(PccomWindowsTest, AHeldLineGivesUpAfterTenMillisecondsPerBytePlusFiveSeconds) {
    struct Case {
        const char* what;
        // A function sets the flag because the hold flags of COMSTAT are bit-fields, and C++ has
        // no pointers to bit-field members.
        void (*hold)(COMSTAT&);
        const char* names;
    };
    const Case cases[] = {
        {"CTS", [](COMSTAT& s) { s.fCtsHold = 1; }, "CTS is low"},
        {"DSR", [](COMSTAT& s) { s.fDsrHold = 1; }, "DSR is low"},
        {"XOFF", [](COMSTAT& s) { s.fXoffHold = 1; }, "XOFF"},
    };
    for (const Case& c : cases) {
        FakeSerialApi api;
        PCCOM port(115200, "COM3", Win32SystemPort(api));
        ASSERT_TRUE(port.Open());
        c.hold(api.comStat);
        int asked = 0;
        // Counts the questions but never says stop, so the write can end only by its own time
        // limit.
        port.SetStopCheck([&] { return ++asked < 0; });
        const ULONGLONG start = api.now;
        const std::string data(200, 'x');
        EXPECT_EQ(port.Write(data.data(), 200), 0) << c.what;
        // 200 bytes give 2000 + 5000 = 7000 ms, the "7 s" in the message. Waits of at most 100 ms
        // make at least 70 questions in that time.
        EXPECT_EQ(api.now - start, 10u * 200 + 5000) << c.what;
        EXPECT_GE(asked, 70) << c.what << ": asked between waits of at most 100 ms";
        EXPECT_NE(port.WriteFailure().find("the line took only 0 of 200 bytes in 7 s"), std::string::npos)
            << port.WriteFailure();
        EXPECT_NE(port.WriteFailure().find(c.names), std::string::npos) << port.WriteFailure();
        EXPECT_FALSE(port.IsPortLost()) << c.what;
    }
}

// A receiver that asks for a block and stops reading: every write call runs into its
// time limit. A stop must end the write within a second whatever the rate, as on Linux.
TEST_F(PccomWindowsTest, AReceiverThatStopsReadingHoldsAStopForLessThanASecond) {
    for (const int baudRate : {115200, 9600, 110}) {
        SCOPED_TRACE(baudRate);
        FakeSerialApi api;
        PCCOM port(baudRate, "COM3", Win32SystemPort(api));
        ASSERT_TRUE(port.Open());
        api.writes.push_back({ERROR_SUCCESS, "", 1, 5});  // a byte goes before the receiver stops
        api.receiverStopsReading = true;
        // Write's own limit for 65535 bytes is over ten minutes, so an end shortly after these 3 s
        // can come only from the stop check.
        const ULONGLONG stopAt = api.now + 3000;
        port.SetStopCheck([&] { return api.now >= stopAt; });
        const std::string block(65535, 'x');
        EXPECT_EQ(port.Write(block.data(), static_cast<unsigned>(block.size())), 1);
        EXPECT_EQ(port.WriteFailure(), "stopped");
        // The stop is asked between write calls, so the delay depends on the 250 ms limit of one
        // call and not on the baud rate or the size of the block.
        EXPECT_LT(api.now - stopAt, 1000u) << "ms from the stop to the end of the write";
        EXPECT_GT(api.CountOf("WriteFile"), 2u) << "the write went on with the rest after a call's time limit";
        for (const ULONGLONG ms : api.writeCallMs) EXPECT_LE(ms, 250u);
        EXPECT_EQ(api.written, "x");
    }
}

// A piece cut short by its time limit is no failure, however the driver reports it: the
// rest follows, each byte once.
TEST_F(PccomWindowsTest, APieceCutShortGoesOnWithTheRest) {
    for (const DWORD report : {DWORD{ERROR_SUCCESS}, DWORD{ERROR_COUNTER_TIMEOUT}, DWORD{ERROR_SEM_TIMEOUT}}) {
        SCOPED_TRACE(report);
        FakeSerialApi api;
        PCCOM port(115200, "COM3", Win32SystemPort(api));
        ASSERT_TRUE(port.Open());
        // The three scripted calls take 500, 0 and 7 bytes, each after its full 250 ms. The other
        // 2493 bytes go out in unscripted calls. Taking 0 bytes once must not end the write
        // either.
        api.writes.push_back({report, "", 500, 250});
        api.writes.push_back({report, "", 0, 250});
        api.writes.push_back({report, "", 7, 250});
        std::string data(3000, '\0');
        // i * 7 alone would repeat every 256 bytes; adding i / 256 shifts the pattern from one
        // block to the next, so a block sent twice or left out is noticed even when it is a
        // multiple of 256 long.
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 256);
        EXPECT_EQ(port.Write(data.data(), static_cast<unsigned>(data.size())), static_cast<int>(data.size()));
        EXPECT_EQ(port.WriteFailure(), "");
        EXPECT_EQ(api.written, data);
        EXPECT_FALSE(port.IsPortLost());
    }
}

// Without a stop, a receiver that takes nothing fails the write once 10 ms per byte + 5 s
// have passed (here 6 s), also on a driver whose write calls come back at once: the loop
// then waits out each call's limit instead of spinning.
TEST_F(PccomWindowsTest, AStalledWriteGivesUpAfterTenMillisecondsPerBytePlusFiveSeconds) {
    struct Case {
        const char* what;
        // Goes into stalledCallMs: -1 makes a stalled call block for the limit PCCOM set, 0 makes
        // it return at once.
        long long callMs;
    };
    for (const Case c : {Case{"calls run into their limit", -1}, Case{"calls come back at once", 0}}) {
        SCOPED_TRACE(c.what);
        FakeSerialApi api;
        PCCOM port(115200, "COM3", Win32SystemPort(api));
        ASSERT_TRUE(port.Open());
        api.writes.push_back({ERROR_SUCCESS, "", 40, 100});
        api.receiverStopsReading = true;
        api.stalledCallMs = c.callMs;
        const ULONGLONG start = api.now;
        EXPECT_EQ(port.Write(std::string(100, 'x').data(), 100), 40);
        // 100 bytes give 1000 + 5000 = 6000 ms. The limit counts all the bytes of the write, not
        // just the 60 that are left.
        EXPECT_EQ(port.WriteFailure(), "the line took only 40 of 100 bytes in 6 s: the receiver is not reading");
        EXPECT_GE(api.now - start, 6000u);
        // The limit may run out while a call is blocked, so the end can come up to one call's 250
        // ms late.
        EXPECT_LE(api.now - start, 6250u);
        // 6000 / 250 is 24 calls, plus 2 for the scripted one and the last one. A loop that did
        // not wait between calls that return at once would go far beyond these 26.
        EXPECT_LE(api.CountOf("WriteFile"), 6000u / 250 + 2);
        EXPECT_FALSE(port.IsPortLost());
    }
}

// Reading from a closed port still counts as a short read, while no system call is made that could
// use a handle that is not there.
TEST_F(PccomWindowsTest, AClosedPortIsHarmless) {
    PCCOM port = MakePort();
    char byte = 0;
    EXPECT_EQ(port.Read(&byte, 1), 0u);
    EXPECT_EQ(port.ShortReadCount(), 1);
    EXPECT_EQ(port.ReadWaiting(&byte, 1), 0u);
    EXPECT_EQ(port.Write("a", 1), 0);
    EXPECT_EQ(port.WriteFailure(), "the port is closed");
    EXPECT_TRUE(api_.calls.empty());
}

// A new rate opens the port even if it was closed. The first change therefore makes one open and
// no close; the second closes the old handle and opens again, which gives one close and two opens.
TEST_F(PccomWindowsTest, SetBaudRateReopensOnlyForANewRate) {
    PCCOM port = MakePort(115200);
    EXPECT_TRUE(port.SetBaudRate(115200));
    EXPECT_FALSE(port.IsOpen()) << "the same rate touches nothing";
    EXPECT_TRUE(api_.calls.empty());
    EXPECT_TRUE(port.SetBaudRate(9600));
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(api_.setDcb.BaudRate, 9600u);
    EXPECT_TRUE(port.SetBaudRate(57600));
    EXPECT_EQ(api_.CountOf("CloseHandle"), 1u);
    EXPECT_EQ(api_.CountOf("CreateFileA"), 2u);
    EXPECT_EQ(api_.setDcb.BaudRate, 57600u);
}

}  // namespace
}  // namespace VelmarToolSet
