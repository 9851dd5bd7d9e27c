#include "sim/boot_loader_player.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "protocol/frame.h"
#include "protocol/loading_side.h"
#include "upgrade_data/package_check.h"
#include "upgrade_data/crc32.h"

namespace VelmarToolSet {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kReadChunk = 64 * 1024;
constexpr int kTriesPerBlock = 10;           // then the receiver gives up with a failure
constexpr uint32_t kMaxReserve = 64u << 20;  // never trust a header's length for allocation

constexpr size_t kHeaderRequestFrameSize = FrameSize(0);
constexpr size_t kHeaderFrameSize = FrameSize(kHeaderPayloadSize);

}  // namespace

BootLoaderPlayer::BootLoaderPlayer(const ReceiverOptions& options, PlayerCable& cable)
    : options_(options),
      cable_(cable),
      random_(options.faultSeed ^ 0x9E3779B9u),
      toPc_(options.bitErrorEvery, options.dropByteEvery, options.faultSeed),
      fromPc_(options.bitErrorEvery, options.dropByteEvery, ~options.faultSeed),
      writer_(cable.End(), WriterHooks{[this] { return Alive(); }, {}}, options.baudRate,
              PacedWriter::OnStall::DropSlice, options.slowClockPercent) {}

size_t BootLoaderPlayer::BytesCarried(Clock::duration time) const {
    const long long micros = std::chrono::duration_cast<Micros>(time).count();
    if (micros <= 0 || options_.baudRate <= 0) return 0;
    return static_cast<size_t>(micros * options_.baudRate / (kBitsPerByte * 1000000));
}

size_t BootLoaderPlayer::PacedSlice(size_t unpaced) const {
    if (options_.baudRate <= 0) return unpaced;
    return options_.byteByByte ? 1 : std::max<size_t>(1, size_t(options_.baudRate) / 1000);
}

WireFaultCounts BootLoaderPlayer::Faults() const {
    WireFaultCounts counts;
    counts.flippedToPc = toPc_.Flipped();
    counts.droppedToPc = toPc_.Dropped();
    counts.flippedFromPc = fromPc_.Flipped();
    counts.droppedFromPc = fromPc_.Dropped();
    counts.garbageBursts = garbageBursts_.load();
    return counts;
}

BlockGapTimes BootLoaderPlayer::GapTimes() const {
    std::lock_guard<std::mutex> lock(gapsMutex_);
    return gaps_;
}

void BootLoaderPlayer::NoteRequestWritten() {
    requestSentAt_ = Clock::now();
    awaitingAnswer_ = true;
    if (lastBlockOff_ == Clock::time_point{}) return;
    std::lock_guard<std::mutex> lock(gapsMutex_);
    gaps_.turnAroundMicros += std::chrono::duration_cast<Micros>(requestSentAt_ - lastBlockOff_).count();
    lastBlockOff_ = {};
}

void BootLoaderPlayer::NoteBlockCame(size_t bytes) {
    if (options_.baudRate <= 0) return;  // no wire time to account for
    lastBlockOff_ = rxClock_;
    auto micros = [](Clock::duration time) { return std::chrono::duration_cast<Micros>(time).count(); };
    auto nanos = [](Clock::time_point at) { return std::chrono::nanoseconds(at.time_since_epoch()).count(); };
    std::lock_guard<std::mutex> lock(gapsMutex_);
    ++gaps_.blocks;
    gaps_.answerMicros += micros(answerReadAt_ - requestSentAt_);
    gaps_.lateWakeMicros += std::max<long long>(0, micros(rxClock_ - answerReadAt_ - WireTime(bytes)));
    gaps_.requestsWrittenAtNs += nanos(requestSentAt_);
    gaps_.answersReadAtNs += nanos(answerReadAt_);
}

bool BootLoaderPlayer::SleepUntil(Clock::time_point until) {
    return SleepUntilOrWoken(until, End(), [this] { return cable_.KeepGoing(); });
}

