// Read-back over real pseudo-terminals: the PC's read-back worker against the simulated
// sender. Each case checks the events and status texts in the order the worker handed
// them over, the console text and frames the sender received, and the data saved.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "export/factory_data_text.h"
#include "export/read_back_file.h"
#include "upgrade_data/crc32.h"
#include "protocol/line_manager.h"
#include "protocol/loading_side.h"
#include "protocol/frame.h"
#include "protocol/read_back_job.h"
#include "protocol/upgrade_line.h"
#include "protocol/pccom_line_manager.h"
#include "serial/wire_time.h"
#include "sim/simulated_sender.h"
#include "support/case_name.h"
#include "support/line_event_log.h"
#include "support/temp_folder.h"
#include "upgrade_data/rs232_header.h"

using namespace VelmarToolSet;

namespace {

// Runs read-backs end to end and compares what each side saw. The fixture starts one sender per
// port, installs lines on their devices and gives each port its own job and trace. StartRead hands
// both to a worker thread; Finish joins that thread, and after that the trace, the job's buffer
// and its state are compared with what was expected. Bytes still travelling to the sender are not
// covered by the join, so sender-side checks wait first where needed, with this guard as the
// longest wait. One table holds the single-line cases; cancelling, two ports, slow lines and a
// missing device have their own tests.
constexpr auto kHangGuard = std::chrono::seconds(20);

// One event in a trace: "code:value".
std::string Ev(int code, int value) { return std::to_string(code) + ":" + std::to_string(value); }

// Events and status texts of one line, in the order they came.
class Trace {
public:
    // The callback keeps a pointer to this trace, so the trace must stay alive and in place until
    // the worker has been joined. The line number is dropped because each port has its own trace.
    NotificationCallback Events() {
        return [this](int, int code, int value) { Add(Ev(code, value)); };
    }
    // Texts go into the same list as the events, so a comparison also checks how the two
    // interleave, for example that "Downloading..." follows the connected event.
    std::function<void(int, const std::string&)> Statuses() {
        return [this](int, const std::string& text) { Add(text); };
    }
    // Returns a copy made under the lock, so the caller can compare it even while a worker is
    // still adding entries.
    std::vector<std::string> Entries() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_;
    }

private:
    void Add(const std::string& entry) {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.push_back(entry);
    }
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
};

// ---- what the PC writes ------------------------------------------------------------

const std::string kNormal = "[UartUpg]Normal Upgrade,Requesting DLH Verify!\r\n";
// With the text before it, 48 + 34 = 82 bytes go out in a normal run before the first data
// request.
const std::string kStart = "[UartUpg]Start request upg data!\r\n";
// The console text of each failing case in the table ends with this.
const std::string kFailure = kLoadFailedConsoleText;

// The store step's texts for data of type 0 at FA020000 with `length` bytes.
std::string StoreTexts(const char* hexLength, const std::string& dots) {
    // hexLength is lower-case hexadecimal without its prefix, so 5000 bytes are passed as "1388".
    // dots holds one ". " for each 64 KiB begun: none for no data, one for 5000 bytes, four for
    // 200000.
    return std::string("pWriteInfo->stWriteDataType = 0x0\r\n") + "[BSTRAP]Waring,user default flash addr!\r\n" +
           "[BSTARP]Aim Addr:0x20000(len = 0x" + hexLength + ")\r\n" + "[BSTRAP]:Write flash start!\r\n" + dots +
           "\n[BSTRAP]Write flash finish!\r\n" + "[BSTRAP]Upgrade success!\r\n";
}

// A frame reduced to what the tests compare. The payload is a std::string used as a byte
// container, so zero bytes inside it count in the comparison.
struct Frame {
    int type;
    std::string payload;
    bool operator==(const Frame& o) const { return type == o.type && payload == o.payload; }
};

// Lets GoogleTest show the frames when a comparison fails, with the payload as decimal byte
// values.
std::ostream& operator<<(std::ostream& out, const Frame& f) {
    out << "{" << f.type << ",";
    // Without the cast to unsigned char, a byte such as 0xFF would print as -1 where char is
    // signed.
    for (char c : f.payload) out << " " << int(static_cast<unsigned char>(c));
    return out << "}";
}

