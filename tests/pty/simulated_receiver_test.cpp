// The simulated receiver against a small hand-written PC side (PCCOM and the frame
// helpers) that serves one image the way the protocol worker does.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "upgrade_data/crc32.h"
#include "protocol/frame.h"
#include "protocol/loading_side.h"
#include "serial/pccom.h"
#include "sim/sample_image.h"
#include "sim/simulated_receiver.h"
#include "serial/wire_time.h"
#include "support/case_name.h"
#include "support/line_event_log.h"
#include "support/temp_folder.h"

using namespace VelmarToolSet;
using Clock = std::chrono::steady_clock;

namespace {

struct ServeOptions {
    // The type put on the header reply; MsgForcedHeader makes the receiver take a header without
    // checking its tag.
    uint8_t headerType = MsgHeader;
    // Spoils one block reply in the whole run, so the repeated request gets good data.
    bool corruptFirstBlock = false;
};

// Collected while serving, so that a test can check the receiver's own counters against what the
// PC side saw.
struct ServeResult {
    std::string resultText;  // payload of the text frame, without its zero byte
    std::string console;
    int invalidFrames = 0;
    // Counts repeated requests as well, and those that no block could be built for.
    int dataRequests = 0;
    // Stays -1 when no progress frame came, which keeps that apart from 0 percent.
    int lastProgress = -1;
    Clock::duration took{};  // from the first byte asked for to the result
};

// Serves `image` until the receiver reports a result or `guard` runs out (hang guard).
ServeResult ServeOneImage(PCCOM& port, const std::string& image, const ServeOptions& options,
                          std::chrono::seconds guard = std::chrono::seconds(20)) {
    ServeResult result;
    bool corrupted = false;
    const auto giveUp = Clock::now() + guard;
    const auto start = Clock::now();
    // An empty resultText means that no result has come yet. The time is looked at between reads,
    // so a silent line ends the loop only because Read gives up by itself and returns 0.
    while (result.resultText.empty() && Clock::now() < giveUp) {
        uint8_t byte = 0;
        if (port.Read(&byte, 1) != 1) continue;
        // Console text and frames share the line. Any byte outside a frame that is not the start
        // byte counts as console text, so frames leave no trace in `console`.
        if (byte != kFrameStart) {
            result.console.push_back(static_cast<char>(byte));
            continue;
        }
        uint8_t length = 0;
        if (port.Read(&length, 1) != 1) continue;
        // A frame is the start byte, the length byte and length + 1 further bytes. With a length
        // of 7 that makes 10 bytes, of which 8 are read from frame[2] on.
        std::string frame(length + size_t(3), '\0');
        frame[0] = static_cast<char>(kFrameStart);
        frame[1] = static_cast<char>(length);
        // A frame cut short is dropped without an answer and without being counted as invalid; the
        // transfer goes on when the receiver asks again.
        if (port.Read(&frame[2], length + 1u) != length + 1u) continue;
        uint8_t type = 0;
        std::string payload;
        if (!CheckFrame(reinterpret_cast<const uint8_t*>(frame.data()), frame.size(), type, payload)) {
            // The damaged frame is dropped whole, including any good bytes that a wrong length
            // made it swallow. No reply is sent, so the receiver has to repeat its request.
            ++result.invalidFrames;
            continue;
        }
        if (type == MsgHeaderRequest) {
            // The header payload is the first kHeaderPayloadSize bytes of the image, which the
            // tests later compare with what the receiver recorded.
            std::string reply = BuildFrame(options.headerType, image.substr(0, kHeaderPayloadSize));
            port.Write(reply.data(), static_cast<unsigned>(reply.size()));
        } else if (type == MsgDataRequest && payload.size() >= 6) {
            ++result.dataRequests;
            std::string block;
            // The request holds the length in its first two bytes and the offset in the next four,
            // both big-endian. The size check in the condition above keeps these reads inside the
            // payload. A request that cannot be served gets no reply.
            if (!BuildDataBlockReply(image, GetBE32(payload.data() + 2), GetBE16(payload.data()), block)) continue;
            if (options.corruptFirstBlock && !corrupted) {
                // Flips a single bit after the reply is complete, so the check data in it no
                // longer fits and the receiver has to notice.
                block[0] = static_cast<char>(block[0] ^ 0x40);
                corrupted = true;
            }
            port.Write(block.data(), static_cast<unsigned>(block.size()));
        } else if (type == MsgProgress && payload.size() >= 4) {
            result.lastProgress = static_cast<int>(GetBE32(payload.data()));
        } else if (type == MsgText) {
            // Cuts at the zero byte; without one, find gives npos and the whole payload is taken.
            // Text that is empty would not end the loop.
            result.resultText = payload.substr(0, payload.find('\0'));
        }
    }
    // Also set when the guard ran out, so it is the length of a transfer only if resultText is
    // filled.
    result.took = Clock::now() - start;
    return result;
}

struct TransferCase {
    const char* name;
    ReceiverOptions receiver;
    size_t payloadSize;
    std::string tag;
    ServeOptions serve;
    const char* resultText;
    // Separate from reportedOk: a receiver told to fail still records its image, while one that
    // refuses the header records none.
    bool imageRecorded;
    bool reportedOk;
};

// Lets a table row name just the options it changes. The parameter is a plain function pointer, so
// the lambdas in the table cannot capture anything.
ReceiverOptions With(void (*change)(ReceiverOptions&)) {
    ReceiverOptions options;
    change(options);
    return options;
}

// The first row makes five requests, four of 2048 bytes and one of 1808. A refused header and a
// failed upgrade send the same text, so it takes imageRecorded to tell them apart.
const TransferCase kTransfers[] = {
    {"blocks of 2048, last one shorter", {}, 10000, PackageLayout::kNormalTag, {}, kUpgradeOkText, true, true},
    {"small blocks", With([](ReceiverOptions& o) { o.blockSize = 1000; }), 2500, PackageLayout::kNormalTag, {}, kUpgradeOkText, true,
     true},
    {"empty payload", {}, 0, PackageLayout::kNormalTag, {}, kUpgradeOkText, true, true},
    {"failing receiver", With([](ReceiverOptions& o) { o.failUpgrade = true; }), 3000, PackageLayout::kNormalTag, {},
     kFlashFailureReport, true, false},
    {"console banner", With([](ReceiverOptions& o) { o.banner = "BOOT v1.2\r\n"; }), 3000, PackageLayout::kNormalTag, {},
     kUpgradeOkText, true, true},
    {"garbage and corrupted frames between frames",
     With([](ReceiverOptions& o) {
         // Noise between frames must land in the console text, and damaged frames among the
         // invalid ones; the test checks both and also that the image is unharmed.
         o.garbage = "noise\r\n";
         o.corruptFrames = true;
     }),
     5000, PackageLayout::kNormalTag, {}, kUpgradeOkText, true, true},
    {"header without the tag is refused", {}, 3000, "BADTAG", {}, kFlashFailureReport, false, false},
    {"forced header is taken unchecked", {}, 3000, PackageLayout::kForcedTag, {MsgForcedHeader, false}, kUpgradeOkText, true, true},
    {"a corrupted block is asked for again", {}, 5000, PackageLayout::kNormalTag, {MsgHeader, true}, kUpgradeOkText, true, true},
    {"paced like a UART at 115200", With([](ReceiverOptions& o) { o.baudRate = 115200; }), 4000, PackageLayout::kNormalTag, {},
     kUpgradeOkText, true, true},
};

class SimulatedTransferTest : public ::testing::TestWithParam<TransferCase> {};

TEST_P(SimulatedTransferTest, ServesOneImage) {
    const TransferCase& c = GetParam();
    SampleImageOptions imageOptions;
    // The tag goes into the image itself, so a bad one reaches the receiver through the normal
    // header reply.
    imageOptions.tag = c.tag;
    const std::string image = MakeSampleImage(c.payloadSize, imageOptions);

    SimulatedReceiver receiver(c.receiver);
    PCCOM port(115200, receiver.DevicePath());
    ASSERT_TRUE(port.Open()) << port.LastError();  // before the receiver prints anything
    receiver.Start();

    ServeResult result = ServeOneImage(port, image, c.serve);
    EXPECT_EQ(result.resultText, c.resultText);
    // For the refused header the expected answer is false, so this also checks that no image was
    // recorded.
    ASSERT_EQ(receiver.WaitForImages(1, std::chrono::seconds(20)), c.imageRecorded);
    const auto received = receiver.Received();
    if (c.imageRecorded) {
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].header, image.substr(0, kHeaderPayloadSize));
        // Compared inside EXPECT_TRUE so that a failure does not print thousands of payload bytes.
        EXPECT_TRUE(received[0].data == image.substr(kPackageHeaderSize)) << "payload differs";
        EXPECT_EQ(received[0].reportedOk, c.reportedOk);
        EXPECT_EQ(received[0].forced, c.serve.headerType == MsgForcedHeader);
        // Rounds up: 2500 bytes in blocks of 1000 give 3499 / 1000 = 3, and an empty payload gives
        // 0. A spoiled block adds exactly one request.
        const size_t blocks = (c.payloadSize + c.receiver.blockSize - 1) / c.receiver.blockSize;
        EXPECT_EQ(result.dataRequests, static_cast<int>(blocks) + (c.serve.corruptFirstBlock ? 1 : 0));
        // An empty payload is left out, as the last progress value is not laid down for it.
        if (c.payloadSize > 0) {
            EXPECT_EQ(result.lastProgress, 100);
        }
    } else {
        EXPECT_TRUE(received.empty());
    }
    // The receiver's count of bad blocks must match the one reply that was spoiled, so no good
    // block was rejected.
    EXPECT_EQ(receiver.BadBlocks(), c.serve.corruptFirstBlock ? 1 : 0);
    if (c.receiver.corruptFrames) {
        EXPECT_GT(result.invalidFrames, 0);
    }
    if (!c.receiver.garbage.empty()) {
        EXPECT_NE(result.console.find(c.receiver.garbage), std::string::npos);
    }
    if (!c.receiver.banner.empty()) {
        // Checked at the very start of the console text: the port was opened before the receiver
        // ran, so nothing in front of the banner can have been missed.
        EXPECT_EQ(result.console.substr(0, c.receiver.banner.size()), c.receiver.banner);
    }
    receiver.Stop();
}