bool BootLoaderPlayer::Send(const std::string& original) {
    wireRunning_ = false;  // what comes after this answers it: the wire was idle meanwhile
    std::string bytes = original;
    if (!sparing_) toPc_.Apply(bytes);
    if (!writer_.Send(bytes, PacedSlice(bytes.size()))) return false;
    bytesSent_ += static_cast<long long>(original.size());
    return true;
}

bool BootLoaderPlayer::SendFrame(uint8_t type, const std::string& payload) {
    std::string frame = BuildFrame(type, payload);
    std::string bytes = options_.garbage;
    if (options_.corruptFrames) {
        std::string bad = frame;
        bad[bad.size() - 2] = static_cast<char>(bad[bad.size() - 2] ^ 0x01);  // last CRC byte
        bytes += bad;
        bytes += options_.garbage;
    }
    bytes += frame;
    return Send(bytes);
}

std::string BootLoaderPlayer::GarbageBurst() {
    const unsigned most = std::max(1u, options_.garbageBurstMaxBytes);
    std::string burst(1 + random_() % most, '\0');
    for (char& byte : burst) byte = static_cast<char>(random_());
    // A start byte in every burst: the PC takes what follows it for a frame.
    burst[random_() % burst.size()] = static_cast<char>(kFrameStart);
    return burst;
}

bool BootLoaderPlayer::SendRequest(uint8_t type, const std::string& payload) {
    if (options_.garbageBurstEvery > 0 && ++requestsSent_ % options_.garbageBurstEvery == 0) {
        ++garbageBursts_;
        if (!Send(GarbageBurst())) return false;
    }
    return SendFrame(type, payload);
}

bool BootLoaderPlayer::Fill(Clock::time_point deadline) {
    if (rxPos_ > 0 && rxPos_ == rx_.size()) {
        rx_.clear();
        rxPos_ = 0;
    }
    // A receiving UART goes on taking bytes while its program sleeps: what waits as soon
    // as the paced wait for the last bytes ended was on the wire meanwhile, as much as the
    // wire carried since. Taking one slice then would lose each late wake-up's time from
    // the wire; 256 receivers on two cores wake late all the time.
    bool wireRunning = std::exchange(wireRunning_, false) && options_.baudRate > 0;
    char buffer[kReadChunk];
    while (Alive()) {
        size_t limit = PacedSlice(kReadChunk);
        if (wireRunning) limit = std::min(kReadChunk, limit + BytesCarried(Clock::now() - rxClock_));
        const std::ptrdiff_t n = End().Read(buffer, limit);
        if (n > 0) {
            if (awaitingAnswer_) answerReadAt_ = Clock::now();
            awaitingAnswer_ = false;
            bytesReceived_ += n;
            std::string got(buffer, size_t(n));
            fromPc_.Apply(got);
            rx_ += got;
            if (options_.baudRate > 0) {
                // The bytes are "on the wire" until their time is up.
                rxClock_ = (wireRunning ? rxClock_ : WireFree(rxClock_)) + WireTime(size_t(n));
                if (!SleepUntil(rxClock_)) return false;
                wireRunning_ = true;
            }
            if (options_.closeAfterBytes >= 0 && !pulledByOption_ &&
                bytesReceived_.load() >= options_.closeAfterBytes) {
                pulledByOption_ = true;
                cable_.Pull();
                return false;
            }
            return true;
        }
        if (n < 0) {
            // No PC side holds the line right now; wait a little and look again.
            if (!SleepUntil(std::min(deadline, Clock::now() + std::chrono::milliseconds(10)))) return false;
            if (Clock::now() >= deadline) return false;
            continue;
        }
        wireRunning = false;  // the wire went idle
        if (Clock::now() >= deadline) return false;
        End().Wait(CableEnd::Await::Input, deadline);
    }
    return false;
}

