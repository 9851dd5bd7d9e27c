// The read-back worker: the PC plays the receiver's boot loader (the loading side). It
// asks for the header, fetches the data in 2048-byte blocks, checks the whole data's CRC
// and "stores" it, printing boot-loader style console texts onto the line as it goes.
#include "protocol/read_back_worker.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "upgrade_data/crc32.h"
#include "upgrade_data/package_check.h"
#include "protocol/event_codes.h"
#include "protocol/frame.h"
#include "protocol/line_manager.h"
#include "protocol/loading_side.h"
#include "protocol/upgrade_line.h"
#include "serial/comm.h"
#include "serial/wire_time.h"

namespace VelmarToolSet {

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned kBlockSize = 2048;
constexpr int kBlockTries = 5;
constexpr unsigned kStoreStep = 65536;
constexpr size_t kHeaderFrameSize = FrameSize(kHeaderPayloadSize);
constexpr size_t kShortFrameSize = FrameSize(4);  // the debug-mode answer
constexpr int kHeaderRestReads = 10;
constexpr auto kReplyAllowance = std::chrono::milliseconds(100);
// A receiver that never stops printing must not keep the drain going for ever.
constexpr auto kDrainLimit = std::chrono::seconds(5);
constexpr uint8_t kExtendCommand = 0xFA;

// Receive results.
constexpr int kOk = 0;
constexpr int kNoAnswer = 1;
constexpr int kInfoInvalid = 3;
constexpr int kDataInvalid = 5;
constexpr int kWriteFailure = 6;
constexpr int kTimeOut = 7;
constexpr int kDebugMode = 8;
constexpr int kPortLost = 9;  // the device went away: EvPortLost, no status of its own

// How far `done` bytes of `length` are, in whole percent rounded down (64 bits: a
// length near 4 GiB times 100 does not fit in 32).
int PercentDone(uint64_t done, uint32_t length) { return static_cast<int>(100 * done / length); }

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// The 8 hexadecimal digits that start the address field; all ones when any of them is no
// such digit.
uint32_t TargetAddress(const uint8_t* header) {
    uint32_t address = 0;
    for (size_t i = 0; i < 8; ++i) {
        char c = static_cast<char>(header[PackageLayout::kAddress + i]);
        if (!IsHexDigit(c)) return 0xFFFFFFFFu;
        uint32_t digit = (c <= '9') ? uint32_t(c - '0') : uint32_t((c | 0x20) - 'a' + 10);
        address = (address << 4) | digit;
    }
    return address;
}

// A text field of the header, up to its zero byte or the field's end.
std::string HeaderText(const uint8_t* header, size_t at, size_t width) {
    const char* p = reinterpret_cast<const char*>(header + at);
    return std::string(p, strnlen(p, width));
}

class ReadBackConversation {
public:
    ReadBackConversation(UpgradeLine& line, Comm& port, ReadBackJob& job, NotificationCallback callback, int baudRate,
                    ReadBackClock clock)
        : line_(line), lineIndex_(line.LineIndex()), port_(port), job_(job), callback_(std::move(callback)),
          now_(clock ? std::move(clock) : ReadBackClock(Clock::now)), outgoing_(baudRate) {}

    void Run() {
        // A write that waits for a receiver which stopped reading gives up on a cancel.
        port_.SetStopCheck([&job = job_] { return job.state.load() != kReadBackReading; });
        RunSteps();
        port_.SetStopCheck({});
    }

private:
    void RunSteps() {
        if (!port_.Open()) {
            line_.SetOpenFailure(port_.LastError());
            Event(EvCannotOpen, 0);
            return;
        }
        portOpen_ = true;
        line_.SetPortWarning(port_.PortWarning());
        Event(EvConnected, 0);
        Status("Downloading...");
        const int result = Receive();
        if (result == kOk) {
            Status("Read Finished");
        } else if (result == kPortLost) {
            // Nothing was saved; the front end shows why from the event.
            const std::string reason = port_.LostReason();
            ClosePort();
            line_.SetPortLostReason(reason);
            Event(EvPortLost, 0);
        } else {
            Console("%s", kLoadFailedConsoleText);
            if (!cancelled_) StatusForResult(result);
        }
        ClosePort();
    }