INSTANTIATE_TEST_SUITE_P(Cases, SimulatedTransferTest, ::testing::ValuesIn(kTransfers),
                         [](const ::testing::TestParamInfo<TransferCase>& testCase) {
                             return sl_test::CaseName(testCase.param.name);
                         });

// The faults of a bad wire and a restless receiver: the transfer still ends with the whole
// image, and the fault did happen.
struct FaultyWireCase {
    const char* name;
    ReceiverOptions receiver;
    size_t payloadSize;
    // Asks the counters whether the fault really took place; without this a run in which nothing
    // went wrong would pass as well.
    bool (*happened)(const SimulatedReceiver&, const ServeResult&);
};

void PrintTo(const FaultyWireCase& c, std::ostream* out) { *out << c.name; }

const FaultyWireCase kFaultyWires[] = {
    {"bit errors both ways",
     With([](ReceiverOptions& o) {
         // Small blocks and a short time-out keep a repeat cheap, so the transfer can finish
         // within the guard although many blocks or requests are lost.
         o.bitErrorEvery = 600;
         o.blockSize = 128;
         o.blockTimeoutMs = 300;
     }),
     8000,
     [](const SimulatedReceiver& r, const ServeResult& s) {
         const WireFaultCounts f = r.Faults();
         // Wants flipped bits in both directions and wants both ends to have noticed: the receiver
         // by a bad block, the PC side by an invalid frame.
         return f.flippedToPc > 0 && f.flippedFromPc > 0 && r.BadBlocks() > 0 && s.invalidFrames > 0;
     }},
    {"dropped bytes both ways",
     With([](ReceiverOptions& o) {
         o.dropByteEvery = 2500;
         o.blockSize = 256;
         o.blockTimeoutMs = 300;
     }),
     8000,
     [](const SimulatedReceiver& r, const ServeResult&) {
         const WireFaultCounts f = r.Faults();
         return f.droppedToPc > 0 && f.droppedFromPc > 0 && r.BadBlocks() > 0;
     }},
    {"garbage bursts before requests",
     With([](ReceiverOptions& o) {
         o.garbageBurstEvery = 3;
         o.blockSize = 512;
         o.blockTimeoutMs = 300;
     }),
     8000,
     [](const SimulatedReceiver& r, const ServeResult& s) {
         // Either sign is enough, because a burst can spoil a frame on the PC side or cost the
         // receiver its reply, depending on where it falls.
         return r.Faults().garbageBursts > 3 && (s.invalidFrames > 0 || r.BadBlocks() > 0);
     }},
    {"receiver starts over in the middle of the image",
     With([](ReceiverOptions& o) {
         // Fewer than the 8000 bytes of payload, so the restart comes before the image is
         // complete.
         o.resetAfterDataBytes = 3000;
         o.banner = "BOOT\r\n";
         o.blockSize = 1024;
     }),
     8000,
     [](const SimulatedReceiver& r, const ServeResult& s) {
         // The two banners stand side by side because the frames exchanged between them are not
         // part of the console text.
         return r.Resets() == 1 && s.console.find("BOOT\r\nBOOT\r\n") != std::string::npos;
     }},
    {"paced byte by byte at 9600",
     With([](ReceiverOptions& o) {
         // The PC side still opens at 115200. A pseudo-terminal does not slow bytes down to its
         // baud rate, so the pace comes from the simulation.
         o.baudRate = 9600;
         o.byteByByte = true;
     }),
     2000,
     // What the receiver took cannot have come faster than the line's rate.
     [](const SimulatedReceiver& r, const ServeResult& s) {
         // At ten bits to a byte, 2000 bytes take about 2.1 s at 9600. The bytes counted include
         // more than the payload, so the true limit is higher.
         return r.BytesReceived() >= 2000 && s.took >= WireTime(static_cast<size_t>(r.BytesReceived()), 9600);
     }},
};