// The type tells the sender what is wanted: the tests expect 10 for programs and 11 for factory
// data.
Frame Request(int type) { return {type, ReadRequestPayload()}; }
Frame DataRequest(uint16_t length, uint32_t offset) { return {MsgDataRequest, DataRequestPayload(length, offset)}; }
// Progress frames are expected only from the store step, after the last data request. While blocks
// are being fetched, progress shows up just as events on the PC side.
Frame Progress(uint32_t percent) { return {MsgProgress, ProgressPayload(percent)}; }
// Expected only where the store step refuses the data. Cases that fail earlier, such as a bad
// header or a wrong CRC, end without this frame.
const Frame kFailureFrame = {MsgText, TextPayload(kFlashFailureReport)};

// Data requests for `length` bytes in blocks of 2048.
std::vector<Frame> Blocks(uint32_t length) {
    std::vector<Frame> frames;
    // The last block carries the remainder: 5000 bytes give 2048 at 0, 2048 at 2048 and 904 at
    // 4096. A length of 0 gives no request at all, and the cap of 2048 keeps the cast to 16 bits
    // from losing anything.
    for (uint32_t offset = 0; offset < length; offset += 2048)
        frames.push_back(DataRequest(static_cast<uint16_t>(std::min<uint32_t>(2048, length - offset)), offset));
    return frames;
}