    // ---- the loading side's steps ------------------------------------------------

    int Receive() {
        uint8_t frame[kHeaderFrameSize] = {};
        const size_t got = RequestHeader(frame);
        if (port_.IsPortLost()) return kPortLost;
        if (Cancelled()) return kTimeOut;  // the wait for the header gave up on it
        const uint8_t* header = frame + 3;
        FillRecord(header);

        if (got != kHeaderFrameSize && got != kShortFrameSize) {
            Status("Busy");
            Console("[UartUpg]PC No answer!<errcode %d>\r\n", -2);
            return kNoAnswer;
        }
        uint8_t type = 0;
        std::string payload;
        if (!CheckFrame(frame, got, type, payload)) {
            Console("[UartUpg]PC No answer!<errcode %d>\r\n", -3);
            return kNoAnswer;
        }
        if (type == MsgHeader) {
            Console("[UartUpg]Normal Upgrade,Requesting DLH Verify!\r\n");
            if (!HasNormalHeaderTag(header)) {
                Console("[BSTRAP]Bad DL Infor!(%s)\r\n", HeaderText(header, 0, kHeaderPayloadSize).c_str());
                Console("[UartUpg]Download information invalid!\r\n");
                return kInfoInvalid;
            }
        } else if (type == MsgForcedHeader) {
            Console("\r\n[UartUpg]PC force Upgrade!\r\n");
        } else if (type == MsgDebugMode) {
            Console("[UartUpg]Debug mode!(0x%x)\n", GetBE32(header));
            return kDebugMode;
        } else {
            Console("[UartUpg]Download information invalid!\r\n");
            return kInfoInvalid;
        }

        const uint32_t length = GetBE32(header + PackageLayout::kPayloadLength);
        if (length > MaxDataLength()) {
            Console("[UartUpg]Download information invalid!\r\n");
            return kInfoInvalid;
        }
        Console("[UartUpg]Start request upg data!\r\n");
        if (!FetchData(length)) {
            if (port_.IsPortLost()) return kPortLost;
            Console("[UartUpg]: Recive data TimeOut!\r\n");
            return kTimeOut;
        }
        uint8_t* data = job_.buffer.data();
        const uint32_t crc = GetBE32(header + PackageLayout::kPayloadCrc);
        for (unsigned i = 0; i < 4; ++i) data[length + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
        if (Crc32Mpeg2(data, length + 4u) != 0) {
            Console("[UartUpg]DL data CRC error!\r\n");
            return kDataInvalid;
        }
        if (Store(length, header[PackageLayout::kDataType], TargetAddress(header)) != 0) {
            SendFrame(MsgText, TextPayload(kFlashFailureReport));
            return kWriteFailure;
        }
        return kOk;
    }

    // Drains the line, sends the read request and reads the answer into `frame`.
    // Returns how many answer bytes came.
    size_t RequestHeader(uint8_t* frame) {
        Drain();
        const uint8_t request = job_.kind == ReadKind::FactoryDefault ? MsgReadFactoryData : MsgReadProgramData;
        if (!SendFrame(request, ReadRequestPayload())) return 0;  // a request that did not get out: no answer
        size_t got = ReadUntil(frame, 1, 1, AnswerDeadline(1));
        if (got != 1 || frame[0] != kFrameStart) return got;
        return 1 + ReadUntil(frame + 1, kHeaderFrameSize - 1, kHeaderRestReads, AnswerDeadline(kHeaderFrameSize - 1));
    }

    // A text ends at its zero byte, which a field keeps in its last byte at the latest (the
    // third text's zero follows its field).
    void FillRecord(const uint8_t* header) {
        using namespace PackageLayout;
        try {
            job_.record.SetFields(HeaderText(header, kText1, kText1Width - 1), HeaderText(header, kText2, kText2Width - 1),
                                  HeaderText(header, kText3, kText3Width), HeaderText(header, kAddress, kAddressWidth - 1),
                                  "002", "Extend", HeaderText(header, kText5, kText5Width - 1));
        } catch (const std::exception&) {
            // Cannot happen with fields bounded to their widths; a worker never throws.
        }
    }

    size_t MaxDataLength() const { return job_.buffer.size() < 4 ? 0 : job_.buffer.size() - 4; }

    // Blocks of 2048 bytes, then the rest; false when a block failed five times or the
    // operator cancelled.
    bool FetchData(uint32_t length) {
        uint32_t fetched = 0;
        int lastPercent = 0;
        for (uint32_t k = 1; uint64_t(kBlockSize) * k <= length; ++k) {
            if (!FetchBlock(fetched, kBlockSize)) return false;
            fetched += kBlockSize;
            const int percent = PercentDone(uint64_t(kBlockSize) * k, length);
            if (percent == lastPercent) continue;
            Event(EvReadProgress, percent);
            lastPercent = percent;
        }
        if (fetched < length && !FetchBlock(fetched, length - fetched)) return false;
        Event(EvReadProgress, 100);
        return true;
    }

    // A cancel is looked for before every block request, so that it takes effect within
    // one block's wire time at any rate (a percentage step can span dozens of blocks).
    bool FetchBlock(uint32_t offset, uint32_t length) {
        uint8_t* target = job_.buffer.data() + offset;
        for (int attempt = 0; attempt < kBlockTries; ++attempt) {
            if (Cancelled()) return false;
            if (attempt > 0) Drain();  // what is left of a late reply must not spoil the next
            if (Cancelled()) return false;  // the drain may have taken a while
            if (!SendFrame(MsgDataRequest, DataRequestPayload(static_cast<uint16_t>(length), offset))) continue;  // a failed try
            const size_t got = ReadUntil(target, length + 4, 1, AnswerDeadline(length + 4));
            if (got == length + 4 && Crc32Mpeg2(target, length + 4) == 0) return true;
        }
        return false;
    }

    // The owner asked for a cancel (or it was honoured already).
    bool CancelAsked() const { return job_.state.load() != kReadBackReading; }

    // Honours an operator's cancel: the flag goes to 2, EvReadFinished with 0, the port closes.
    bool Cancelled() {
        if (cancelled_) return true;
        if (job_.state.load() != kReadBackCancelAsked) return false;
        job_.state.store(kReadBackCancelled);
        cancelled_ = true;
        Event(EvReadFinished, 0);
        ClosePort();
        return true;
    }

    // The store step: accepts only data type 0 with the extend command 250.
    int Store(uint32_t length, uint8_t dataType, uint32_t address) {
        Console("pWriteInfo->stWriteDataType = 0x%x\r\n", dataType);
        if (dataType == 0) {
            const unsigned command = address >> 24;
            if (command != kExtendCommand) {
                Console("[BSTARP]Err:Unknow Extend Command(0x%x)!\r\n", command);
                return -1;
            }
            address &= 0x00FFFFFFu;
            Console("[BSTRAP]Waring,user default flash addr!\r\n");
        }
        Console("[BSTARP]Aim Addr:0x%x(len = 0x%x)\r\n", dataType == 0 ? address : 0xFFFFFFFFu, length);
        if (dataType != 0) {
            Console("[BSTRAP]Unknown data type,you may upg syscfg first\r\n");
            return -1;
        }
        Console("[BSTRAP]:Write flash start!\r\n");
        uint32_t steps = 0;
        for (uint32_t k = 1; uint64_t(kStoreStep) * k <= length; ++k, ++steps) {
            const int percent = PercentDone(uint64_t(kStoreStep) * k, length);
            SendProgress(percent);
            Console(". ");
            Event(EvReadProgress, percent);
        }
        if (uint64_t(kStoreStep) * steps < length) {
            Console(". ");
            Event(EvReadProgress, 100);
            SendProgress(100);
        }
        Console("\n[BSTRAP]Write flash finish!\r\n");
        SendProgress(100);
        SendProgress(100);
        Console("[BSTRAP]Upgrade success!\r\n");
        Event(EvReadFinished, static_cast<int>(length));
        ClosePort();
        return 0;
    }

    // ---- the line ------------------------------------------------------------------

    // Reads with repeated Read calls until `want` bytes came, at least `minCalls` calls
    // were made and `deadline` passed: slow lines get the time their bytes need. A cancel
    // ends the wait after the current call.
    size_t ReadUntil(uint8_t* buffer, size_t want, int minCalls, Clock::time_point deadline) {
        size_t got = 0;
        for (int calls = 0;
             got < want && (calls < minCalls || now_() < deadline) && !port_.IsPortLost() && !CancelAsked(); ++calls)
            got += port_.Read(buffer + got, static_cast<unsigned>(want - got));
        return got;
    }

    // When an answer of `bytes` to what went out last must have come: once the console
    // text and the request before it have left the line, the answer's own wire time, the
    // clock margin and the receiver's 100 ms.
    Clock::time_point AnswerDeadline(size_t bytes) const {
        return outgoing_.AnswerDeadline(bytes, now_(), kReplyAllowance);
    }

    void Drain() {
        uint8_t scratch[kHeaderFrameSize];
        const auto limit = now_() + kDrainLimit;
        while (portOpen_ && port_.Read(scratch, sizeof scratch) != 0 && now_() < limit && !port_.IsPortLost() &&
               !CancelAsked()) {
        }
    }

    void Console(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char text[256];
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        if (n > 0 && portOpen_) Write(text, static_cast<unsigned>(std::min(n, 255)));
    }

    // False when the frame did not get out whole.
    bool SendFrame(uint8_t type, const std::string& payload) {
        if (!portOpen_) return false;
        const std::string frame = BuildFrame(type, payload);
        return Write(frame.data(), static_cast<unsigned>(frame.size())) == static_cast<int>(frame.size());
    }

    // Every write goes through here, so the answer deadlines know when the line is free.
    int Write(const char* bytes, unsigned length) {
        const auto at = now_();
        const int written = port_.Write(bytes, length);
        if (written > 0) outgoing_.Wrote(static_cast<size_t>(written), at);
        return written;
    }

    void SendProgress(int percent) { SendFrame(MsgProgress, ProgressPayload(static_cast<uint32_t>(percent))); }

    void ClosePort() {
        port_.Close();
        portOpen_ = false;
    }

    void Event(int code, int value) {
        if (callback_) callback_(lineIndex_, code, value);
    }

    void Status(const std::string& text) {
        if (job_.onStatus) job_.onStatus(lineIndex_, text);
    }

    void StatusForResult(int result) {
        switch (result) {
            case kInfoInvalid: Status("Download Info Invalid!"); break;
            case kDataInvalid: Status("Download Data Invalid!"); break;
            case kWriteFailure: Status("Download Write failuer!"); break;
            case kTimeOut: Status("Download Time out!"); break;
            default: break;  // no answer and debug mode leave the status as it is
        }
    }

    UpgradeLine& line_;
    int lineIndex_;
    Comm& port_;
    ReadBackJob& job_;
    NotificationCallback callback_;
    ReadBackClock now_;
    OutgoingWire outgoing_;
    bool portOpen_ = false;
    bool cancelled_ = false;
};

}  // namespace

void RunReadBack(UpgradeLine& line, Comm& port, ReadBackJob& job, NotificationCallback callback, int baudRate,
                 ReadBackClock clock) {
    ReadBackConversation(line, port, job, std::move(callback), baudRate, std::move(clock)).Run();
}

void ReadBackWorkerEntry(int lineIndex, std::shared_ptr<ReadBackJob> job) {
    UpgradeLine& line = *TheLineManager().Line(lineIndex);
    std::shared_ptr<Comm> port = line.TakePort();
    if (port && job) RunReadBack(line, *port, *job, line.Callback(), line.CurrentBaudRate());
    // The port is closed by now; this is the worker's last use of the line. It starts the
    // upgrade that a Start during the read-back asked for, unless the read-back was
    // cancelled: that is the window closing or Ctrl-C, and nothing may start then.
    const bool cancelled = job && job->state.load() != kReadBackReading;
    if (cancelled)
        line.SetIdle(true);
    else
        line.FinishWorker();
    if (job) job->MarkFinished();
}

}  // namespace VelmarToolSet
