#include "sim/simulated_receiver.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <system_error>

#include "upgrade_data/crc32.h"
#include "protocol/frame.h"
#include "protocol/loading_side.h"
#include "sim/paced_writer.h"

namespace VelmarToolSet {

namespace {

using Clock = std::chrono::steady_clock;
using Micros = std::chrono::microseconds;

constexpr size_t kReadChunk = 64 * 1024;
constexpr int kTriesPerBlock = 10;           // then the receiver gives up with a failure
constexpr uint32_t kMaxReserve = 64u << 20;  // never trust a header's length for allocation

int MillisecondsUntil(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<Micros>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>((left + 999) / 1000);
}

constexpr size_t kHeaderRequestFrameSize = FrameSize(0);
constexpr size_t kHeaderFrameSize = FrameSize(kHeaderPayloadSize);

}  // namespace

// The receiver's end of the cable: paced, stop-aware byte I/O on the pty master and the
// boot loader's side of the protocol.
class SimulatedReceiver::Session {
public:
    Session(SimulatedReceiver& owner)
        : owner_(owner), options_(owner.options_), random_(owner.options_.faultSeed ^ 0x9E3779B9u),
          writer_(CableEnd{[this] { return Master(); }, [this] { return Alive(); }, owner.wakeFds_[0], {}},
                  owner.options_.baudRate, PacedWriter::OnStall::DropSlice) {}

    // Plays one receiver from banner to result. False when stopped or the cable was pulled.
    bool PlayReceiver();
    // Silence: swallows whatever the PC sends. False when stopped or cut.
    bool Silence(Clock::time_point until);
    // Waits for the wake pipe (stop, a cable request) until `until`; false when stopped.
    bool SleepUntil(Clock::time_point until);

private:
    enum class Play { Done, Lost, StartOver };

    // Serves a pending cable request first, so a pulled cable shows at once.
    bool Alive() {
        owner_.ServeCableRequest();
        return !owner_.stop_.load() && Master() >= 0;
    }
    int Master() const { return owner_.pty_ ? owner_.pty_->MasterFd() : -1; }
    Micros WireTime(size_t bytes) const { return VelmarToolSet::WireTime(bytes, options_.baudRate); }
    // Bytes moved per paced step: about 1 ms of wire time, or single bytes.
    size_t PacedSlice(size_t unpaced) const {
        if (options_.baudRate <= 0) return unpaced;
        return options_.byteByByte ? 1 : std::max<size_t>(1, size_t(options_.baudRate) / 1000);
    }
    Play PlayOnce(bool mayStartOver);
    std::string GarbageBurst();
    bool Send(const std::string& bytes);
    bool SendFrame(uint8_t type, const std::string& payload);
    // Reads what comes within the deadline into the receive buffer; false on time-out,
    // stop or a cut cable.
    bool Fill(Clock::time_point deadline);
    bool ReadExact(size_t count, std::string& out, Clock::time_point deadline);
    bool ReadFrame(Clock::time_point deadline, uint8_t& type, std::string& payload);
    void DropInput();
    size_t Waiting() const { return rx_.size() - rxPos_; }

    bool AwaitHeader(std::string& header, bool& forced, bool& refused);
    // A request frame (header or data), with a garbage burst before it when one is due.
    bool SendRequest(uint8_t type, const std::string& payload);