class FaultyWireTest : public ::testing::TestWithParam<FaultyWireCase> {};

TEST_P(FaultyWireTest, TheImageStillArrivesWhole) {
    const FaultyWireCase& c = GetParam();
    const std::string image = MakeSampleImage(c.payloadSize);
    SimulatedReceiver receiver(c.receiver);
    PCCOM port(115200, receiver.DevicePath());
    ASSERT_TRUE(port.Open()) << port.LastError();
    receiver.Start();

    const ServeResult result = ServeOneImage(port, image, {});
    // The result text alone would not show a damaged image, so the recorded data is compared as
    // well.
    EXPECT_EQ(result.resultText, kUpgradeOkText);
    ASSERT_TRUE(receiver.WaitForImages(1, std::chrono::seconds(20)));
    const auto received = receiver.Received();
    ASSERT_EQ(received.size(), 1u) << "a receiver that started over records only the finished image";
    EXPECT_TRUE(received[0].data == image.substr(kPackageHeaderSize)) << "payload differs";
    EXPECT_TRUE(received[0].reportedOk);
    // Used only in the message, which prints all counters so that a failed condition can be told
    // from the output.
    const WireFaultCounts f = receiver.Faults();
    EXPECT_TRUE(c.happened(receiver, result))
        << "flipped " << f.flippedToPc << "/" << f.flippedFromPc << ", dropped " << f.droppedToPc << "/"
        << f.droppedFromPc << ", bursts " << f.garbageBursts << ", bad blocks " << receiver.BadBlocks()
        << ", invalid frames " << result.invalidFrames << ", resets " << receiver.Resets() << ", received "
        << receiver.BytesReceived() << " bytes in " << std::chrono::duration<double>(result.took).count() << " s";
}