// Joins expected sequences so the table can mix literal frames with generated ones. It is found
// through Frame's namespace, and the left side is taken by value so it can be extended without
// touching the caller's list.
std::vector<Frame> operator+(std::vector<Frame> a, const std::vector<Frame>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<Frame> Received(const SimulatedSender& sender) {
    std::vector<Frame> frames;
    for (const SenderFrame& f : sender.Frames()) frames.push_back({f.type, f.payload});
    return frames;
}

// ---- fixture -------------------------------------------------------------------------

struct Port {
    std::unique_ptr<SimulatedSender> sender;
    // Created together with the port rather than in StartRead, so a test can ask for a cancel
    // before the read starts.
    std::shared_ptr<ReadBackJob> job = std::make_shared<ReadBackJob>();
    Trace trace;
};

class ReadBack : public ::testing::Test {
protected:
    // Starts one sender per option set and installs lines on their devices.
    void StartSenders(const std::vector<SenderOptions>& options) {
        // The position in this list becomes the line number, so options[i], ports_[i] and line i
        // belong together.
        std::vector<std::string> devices;
        for (const SenderOptions& o : options) {
            ports_.push_back(std::make_unique<Port>());
            ports_.back()->sender = std::make_unique<SimulatedSender>(o);
            ports_.back()->sender->Start();
            devices.push_back(ports_.back()->sender->DevicePath());
        }
        InstallLineManager(std::make_shared<PCCOMLineManager>(devices));
    }

    // The rate has to match the sender's baudRate option; the slow-line tests set both.
    void StartRead(int line, ReadKind kind, int baudRate = 115200) {
        Port& port = *ports_[static_cast<size_t>(line)];
        port.job->kind = kind;
        // Kind and status callback are set before StartRead, because the worker may use the job as
        // soon as it runs.
        port.job->onStatus = port.trace.Statuses();
        auto upgradeLine = TheLineManager().Line(line);
        upgradeLine->SetBaudRate(baudRate);
        upgradeLine->StartRead(port.trace.Events(), port.job);
    }

    // Once this returns the worker adds nothing more to the trace. Many tests call it and TearDown
    // calls it again, so joining a finished worker has to be harmless.
    void Finish(int line) { TheLineManager().Line(line)->JoinWorker(); }

    // Also runs after a failed ASSERT, when a worker may still be busy. Workers are joined first,
    // while their senders, jobs and traces still exist; then the senders stop, and an empty
    // manager replaces the one whose lines point at their devices.
    void TearDown() override {
        for (int i = 0; i < static_cast<int>(ports_.size()); ++i) Finish(i);
        for (auto& port : ports_) port->sender->Stop();
        InstallLineManager(std::make_shared<PCCOMLineManager>(std::vector<std::string>{}));
    }

    Port& port(int line) { return *ports_[static_cast<size_t>(line)]; }

    // Saves what line `line` read as the window does and checks the file.
    void ExpectSaved(int line, const std::string& data) {
        ReadBackJob& job = *port(line).job;
        // Only the first data.size() bytes are compared, as the buffer may be larger than what was
        // read. A failed ASSERT leaves this helper but not the calling test.
        ASSERT_EQ(std::string(job.buffer.begin(), job.buffer.begin() + static_cast<std::ptrdiff_t>(data.size())), data);
        const std::string path = folder_.PathOf("saved-" + std::to_string(line));
        SaveReadBackFile(job.buffer.data(), data.size(), job.record,
                         job.kind == ReadKind::Programs ? ReadBackFileKind::Package : ReadBackFileKind::FactoryDataText,
                         path);
        if (job.kind == ReadKind::FactoryDefault) {
            std::ostringstream expected;
            // The expected text comes from the same writer, so this checks that saving passes the
            // right bytes through it, not the text format itself. The check for non-empty text
            // keeps two empty results from passing as equal.
            WriteFactoryDataText(expected, reinterpret_cast<const uint8_t*>(data.data()), data.size());
            EXPECT_NE(expected.str(), "");
            EXPECT_EQ(sl_test::ReadWholeFile(path), expected.str());
            return;
        }
        // Program data is checked by parsing the saved package again, so payload and header fields
        // must both survive the round trip.
        Rs232Header saved(false);
        ASSERT_TRUE(saved.ReadPackageFile(path));
        EXPECT_EQ(saved.Payload, data);
        // Parsed text fields keep their fill bytes.
        EXPECT_STREQ(saved.Text1.c_str(), "SIM");
        // Comparing through c_str() stops at the first zero byte; comparing the strings themselves
        // would count the fill as well.
        EXPECT_STREQ(saved.Text2.c_str(), "SENDER");
        EXPECT_STREQ(saved.Text3.c_str(), "READBACK");
        EXPECT_STREQ(saved.AddressText.c_str(), "FA020000");
        EXPECT_STREQ(saved.Text4.c_str(), "002");
        EXPECT_EQ(saved.DataType, 0);
    }

    // Held by pointer because the callbacks keep the address of each port's trace, which must not
    // move when the vector grows.
    std::vector<std::unique_ptr<Port>> ports_;
    sl_test::TempFolder folder_;
};

// Tests that need the expected data again call MakeDemoProgramData with the same length, so it has
// to return the same bytes each time.
SenderOptions WithProgramData(size_t length) {
    SenderOptions options;
    options.programData = MakeDemoProgramData(length);
    return options;
}

// ---- one line, one case each -------------------------------------------------------------

struct ReadCase {
    // Becomes part of the GoogleTest name, so it must be unique in the table and made of letters,
    // digits or underscores.
    const char* name;
    ReadKind kind;
    size_t length;
    // Null keeps the default sender. Otherwise it runs after the program and factory data are set,
    // so it can override them.
    std::function<void(SenderOptions&)> adjust;
    // A last entry of "Read Finished" marks a successful case and turns on the check of the saved
    // data.
    std::vector<std::string> trace;
    std::string console;
    std::vector<Frame> frames;
};

// Must be defined before the table's users run, and must stay 17468 bytes long: the FactoryData
// case spells out that length, its nine blocks and their percentages.
const std::string kFactoryBlock = MakeDemoFactoryBlock();

// Percentages are cut, not rounded: 2048 of 5000 bytes is 40.96 and gives 40. A length that is an
// exact multiple of 2048, zero included, brings one extra 100 event without a request, so 4096
// bytes show 50, 100, 100 and then the store step's 100. The sender gets one progress frame per 64
// KiB begun plus two closing ones: two for no data, three for 5000 bytes.
const ReadCase kReadCases[] = {
    {"NoData", ReadKind::Programs, 0, nullptr,
     {Ev(EvConnected, 0), "Downloading...", Ev(EvReadProgress, 100), Ev(EvReadFinished, 0), "Read Finished"},
     kNormal + kStart + StoreTexts("0", ""),
     {Request(10), Progress(100), Progress(100)}},
    {"TwoFullBlocks", ReadKind::Programs, 4096, nullptr,
     {Ev(EvConnected, 0), "Downloading...", Ev(EvReadProgress, 50), Ev(EvReadProgress, 100), Ev(EvReadProgress, 100), Ev(EvReadProgress, 100), Ev(EvReadFinished, 4096), "Read Finished"},
     kNormal + kStart + StoreTexts("1000", ". "),
     std::vector<Frame>{Request(10), DataRequest(2048, 0), DataRequest(2048, 2048)} +
         std::vector<Frame>{Progress(100), Progress(100), Progress(100)}},
    {"FullBlocksAndRemainder", ReadKind::Programs, 5000, nullptr,
     {Ev(EvConnected, 0), "Downloading...", Ev(EvReadProgress, 40), Ev(EvReadProgress, 81), Ev(EvReadProgress, 100), Ev(EvReadProgress, 100), Ev(EvReadFinished, 5000), "Read Finished"},
     kNormal + kStart + StoreTexts("1388", ". "),
     {Request(10), DataRequest(2048, 0), DataRequest(2048, 2048), DataRequest(904, 4096), Progress(100),
      Progress(100), Progress(100)}},
    {"ForcedHeaderWithoutTag", ReadKind::Programs, 2048,
     [](SenderOptions& o) {
         // Answer type 92 selects the forced path. With it the worker accepts the tag that makes
         // the HeaderWithoutTag case fail.
         o.answerType = 92;
         o.tag = "XXINFO";
     },
     {Ev(EvConnected, 0), "Downloading...", Ev(EvReadProgress, 100), Ev(EvReadProgress, 100), Ev(EvReadProgress, 100), Ev(EvReadFinished, 2048), "Read Finished"},
     "\r\n[UartUpg]PC force Upgrade!\r\n" + kStart + StoreTexts("800", ". "),
     {Request(10), DataRequest(2048, 0), Progress(100), Progress(100), Progress(100)}},
    {"FactoryData", ReadKind::FactoryDefault, 0, nullptr,
     {Ev(EvConnected, 0), "Downloading...", Ev(EvReadProgress, 11), Ev(EvReadProgress, 23), Ev(EvReadProgress, 35), Ev(EvReadProgress, 46), Ev(EvReadProgress, 58), Ev(EvReadProgress, 70), Ev(EvReadProgress, 82), Ev(EvReadProgress, 93), Ev(EvReadProgress, 100),
      Ev(EvReadProgress, 100), Ev(EvReadFinished, 17468), "Read Finished"},
     kNormal + kStart + StoreTexts("443c", ". "),
     std::vector<Frame>{Request(11)} + Blocks(17468) +
         std::vector<Frame>{Progress(100), Progress(100), Progress(100)}},
    {"DebugMode", ReadKind::Programs, 100,
     [](SenderOptions& o) {
         // With this answer the worker prints the value below and gives up before any block; no
         // status text follows "Downloading...".
         o.answerType = 5;
         o.debugValue = 0x1234ABCD;
     },
     {Ev(EvConnected, 0), "Downloading..."},
     "[UartUpg]Debug mode!(0x1234abcd)\n" + kFailure,
     {Request(10)}},
    {"HeaderWithoutTag", ReadKind::Programs, 100, [](SenderOptions& o) { o.tag = "XXINFO"; },
     {Ev(EvConnected, 0), "Downloading...", "Download Info Invalid!"},
     kNormal + "[BSTRAP]Bad DL Infor!(XXINFO)\r\n" + "[UartUpg]Download information invalid!\r\n" + kFailure,
     {Request(10)}},
    {"NoAnswer", ReadKind::Programs, 100, [](SenderOptions& o) { o.silent = true; },
     {Ev(EvConnected, 0), "Downloading...", "Busy"},
     "[UartUpg]PC No answer!<errcode -2>\r\n" + kFailure,
     {Request(10)}},
    {"AnswerFailsItsCheck", ReadKind::Programs, 100, [](SenderOptions& o) { o.brokenAnswer = true; },
     {Ev(EvConnected, 0), "Downloading..."},
     "[UartUpg]PC No answer!<errcode -3>\r\n" + kFailure,
     {Request(10)}},
    {"LengthBeyondTheBuffer", ReadKind::Programs, 100, [](SenderOptions& o) { o.announcedLength = 2097149; },
     {Ev(EvConnected, 0), "Downloading...", "Download Info Invalid!"},
     kNormal + "[UartUpg]Download information invalid!\r\n" + kFailure,
     {Request(10)}},
    {"DataCrcWrong", ReadKind::Programs, 3000, [](SenderOptions& o) { o.wrongDataCrc = true; },
     {Ev(EvConnected, 0), "Downloading...", Ev(EvReadProgress, 68), Ev(EvReadProgress, 100), "Download Data Invalid!"},
     kNormal + kStart + "[UartUpg]DL data CRC error!\r\n" + kFailure,
     {Request(10), DataRequest(2048, 0), DataRequest(952, 2048)}},
    {"BlockFailsFiveTimes", ReadKind::Programs, 5000,
     [](SenderOptions& o) {
         // Spoils the second block, so the first one still arrives and its 40 percent is reported
         // before the trouble starts.
         o.corruptOffset = 2048;
         // Five bad replies use up the worker's tries: the same request goes out five times, then
         // the read times out.
         o.corruptTimes = 5;
     },
     {Ev(EvConnected, 0), "Downloading...", Ev(EvReadProgress, 40), "Download Time out!"},
     kNormal + kStart + "[UartUpg]: Recive data TimeOut!\r\n" + kFailure,
     std::vector<Frame>{Request(10), DataRequest(2048, 0)} + std::vector<Frame>(5, DataRequest(2048, 2048))},
    {"BlockFailsFourTimes", ReadKind::Programs, 5000,
     [](SenderOptions& o) {
         o.corruptOffset = 2048;
         // One less than the limit: the fifth request for the block gets a good reply, and the
         // read carries on as if nothing had happened.
         o.corruptTimes = 4;
     },
     {Ev(EvConnected, 0), "Downloading...", Ev(EvReadProgress, 40), Ev(EvReadProgress, 81), Ev(EvReadProgress, 100), Ev(EvReadProgress, 100), Ev(EvReadFinished, 5000), "Read Finished"},
     kNormal + kStart + StoreTexts("1388", ". "),
     std::vector<Frame>{Request(10), DataRequest(2048, 0)} + std::vector<Frame>(5, DataRequest(2048, 2048)) +
         std::vector<Frame>{DataRequest(904, 4096), Progress(100), Progress(100), Progress(100)}},
    {"ExtendCommandNot250", ReadKind::Programs, 100, [](SenderOptions& o) { o.addressText = "12345678"; },
     {Ev(EvConnected, 0), "Downloading...", Ev(EvReadProgress, 100), "Download Write failuer!"},
     kNormal + kStart + "pWriteInfo->stWriteDataType = 0x0\r\n" + "[BSTARP]Err:Unknow Extend Command(0x12)!\r\n" +
         kFailure,
     {Request(10), DataRequest(100, 0), kFailureFrame}},
    {"AddressNotHexadecimal", ReadKind::Programs, 100, [](SenderOptions& o) { o.addressText = "FA02ZZ00"; },
     {Ev(EvConnected, 0), "Downloading...", Ev(EvReadProgress, 100), "Download Write failuer!"},
     kNormal + kStart + "pWriteInfo->stWriteDataType = 0x0\r\n" + "[BSTARP]Err:Unknow Extend Command(0xff)!\r\n" +
         kFailure,
     {Request(10), DataRequest(100, 0), kFailureFrame}},
    {"DataTypeNot0", ReadKind::Programs, 100, [](SenderOptions& o) { o.dataType = 3; },
     {Ev(EvConnected, 0), "Downloading...", Ev(EvReadProgress, 100), "Download Write failuer!"},
     kNormal + kStart + "pWriteInfo->stWriteDataType = 0x3\r\n" + "[BSTARP]Aim Addr:0xffffffff(len = 0x64)\r\n" +
         "[BSTRAP]Unknown data type,you may upg syscfg first\r\n" + kFailure,
     {Request(10), DataRequest(100, 0), kFailureFrame}},
};

void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

class ReadBackCase : public ReadBack, public ::testing::WithParamInterface<ReadCase> {};

// The order of checks matters. The trace is final after the join, but console text may still be on
// its way to the sender, so the test waits for it. The wait can be met by part of the text, as a
// later test shows, so the full comparison that follows is what rules out extra output.
TEST_P(ReadBackCase, EventsTextsFramesAndData) {
    const ReadCase& c = GetParam();
    SenderOptions options = WithProgramData(c.length);
    options.factoryData = kFactoryBlock;
    if (c.adjust) c.adjust(options);
    StartSenders({options});
    StartRead(0, c.kind);
    Finish(0);

    EXPECT_EQ(port(0).trace.Entries(), c.trace);
    SimulatedSender& sender = *port(0).sender;
    EXPECT_TRUE(sender.WaitForConsoleText(c.console, kHangGuard));
    EXPECT_EQ(sender.ConsoleText(), c.console);
    EXPECT_EQ(Received(sender), c.frames);
    if (c.trace.back() == "Read Finished")
        ExpectSaved(0, c.kind == ReadKind::FactoryDefault ? kFactoryBlock : options.programData);
    // The state is 0 after success and failure alike; the cancel tests expect 2.
    EXPECT_EQ(port(0).job->state.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadBackCase, ::testing::ValuesIn(kReadCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// ---- runs that do not fit the table --------------------------------------------------------

TEST_F(ReadBack, StoreStepReportsEvery64KiB) {
    StartSenders({WithProgramData(200000)});
    StartRead(0, ReadKind::Programs);
    Finish(0);

    const std::vector<std::string> trace = port(0).trace.Entries();
    // Guards the end() - 7 below, which would point before the start of a shorter trace.
    ASSERT_GE(trace.size(), 7u);
    // Only the tail is compared, from the last block's 100 onwards. The store step then reports
    // after each 64 KiB: 65536, 131072 and 196608 of 200000 bytes give 32, 65 and 98, and the
    // short fourth part gives 100.
    EXPECT_EQ(std::vector<std::string>(trace.end() - 7, trace.end()),
              (std::vector<std::string>{Ev(EvReadProgress, 100), Ev(EvReadProgress, 32), Ev(EvReadProgress, 65), Ev(EvReadProgress, 98), Ev(EvReadProgress, 100), Ev(EvReadFinished, 200000), "Read Finished"}));
    SimulatedSender& sender = *port(0).sender;
    EXPECT_TRUE(sender.WaitForConsoleText(StoreTexts("30d40", ". . . . "), kHangGuard));
    const std::vector<Frame> frames = Received(sender);
    ASSERT_GE(frames.size(), 6u);
    // Four progress frames for the four parts, then the two closing ones.
    EXPECT_EQ(std::vector<Frame>(frames.end() - 6, frames.end()),
              (std::vector<Frame>{Progress(32), Progress(65), Progress(98), Progress(100), Progress(100),
                                  Progress(100)}));
    ExpectSaved(0, MakeDemoProgramData(200000));
}

TEST_F(ReadBack, CancelAskedBeforeTheFirstBlockRequestsNoBlock) {
    StartSenders({WithProgramData(100000)});
    // Asked before the worker exists, so this also checks that starting a read does not clear an
    // earlier cancel.
    port(0).job->RequestCancel();
    StartRead(0, ReadKind::Programs);
    Finish(0);

    // A cancelled read ends with a finished event of 0 bytes and no "Read Finished" text. That
    // tells it apart from a read of no data, which also reports 100 percent and the text.
    EXPECT_EQ(port(0).trace.Entries(), (std::vector<std::string>{Ev(EvConnected, 0), "Downloading...", Ev(EvReadFinished, 0)}));
    EXPECT_EQ(port(0).job->state.load(), 2);
    SimulatedSender& sender = *port(0).sender;
    // The request may reach the sender after the worker has ended, and there is no console text to
    // wait for here, so the test waits for the frame itself.
    ASSERT_TRUE(sl_test::WaitUntil([&] { return !Received(sender).empty(); }, kHangGuard));
    EXPECT_EQ(Received(sender), (std::vector<Frame>{Request(10)}));
    // The wait for the answer gives up on the cancel as every wait does: no header is
    // checked, and nothing is written after the port closed.
    EXPECT_EQ(sender.ConsoleText(), "");
}

// Closing the window or Ctrl-C mid-way: the read-back ends after the block on the wire,
// not at the next percentage step (ten blocks away with 2 MB of data, over 10 s here).
TEST_F(ReadBack, CancelEndsWithinOneBlockAtASlowRate) {
    using std::chrono::milliseconds;
    constexpr int kRate = 19200;
    SenderOptions options = WithProgramData(2000000);
    options.baudRate = kRate;
    StartSenders({options});
    StartRead(0, ReadKind::Programs, kRate);
    SimulatedSender& sender = *port(0).sender;
    // Three frames are the read request and the requests for blocks 0 and 1, so the cancel lands
    // while a reply is on the wire.
    ASSERT_TRUE(sl_test::WaitUntil([&] { return Received(sender).size() >= 3; }, kHangGuard))
        << "the second block is on its way";

    const auto start = std::chrono::steady_clock::now();
    port(0).job->RequestCancel();
    Finish(0);
    const auto took = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
    // A block and its request on the wire, the reply allowance, and slack for a loaded
    // machine: a hang guard, not a speed check.
    const auto blockWireTime = std::chrono::duration_cast<milliseconds>(WireTime(14 + 2052, kRate));
    std::printf("read-back at %d baud ended %lld ms after the cancel (one block: %lld ms)\n", kRate,
                static_cast<long long>(took.count()), static_cast<long long>(blockWireTime.count()));
    // With ten bits to a byte, 2066 bytes take about 1.08 s at 19200 baud, so the limit is near
    // 3.1 s, well short of the ten blocks to the next percentage step.
    EXPECT_LT(took, blockWireTime + milliseconds(500) + milliseconds(1500));

    // No progress event is expected: two blocks are 4096 of 2000000 bytes, still 0 percent.
    EXPECT_EQ(port(0).trace.Entries(), (std::vector<std::string>{Ev(EvConnected, 0), "Downloading...", Ev(EvReadFinished, 0)}));
    EXPECT_EQ(port(0).job->state.load(), 2);
    EXPECT_TRUE(TheLineManager().Line(0)->IsIdle());
    const std::vector<Frame> frames = Received(sender);
    EXPECT_GE(frames.size(), 3u);
    // A fourth frame is allowed because the second block may complete, and the third be requested,
    // between the wait above and the cancel.
    EXPECT_LE(frames.size(), 4u) << "no block is asked for after the cancel";
    EXPECT_EQ(sender.ConsoleText(), kNormal + kStart);  // the failure texts went to the closed port
}

TEST_F(ReadBack, TwoPortsReadAtOnce) {
    SenderOptions factory;
    factory.factoryData = kFactoryBlock;
    StartSenders({WithProgramData(9000), factory});
    StartRead(0, ReadKind::Programs);
    StartRead(1, ReadKind::FactoryDefault);
    // Both reads are started before the first join, so the two workers can overlap. Different
    // kinds on the two lines would show up data or events that crossed over.
    Finish(0);
    Finish(1);

    EXPECT_EQ(port(0).trace.Entries().back(), "Read Finished");
    EXPECT_EQ(port(1).trace.Entries().back(), "Read Finished");
    ExpectSaved(0, MakeDemoProgramData(9000));
    ExpectSaved(1, kFactoryBlock);
}

TEST_F(ReadBack, SlowLineGetsTheTimeItsBlocksNeed) {
    SenderOptions options = WithProgramData(5000);
    options.baudRate = 19200;  // a 2052-byte reply takes over a second on the wire
    StartSenders({options});
    StartRead(0, ReadKind::Programs, 19200);
    Finish(0);

    // The same trace as FullBlocksAndRemainder at the default rate; a slow line must change
    // nothing but the time taken.
    EXPECT_EQ(port(0).trace.Entries(), (std::vector<std::string>{Ev(EvConnected, 0), "Downloading...", Ev(EvReadProgress, 40), Ev(EvReadProgress, 81), Ev(EvReadProgress, 100),
                                                                 Ev(EvReadProgress, 100), Ev(EvReadFinished, 5000), "Read Finished"}));
    EXPECT_TRUE(port(0).sender->WaitForConsoleText(StoreTexts("1388", ". "), kHangGuard));
    // One read request, three data requests and three progress frames.
    EXPECT_EQ(Received(*port(0).sender).size(), 7u);  // no block asked for twice
    ExpectSaved(0, options.programData);
}

// A slow line with a sender whose clock is 2 % slow, as RS-232 ends differ: the wait for
// each answer starts once the console text and request before it are off the wire (at
// 110 baud the 82 bytes of text before the first request take 7.5 s) and allows for the
// slow clock, so no block is asked for twice. The blocks are short to keep each case to
// seconds: 10 s of reply, whose 2 % is twice the receiver's fixed 100 ms.
struct SlowSenderCase {
    const char* what;
    int baudRate;
    // Kept below 2048, so the whole read needs a single data request.
    size_t length;
};

// At ten bits a byte, 300 bytes at 300 baud take 10 s and 100 bytes at 110 baud about 9.1 s.
const SlowSenderCase kSlowSenders[] = {
    {"300 baud sender 2 percent slow", 300, 300},
    {"110 baud sender 2 percent slow", 110, 100},
};

void PrintTo(const SlowSenderCase& c, std::ostream* out) { *out << c.what; }

class SlowSender : public ReadBack, public ::testing::WithParamInterface<SlowSenderCase> {};

TEST_P(SlowSender, EachBlockIsAskedForOnce) {
    const SlowSenderCase& c = GetParam();
    SenderOptions options = WithProgramData(c.length);
    options.baudRate = c.baudRate;
    options.slowClockPercent = 2;
    StartSenders({options});
    const auto start = std::chrono::steady_clock::now();
    StartRead(0, ReadKind::Programs, c.baudRate);
    Finish(0);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::vector<Frame> frames = Received(*port(0).sender);
    // Counts over all frames, so a repeated request is noticed wherever it falls, while the
    // comparison below looks at the first two frames only.
    const auto dataRequests = std::count_if(frames.begin(), frames.end(), [](const Frame& f) { return f.type == MsgDataRequest; });
    std::printf("read-back of %zu bytes at %d baud, sender 2 %% slow: %.1f s, %lld data requests\n", c.length,
                c.baudRate, took, static_cast<long long>(dataRequests));

    EXPECT_EQ(port(0).trace.Entries().back(), "Read Finished");
    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(std::vector<Frame>(frames.begin(), frames.begin() + 2), (std::vector<Frame>{Request(10)} + Blocks(static_cast<uint32_t>(c.length))));
    EXPECT_EQ(dataRequests, 1);
    ExpectSaved(0, options.programData);
}

// The descriptions contain spaces, which GoogleTest does not accept in test names, so names are
// made from them by a helper.
INSTANTIATE_TEST_SUITE_P(Rates, SlowSender, ::testing::ValuesIn(kSlowSenders), sl_test::CaseNameFromWhat());

TEST_F(ReadBack, PortThatDoesNotOpenReportsCannotOpen) {
    InstallLineManager(std::make_shared<PCCOMLineManager>(std::vector<std::string>{"/nonexistent/ttyRead0"}));
    // The trace is local and ports_ stays empty, so TearDown joins nothing here; the test has to
    // join the worker itself before the trace goes out of scope.
    Trace trace;
    auto job = std::make_shared<ReadBackJob>();
    job->onStatus = trace.Statuses();
    auto line = TheLineManager().Line(0);
    line->StartRead(trace.Events(), job);
    line->JoinWorker();
    // The status callback is connected too, so this also shows that "Downloading..." is not sent
    // when the port fails to open.
    EXPECT_EQ(trace.Entries(), (std::vector<std::string>{Ev(EvCannotOpen, 0)}));
    EXPECT_TRUE(line->IsIdle());
}

}  // namespace