    SimulatedReceiver& owner_;
    const ReceiverOptions& options_;
    std::mt19937 random_;
    int requestsSent_ = 0;
    bool sparing_ = false;  // what goes out now passes the wire's faults untouched
    std::string rx_;
    size_t rxPos_ = 0;
    PacedWriter writer_;  // the wire clock of what goes to the PC
    Clock::time_point rxClock_ = Clock::now();
};

bool SimulatedReceiver::Session::SleepUntil(Clock::time_point until) {
    return SleepUntilOrWoken(until, owner_.wakeFds_[0], [this] {
        if (owner_.stop_.load()) return false;
        owner_.ServeCableRequest();
        return true;
    });
}

bool SimulatedReceiver::Session::Send(const std::string& original) {
    std::string bytes = original;
    if (!sparing_) owner_.toPc_->Apply(bytes);
    if (!writer_.Send(bytes, PacedSlice(bytes.size()))) return false;
    owner_.bytesSent_ += static_cast<long long>(original.size());
    return true;
}

bool SimulatedReceiver::Session::SendFrame(uint8_t type, const std::string& payload) {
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

std::string SimulatedReceiver::Session::GarbageBurst() {
    const unsigned most = std::max(1u, options_.garbageBurstMaxBytes);
    std::string burst(1 + random_() % most, '\0');
    for (char& byte : burst) byte = static_cast<char>(random_());
    // A start byte in every burst: the PC takes what follows it for a frame.
    burst[random_() % burst.size()] = static_cast<char>(kFrameStart);
    return burst;
}

bool SimulatedReceiver::Session::SendRequest(uint8_t type, const std::string& payload) {
    if (options_.garbageBurstEvery > 0 && ++requestsSent_ % options_.garbageBurstEvery == 0) {
        ++owner_.garbageBursts_;
        if (!Send(GarbageBurst())) return false;
    }
    return SendFrame(type, payload);
}

bool SimulatedReceiver::Session::Fill(Clock::time_point deadline) {
    if (rxPos_ > 0 && rxPos_ == rx_.size()) {
        rx_.clear();
        rxPos_ = 0;
    }
    const size_t limit = PacedSlice(kReadChunk);
    char buffer[kReadChunk];
    while (Alive()) {
        ssize_t n = ::read(Master(), buffer, limit);
        if (n > 0) {
            owner_.bytesReceived_ += n;
            std::string got(buffer, size_t(n));
            owner_.fromPc_->Apply(got);
            rx_ += got;
            if (options_.baudRate > 0) {
                // The bytes are "on the wire" until their time is up.
                rxClock_ = WireFree(rxClock_) + WireTime(size_t(n));
                if (!SleepUntil(rxClock_)) return false;
            }
            if (options_.closeAfterBytes >= 0 && !owner_.pulledByOption_ &&
                owner_.bytesReceived_.load() >= options_.closeAfterBytes) {
                owner_.pulledByOption_ = true;
                owner_.UnplugNow();
                return false;
            }
            return true;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) {
            // EIO: no PC side holds the line right now; wait a little and look again.
            if (!SleepUntil(std::min(deadline, Clock::now() + std::chrono::milliseconds(10)))) return false;
            if (Clock::now() >= deadline) return false;
            continue;
        }
        int wait = MillisecondsUntil(deadline);
        if (wait == 0) return false;
        pollfd fds[2] = {{Master(), POLLIN, 0}, {owner_.wakeFds_[0], POLLIN, 0}};
        ::poll(fds, 2, wait);
    }
    return false;
}

bool SimulatedReceiver::Session::ReadExact(size_t count, std::string& out, Clock::time_point deadline) {
    while (Waiting() < count)
        if (!Fill(deadline)) return false;
    out.assign(rx_, rxPos_, count);
    rxPos_ += count;
    return true;
}

bool SimulatedReceiver::Session::ReadFrame(Clock::time_point deadline, uint8_t& type, std::string& payload) {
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

void SimulatedReceiver::Session::DropInput() {
    rx_.clear();
    rxPos_ = 0;
    char buffer[4096];
    while (Alive() && ::read(Master(), buffer, sizeof buffer) > 0) {
    }
}

bool SimulatedReceiver::Session::Silence(Clock::time_point until) {
    while (Alive() && Clock::now() < until) {
        Fill(until);
        rx_.clear();
        rxPos_ = 0;
    }
    return Alive();
}

bool SimulatedReceiver::Session::AwaitHeader(std::string& header, bool& forced, bool& refused) {
    refused = false;
    while (Alive()) {
        if (!SendRequest(MsgHeaderRequest, HeaderRequestPayload())) return false;
        ++owner_.headerRequests_;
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

bool SimulatedReceiver::Session::PlayReceiver() {
    bool mayStartOver = options_.resetAfterDataBytes >= 0;
    for (;;) {
        const Play outcome = PlayOnce(mayStartOver);
        if (outcome != Play::StartOver) return outcome == Play::Done;
        ++owner_.resets_;
        mayStartOver = false;  // power-cycled once; this time it goes through
    }
}

SimulatedReceiver::Session::Play SimulatedReceiver::Session::PlayOnce(bool mayStartOver) {
    auto sent = [](bool ok) { return ok ? Play::Done : Play::Lost; };
    sparing_ = false;
    DropInput();
    if (!options_.banner.empty() && !Send(options_.banner)) return Play::Lost;

    ReceivedImage image;
    bool refused = false;
    if (!AwaitHeader(image.header, image.forced, refused)) return Play::Lost;
    if (refused) return sent(SendFrame(MsgText, TextPayload(kFlashFailureReport)));

    const uint32_t length = GetBE32(image.header.data() + PackageLayout::kPayloadLength);
    const uint32_t expectedCrc = GetBE32(image.header.data() + PackageLayout::kPayloadCrc);
    image.data.reserve(std::min(length, kMaxReserve));
    const unsigned blockSize = std::clamp(options_.blockSize, 1u, 65535u);

    uint32_t offset = 0;
    int tries = 0;
    int lastPercent = -1;
    std::string block;
    while (offset < length) {
        if (mayStartOver && static_cast<long long>(offset) >= options_.resetAfterDataBytes) return Play::StartOver;
        const uint32_t count = std::min<uint32_t>(blockSize, length - offset);
        DropInput();  // a late answer to an earlier request would be taken as this block
        if (!SendRequest(MsgDataRequest, DataRequestPayload(static_cast<uint16_t>(count), offset))) return Play::Lost;
        if (options_.stallAfterFirstRequest) {
            // Hung: nothing more until stopped or the cable is pulled.
            while (Alive() && SleepUntil(Clock::now() + std::chrono::seconds(1))) {
            }
            return Play::Lost;
        }
        const auto deadline =
            Clock::now() + std::chrono::milliseconds(options_.blockTimeoutMs) + 2 * WireTime(count + 4 + FrameSize(6));
        if (ReadExact(count + 4, block, deadline) && Crc32Mpeg2(block.data(), block.size()) == 0) {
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
        ++owner_.badBlocks_;
        if (++tries >= kTriesPerBlock) return sent(SendFrame(MsgText, TextPayload(kFlashFailureReport)));
    }

    image.reportedOk = !options_.failUpgrade && Crc32Mpeg2(image.data) == expectedCrc;
    const char* result = image.reportedOk ? kUpgradeOkText : kFlashFailureReport;
    if (!options_.keepData) std::string().swap(image.data);
    owner_.Record(std::move(image));
    sparing_ = options_.spareResult;
    if (!options_.corruptResult) return sent(SendFrame(MsgText, TextPayload(result)));
    std::string frame = BuildFrame(MsgText, TextPayload(result));
    frame[frame.size() - 2] = static_cast<char>(frame[frame.size() - 2] ^ 0x10);  // last CRC byte
    return sent(Send(options_.garbage + frame));
}

SimulatedReceiver::SimulatedReceiver(ReceiverOptions options)
    : options_(std::move(options)),
      pty_(std::make_unique<PtyPair>()),
      toPc_(std::make_unique<LineFaults>(options_.bitErrorEvery, options_.dropByteEvery, options_.faultSeed)),
      fromPc_(std::make_unique<LineFaults>(options_.bitErrorEvery, options_.dropByteEvery, ~options_.faultSeed)) {
    if (::pipe2(wakeFds_, O_NONBLOCK | O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe2");
    if (!options_.linkPath.empty()) PointLink(pty_->SlavePath());
    devicePath_ = options_.linkPath.empty() ? pty_->SlavePath() : options_.linkPath;
}

SimulatedReceiver::~SimulatedReceiver() {
    Stop();
    if (!options_.linkPath.empty()) ::unlink(options_.linkPath.c_str());
    ::close(wakeFds_[0]);
    ::close(wakeFds_[1]);
}

std::string SimulatedReceiver::DevicePath() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return devicePath_;
}

void SimulatedReceiver::Start() {
    if (thread_.joinable()) return;
    {
        // Set before the thread exists, so a cable request made right after Start() waits for the
        // thread instead of changing the cable beside it.
        std::lock_guard<std::mutex> lock(mutex_);
        threadActive_ = true;
    }
    thread_ = std::thread([this] { Run(); });
}

void SimulatedReceiver::Stop() {
    // The flag goes first: a thread woken before it was set could go back to waiting.
    stop_ = true;
    Wake();
    if (thread_.joinable()) thread_.join();
}

void SimulatedReceiver::Wake() {
    const char wake = 1;
    (void)!::write(wakeFds_[1], &wake, 1);
}

void SimulatedReceiver::Unplug() { RequestCable(kUnplugRequest); }

void SimulatedReceiver::Replug() { RequestCable(kReplugRequest); }

void SimulatedReceiver::RequestCable(CableRequest request) {
    std::unique_lock<std::mutex> lock(mutex_);
    cableRequest_ = request;
    // Read under the lock that also guards the increment, so the change cannot slip by unseen:
    // with 3 served so far, the wait ends at 4, or when the thread ends.
    const long long served = cableRequestsServed_;
    if (threadActive_) {
        Wake();
        changed_.wait(lock, [&] { return cableRequestsServed_ != served || !threadActive_; });
    }
    // ServeCableRequest() locks the same mutex, which is not recursive.
    lock.unlock();
    ServeCableRequest();  // nothing left when the thread took it
}

void SimulatedReceiver::ServeCableRequest() {
    const int request = cableRequest_.exchange(kNoRequest);
    if (request == kNoRequest) return;
    // Empty the wake pipe, or every later wait would return at once; a stop stays signalled.
    char drain[64];
    while (::read(wakeFds_[0], drain, sizeof drain) > 0) {
    }
    if (stop_.load()) Wake();
    if (request == kUnplugRequest) UnplugNow();
    if (request == kReplugRequest) ReplugNow();
    std::lock_guard<std::mutex> lock(mutex_);
    ++cableRequestsServed_;
    changed_.notify_all();
}

void SimulatedReceiver::UnplugNow() {
    if (!plugged_.load()) return;
    pty_->Close();
    if (!options_.linkPath.empty()) ::unlink(options_.linkPath.c_str());
    unpluggedAt_ = Clock::now();
    plugged_ = false;
    ++unplugs_;
}

void SimulatedReceiver::ReplugNow() {
    if (plugged_.load()) return;
    try {
        auto fresh = std::make_unique<PtyPair>();
        if (!options_.linkPath.empty()) PointLink(fresh->SlavePath());
        pty_ = std::move(fresh);
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "simulated receiver: cannot plug in again: %s\n", e.what());
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        devicePath_ = options_.linkPath.empty() ? pty_->SlavePath() : options_.linkPath;
    }
    plugged_ = true;
}

void SimulatedReceiver::PointLink(const std::string& target) const {
    // A new link renamed over the old one: whoever opens the path meets one pty or none.
    const std::string fresh = options_.linkPath + ".new";
    ::unlink(fresh.c_str());
    if (::symlink(target.c_str(), fresh.c_str()) != 0 || ::rename(fresh.c_str(), options_.linkPath.c_str()) != 0)
        throw std::system_error(errno, std::generic_category(), "linking " + options_.linkPath);
}

void SimulatedReceiver::SetFinished(bool finished) {
    {
        // finished_ is atomic, yet it changes under the mutex: otherwise a waiter that has just
        // tested it but does not sleep yet would miss the notification.
        std::lock_guard<std::mutex> lock(mutex_);
        finished_ = finished;
    }
    changed_.notify_all();
}

void SimulatedReceiver::Run() {
    Session session(*this);
    const auto pause = std::chrono::milliseconds(options_.pauseBetweenReceiversMs);
    const auto replugAfter = std::chrono::milliseconds(options_.replugAfterMs);
    int played = 0;
    bool justPlugged = true;  // no pause before the first receiver on a cable
    while (played < options_.receivers && !stop_.load()) {
        if (!justPlugged && !session.Silence(Clock::now() + pause)) {
            if (stop_.load()) break;
        } else {
            justPlugged = false;
            const bool done = session.PlayReceiver();
            ++played;  // a receiver whose cable was pulled is gone as well
            if (done || stop_.load() || played >= options_.receivers) continue;
        }
        // The cable is out: plug in again after the option's time, or wait for Replug().
        if (options_.replugAfterMs < 0) SetFinished(true);
        while (!stop_.load() && !plugged_.load()) {
            const auto now = Clock::now();
            if (options_.replugAfterMs >= 0 && now >= unpluggedAt_ + replugAfter) {
                ReplugNow();
                if (!plugged_.load()) session.SleepUntil(now + std::chrono::milliseconds(100));
                continue;
            }
            auto until = now + std::chrono::seconds(1);
            if (options_.replugAfterMs >= 0) until = std::min(until, unpluggedAt_ + replugAfter);
            session.SleepUntil(until);
        }
        if (!plugged_.load()) break;
        SetFinished(false);
        justPlugged = true;
    }
    SetFinished(true);
    // Swallow what the PC still sends, and carry out cable requests, until stopped.
    while (!stop_.load()) {
        if (plugged_.load())
            session.Silence(Clock::now() + std::chrono::seconds(1));
        else
            session.SleepUntil(Clock::now() + std::chrono::seconds(1));
    }
    std::lock_guard<std::mutex> lock(mutex_);
    threadActive_ = false;
    changed_.notify_all();
}

WireFaultCounts SimulatedReceiver::Faults() const {
    WireFaultCounts counts;
    counts.flippedToPc = toPc_->Flipped();
    counts.droppedToPc = toPc_->Dropped();
    counts.flippedFromPc = fromPc_->Flipped();
    counts.droppedFromPc = fromPc_->Dropped();
    counts.garbageBursts = garbageBursts_.load();
    return counts;
}

void SimulatedReceiver::Record(ReceivedImage image) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.push_back(std::move(image));
    }
    changed_.notify_all();
}

std::vector<ReceivedImage> SimulatedReceiver::Received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

size_t SimulatedReceiver::ImageCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_.size();
}

bool SimulatedReceiver::WaitForImages(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // The count is tested again after the wait: asked for 3 images when all receivers are finished
    // with 2, this returns false without using up the time-out.
    changed_.wait_for(lock, timeout, [&] { return received_.size() >= count || finished_.load(); });
    return received_.size() >= count;
}

bool SimulatedReceiver::WaitFinished(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return finished_.load(); });
}

std::vector<std::unique_ptr<SimulatedReceiver>> StartSimulatedReceivers(int count, const ReceiverOptions& options) {
    std::vector<std::unique_ptr<SimulatedReceiver>> receivers;
    for (int i = 0; i < count; ++i) {
        // If a later receiver cannot be made, the exception destroys the vector, and each
        // destructor stops its thread.
        receivers.push_back(std::make_unique<SimulatedReceiver>(options));
        receivers.back()->Start();
    }
    return receivers;
}

std::vector<std::string> DevicePaths(const std::vector<std::unique_ptr<SimulatedReceiver>>& receivers) {
    std::vector<std::string> paths;
    for (const auto& receiver : receivers) paths.push_back(receiver->DevicePath());
    return paths;
}

}  // namespace VelmarToolSet