bool BootLoaderPlayer::ReadExact(size_t count, std::string& out, Clock::time_point deadline) {
    while (Waiting() < count)
        if (!Fill(deadline)) return false;
    out.assign(rx_, rxPos_, count);
    rxPos_ += count;
    return true;
}

bool BootLoaderPlayer::ReadFrame(Clock::time_point deadline, uint8_t& type, std::string& payload) {
    for (;;) {
        while (Waiting() > 0 && static_cast<uint8_t>(rx_[rxPos_]) != kFrameStart) ++rxPos_;
        while (Waiting() < 2)
            if (!Fill(deadline)) return false;
        if (static_cast<uint8_t>(rx_[rxPos_]) != kFrameStart) continue;
        const size_t total = static_cast<uint8_t>(rx_[rxPos_ + 1]) + size_t(3);
        while (Waiting() < total)
            if (!Fill(deadline)) return false;
        const auto* bytes = reinterpret_cast<const uint8_t*>(rx_.data() + rxPos_);
        if (CheckFrame(bytes, total, type, payload)) {
            rxPos_ += total;
            return true;
        }
        ++rxPos_;  // not a frame after all: look for the next start byte
    }
}

void BootLoaderPlayer::DropInput() {
    wireRunning_ = false;
    rx_.clear();
    rxPos_ = 0;
    char buffer[4096];
    while (Alive() && End().Read(buffer, sizeof buffer) > 0) {
    }
}

bool BootLoaderPlayer::Silence(Clock::time_point until) {
    while (Alive() && Clock::now() < until) {
        Fill(until);
        rx_.clear();
        rxPos_ = 0;
    }
    return Alive();
}

bool BootLoaderPlayer::AwaitHeader(std::string& header, bool& forced, bool& refused) {
    refused = false;
    while (Alive()) {
        if (!SendRequest(MsgHeaderRequest, HeaderRequestPayload())) return false;
        ++headerRequests_;
        const auto deadline = Clock::now() + std::chrono::milliseconds(options_.headerRequestIntervalMs) +
                              WireTime(kHeaderRequestFrameSize + kHeaderFrameSize);
        uint8_t type = 0;
        std::string payload;
        while (ReadFrame(deadline, type, payload)) {
            if ((type != MsgHeader && type != MsgForcedHeader) || payload.size() < kHeaderPayloadSize) continue;
            forced = type == MsgForcedHeader;
            header = payload.substr(0, kHeaderPayloadSize);
            refused = !forced && !HasNormalHeaderTag(reinterpret_cast<const uint8_t*>(header.data()));
            return true;
        }
    }
    return false;
}

bool BootLoaderPlayer::PlayReceiver() {
    const int images = std::max(1, options_.imagesPerReceiver);
    for (int image = 0; image < images; ++image) {
        // A real box reboots after each programmed image and asks for the next.
        if (image > 0 && !Silence(Clock::now() + std::chrono::milliseconds(options_.rebootMs))) return false;
        if (!PlayImage()) return false;
        if (!lastImageOk_) break;  // it stays in its boot loader with the failure
    }
    return true;
}

bool BootLoaderPlayer::Console(const std::string& line) { return !options_.consoleLog || Send(line); }

bool BootLoaderPlayer::PlayImage() {
    bool mayStartOver = options_.resetAfterDataBytes >= 0;
    for (;;) {
        const Play outcome = PlayOnce(mayStartOver);
        if (outcome != Play::StartOver) return outcome == Play::Done;
        ++resets_;
        mayStartOver = false;  // power-cycled once; this time it goes through
    }
}