INSTANTIATE_TEST_SUITE_P(Cases, FaultyWireTest, ::testing::ValuesIn(kFaultyWires),
                         [](const ::testing::TestParamInfo<FaultyWireCase>& testCase) {
                             return sl_test::CaseName(testCase.param.name);
                         });

bool Exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;  // follows the link: false when it dangles
}

TEST(SimulatedReceiver, UnplugAndReplugKeepTheDevicePath) {
    sl_test::TempFolder folder;
    ReceiverOptions options;
    options.linkPath = folder.PathOf("ttyUSB-stable");
    options.receivers = 2;
    options.pauseBetweenReceiversMs = 60000;  // only a new cable brings the second receiver
    SimulatedReceiver receiver(options);
    // The path given out is the link and not the device behind it, so it stays valid across a
    // replug.
    ASSERT_EQ(receiver.DevicePath(), options.linkPath);
    const std::string image = MakeSampleImage(3000);
    {
        // The scope closes this port before the cable is put back, so the second one starts from a
        // fresh open.
        PCCOM port(115200, receiver.DevicePath());
        ASSERT_TRUE(port.Open()) << port.LastError();
        receiver.Start();
        EXPECT_EQ(ServeOneImage(port, image, {}).resultText, kUpgradeOkText);

        receiver.Unplug();
        EXPECT_FALSE(receiver.Plugged());
        EXPECT_FALSE(Exists(options.linkPath));
        unsigned char byte = 0;
        // Read also returns 0 when nothing came in time; IsPortLost() is what tells a vanished
        // device from a silent one.
        EXPECT_EQ(port.Read(&byte, 1), 0u);
        EXPECT_TRUE(port.IsPortLost()) << "the PC side sees the device go away";
    }
    receiver.Replug();
    EXPECT_TRUE(receiver.Plugged());
    ASSERT_TRUE(Exists(options.linkPath));
    EXPECT_EQ(receiver.DevicePath(), options.linkPath);

    PCCOM again(115200, receiver.DevicePath());
    ASSERT_TRUE(again.Open()) << again.LastError();
    EXPECT_EQ(ServeOneImage(again, image, {}).resultText, kUpgradeOkText) << "the next receiver plays there";
    // The count covers the receiver's whole life, so the image from before the unplugging is one
    // of the two.
    ASSERT_TRUE(receiver.WaitForImages(2, std::chrono::seconds(20)));
    EXPECT_EQ(receiver.Unplugs(), 1);
}