BootLoaderPlayer::Play BootLoaderPlayer::PlayOnce(bool mayStartOver) {
    auto sent = [](bool ok) { return ok ? Play::Done : Play::Lost; };
    sparing_ = false;
    lastImageOk_ = false;
    DropInput();
    if (!options_.banner.empty() && !Send(options_.banner)) return Play::Lost;

    ReceivedImage image;
    bool refused = false;
    if (!AwaitHeader(image.header, image.forced, refused)) return Play::Lost;
    if (refused) {
        if (!Console("Header refused: not an image for this box\r\n")) return Play::Lost;
        return sent(SendFrame(MsgText, TextPayload(kFlashFailureReport)));
    }
    size_t namePos = PackageLayout::kText1;
    std::string part = ReadHeaderToken(image.header.data(), image.header.size(), namePos, PackageLayout::kText1Width);
    // Only plain printable text goes to the console.
    part.erase(std::remove_if(part.begin(), part.end(), [](char c) { return c < 0x20 || c > 0x7e; }), part.end());
    if (part.empty()) part = "image";
    if (!Console("Programming " + part + " ...\r\n")) return Play::Lost;

    const uint32_t length = GetBE32(image.header.data() + PackageLayout::kPayloadLength);
    const uint32_t expectedCrc = GetBE32(image.header.data() + PackageLayout::kPayloadCrc);
    image.data.reserve(std::min(length, kMaxReserve));
    const unsigned blockSize = std::clamp(options_.blockSize, 1u, 65535u);

    uint32_t offset = 0;
    int tries = 0;
    int lastPercent = -1;
    std::string block;
    lastBlockOff_ = {};
    while (offset < length) {
        if (mayStartOver && static_cast<long long>(offset) >= options_.resetAfterDataBytes) return Play::StartOver;
        const uint32_t count = std::min<uint32_t>(blockSize, length - offset);
        DropInput();  // a late answer to an earlier request would be taken as this block
        if (!SendRequest(MsgDataRequest, DataRequestPayload(static_cast<uint16_t>(count), offset))) return Play::Lost;
        NoteRequestWritten();
        if (options_.stallAfterFirstRequest) {
            // Hung: nothing more until stopped or the cable is pulled.
            while (Alive() && SleepUntil(Clock::now() + std::chrono::seconds(1))) {
            }
            return Play::Lost;
        }
        const auto deadline =
            Clock::now() + std::chrono::milliseconds(options_.blockTimeoutMs) + 2 * WireTime(count + 4 + FrameSize(6));
        if (ReadExact(count + 4, block, deadline) && Crc32Mpeg2(block.data(), block.size()) == 0) {
            NoteBlockCame(count + 4);
            image.data.append(block, 0, count);
            offset += count;
            tries = 0;
            sparing_ = options_.spareResult && offset >= length;
            const int percent = static_cast<int>(uint64_t(offset) * 100 / length);
            if (percent != lastPercent) {
                lastPercent = percent;
                if (!SendFrame(MsgProgress, ProgressPayload(static_cast<uint32_t>(percent)))) return Play::Lost;
            }
            continue;
        }
        if (!Alive()) return Play::Lost;
        ++badBlocks_;
        if (++tries >= kTriesPerBlock) {
            if (!Console("Programming " + part + " ... failed: too many bad blocks\r\n")) return Play::Lost;
            return sent(SendFrame(MsgText, TextPayload(kFlashFailureReport)));
        }
    }

    image.reportedOk = !options_.failUpgrade && Crc32Mpeg2(image.data) == expectedCrc;
    const char* result = image.reportedOk ? kUpgradeOkText : kFlashFailureReport;
    lastImageOk_ = image.reportedOk;
    if (!Console(image.reportedOk ? "Programming " + part + " ... done\r\nUpgrade OK, rebooting\r\n"
                                  : "Programming " + part + " ... failed: image check\r\n")) return Play::Lost;
    if (!options_.keepData) std::string().swap(image.data);
    cable_.TransferEnded(std::move(image));
    sparing_ = options_.spareResult;
    if (!options_.corruptResult) return sent(SendFrame(MsgText, TextPayload(result)));
    std::string frame = BuildFrame(MsgText, TextPayload(result));
    frame[frame.size() - 2] = static_cast<char>(frame[frame.size() - 2] ^ 0x10);  // last CRC byte
    return sent(Send(options_.garbage + frame));
}

}  // namespace VelmarToolSet