TEST(SimulatedReceiver, PulledCableComesBackByItself) {
    sl_test::TempFolder folder;
    ReceiverOptions options;
    options.linkPath = folder.PathOf("ttyUSB-stable");
    options.receivers = 2;
    options.closeAfterBytes = 300;  // inside the first data block
    // With this set, the pull does not end the simulation. The test
    // PulledCableEndsTheTransferAndTheLineGoesDead leaves it out and expects Finished() at once.
    options.replugAfterMs = 200;
    SimulatedReceiver receiver(options);
    const std::string image = MakeSampleImage(5000);
    {
        PCCOM port(115200, receiver.DevicePath());
        ASSERT_TRUE(port.Open());
        receiver.Start();
        // No result can come over a pulled cable, so a short guard replaces the usual 20 s.
        EXPECT_TRUE(ServeOneImage(port, image, {}, std::chrono::seconds(2)).resultText.empty());
        EXPECT_TRUE(port.IsPortLost());
    }
    ASSERT_TRUE(sl_test::WaitUntil([&] { return receiver.Plugged(); }));
    EXPECT_FALSE(receiver.Finished());
    PCCOM again(115200, receiver.DevicePath());
    ASSERT_TRUE(again.Open()) << again.LastError();
    EXPECT_EQ(ServeOneImage(again, image, {}).resultText, kUpgradeOkText);
    // One image is expected from two receivers: the first was cut off in its transfer and recorded
    // nothing, but it still counts as used.
    ASSERT_TRUE(receiver.WaitForImages(1, std::chrono::seconds(20)));
    EXPECT_TRUE(receiver.WaitFinished(std::chrono::seconds(20)));
    EXPECT_EQ(receiver.Unplugs(), 1) << "the byte count pulls the cable once";
    EXPECT_EQ(receiver.ImageCount(), 1u);
}

TEST(SimulatedReceiver, ReceiversFollowOneAnotherOnTheSamePort) {
    ReceiverOptions options;
    options.receivers = 2;
    // The pause falls into the second ServeOneImage call, which simply reads nothing until the
    // next receiver speaks.
    options.pauseBetweenReceiversMs = 300;
    SimulatedReceiver receiver(options);
    PCCOM port(115200, receiver.DevicePath());
    ASSERT_TRUE(port.Open());
    receiver.Start();
    const std::string image = MakeSampleImage(3000);

    EXPECT_EQ(ServeOneImage(port, image, {}).resultText, kUpgradeOkText);
    // The port stays open between the two images, so nothing left over from the first transfer may
    // disturb the second.
    EXPECT_EQ(ServeOneImage(port, image, {}).resultText, kUpgradeOkText);
    ASSERT_TRUE(receiver.WaitForImages(2, std::chrono::seconds(20)));
    // The last receiver records its image before it sends the result and ends.
    EXPECT_TRUE(receiver.WaitFinished(std::chrono::seconds(20)));
    for (const auto& got : receiver.Received()) EXPECT_TRUE(got.data == image.substr(kPackageHeaderSize));
}

TEST(SimulatedReceiver, PulledCableEndsTheTransferAndTheLineGoesDead) {
    ReceiverOptions options;
    options.closeAfterBytes = 300;  // inside the first data block
    SimulatedReceiver receiver(options);
    PCCOM port(115200, receiver.DevicePath());
    ASSERT_TRUE(port.Open());
    receiver.Start();

    ServeResult result = ServeOneImage(port, MakeSampleImage(10000), {}, std::chrono::seconds(2));
    EXPECT_TRUE(result.resultText.empty());
    // The image was cut short, so the wait has to end with false.
    EXPECT_FALSE(receiver.WaitForImages(1, std::chrono::seconds(20)));
    EXPECT_TRUE(receiver.Finished());
    unsigned char byte = 0;
    // The device has gone and no replug is set, so reads bring nothing more.
    EXPECT_EQ(port.Read(&byte, 1), 0u);
}

TEST(SimulatedReceiver, StopsWhileWaitingForAHeader) {
    SimulatedReceiver receiver;
    PCCOM port(115200, receiver.DevicePath());
    ASSERT_TRUE(port.Open());
    receiver.Start();
    unsigned char byte = 0;
    // Any byte is enough to show that the receiver is running and has begun to send. It gets no
    // reply, so it is still waiting for a header when Stop() is called.
    while (port.Read(&byte, 1) == 0) {  // the first header request arrives
    }
    // Has to return even though the header did not come; the counters are read afterwards, when
    // the receiver no longer changes them.
    receiver.Stop();
    EXPECT_GE(receiver.HeaderRequestsSent(), 1);
    EXPECT_EQ(receiver.ImageCount(), 0u);
}

}  // namespace
