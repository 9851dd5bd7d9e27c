#include "sim/simulated_receiver.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "protocol/crc32.h"
#include "protocol/frame.h"

namespace VelmarToolSet {

namespace {

using Clock = std::chrono::steady_clock;
using Micros = std::chrono::microseconds;

constexpr size_t kReadChunk = 64 * 1024;
constexpr int kTriesPerBlock = 10;           // then the receiver gives up with a failure
constexpr uint32_t kMaxReserve = 64u << 20;  // never trust a header's length for allocation
constexpr auto kWriteGiveUp = std::chrono::seconds(5);
constexpr auto kOversleepAllowance = std::chrono::microseconds(200);

int MillisecondsUntil(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<Micros>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>((left + 999) / 1000);
}

std::string TextPayload(const char* text) { return std::string(text) + '\0'; }

}  // namespace

// The receiver's end of the cable: paced, stop-aware byte I/O on the pty master and the
// boot loader's side of the protocol.
class SimulatedReceiver::Session {
public:
    Session(SimulatedReceiver& owner) : owner_(owner), options_(owner.options_) {}

    // Plays one receiver from banner to result. False when stopped or the cable was pulled.
    bool PlayReceiver();
    // Silence: swallows whatever the PC sends. False when stopped or cut.
    bool Silence(Clock::time_point until);

private:
    bool Alive() const { return !owner_.stop_.load() && owner_.pty_.MasterFd() >= 0; }
    Micros WireTime(size_t bytes) const {
        return options_.baudRate > 0 ? Micros(static_cast<long long>(bytes) * 10 * 1000000 / options_.baudRate)
                                     : Micros(0);
    }
    // Waits for the wake pipe (stop) until `until`; false when stopped.
    bool SleepUntil(Clock::time_point until);
    Clock::time_point WireFree(Clock::time_point clock);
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

    SimulatedReceiver& owner_;
    const ReceiverOptions& options_;
    std::string rx_;
    size_t rxPos_ = 0;
    Clock::time_point txClock_ = Clock::now();
    Clock::time_point rxClock_ = Clock::now();
};

bool SimulatedReceiver::Session::SleepUntil(Clock::time_point until) {
    // ppoll, not poll: a millisecond-rounded wait per 10 ms slice would stretch the paced
    // wire by several percent.
    while (!owner_.stop_.load()) {
        auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(until - Clock::now()).count();
        if (left <= 0) return true;
        timespec timeout{static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
        pollfd pfd{owner_.wakeFds_[0], POLLIN, 0};
        ::ppoll(&pfd, 1, &timeout, nullptr);
    }
    return false;
}

Clock::time_point SimulatedReceiver::Session::WireFree(Clock::time_point clock) {
    // Bytes sent or taken back to back continue the wire clock; a small lag behind "now"
    // is the scheduler's oversleep, not an idle line, and must not add up slice by slice.
    return std::max(clock, Clock::now() - kOversleepAllowance);
}

bool SimulatedReceiver::Session::Send(const std::string& bytes) {
    // Paced: one slice of about 10 ms of wire time at a time.
    const size_t slice = options_.baudRate > 0 ? std::max<size_t>(1, size_t(options_.baudRate) / 1000) : bytes.size();
    size_t sent = 0;
    while (sent < bytes.size()) {
        if (!Alive()) return false;
        const size_t count = std::min(slice, bytes.size() - sent);
        if (options_.baudRate > 0) {
            txClock_ = WireFree(txClock_);
            if (!SleepUntil(txClock_)) return false;
            txClock_ += WireTime(count);
        }
        size_t done = 0;
        const auto giveUp = Clock::now() + kWriteGiveUp;
        while (done < count) {
            ssize_t n = ::write(owner_.pty_.MasterFd(), bytes.data() + sent + done, count - done);
            if (n > 0) {
                done += size_t(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN) return Alive();  // nobody on the line: lost
            int wait = MillisecondsUntil(giveUp);
            if (wait == 0) break;  // the PC does not take bytes: lose them like a wire would
            pollfd fds[2] = {{owner_.pty_.MasterFd(), POLLOUT, 0}, {owner_.wakeFds_[0], POLLIN, 0}};
            ::poll(fds, 2, wait);
            if (!Alive()) return false;
        }
        sent += count;
    }
    owner_.bytesSent_ += static_cast<long long>(bytes.size());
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

bool SimulatedReceiver::Session::Fill(Clock::time_point deadline) {
    if (rxPos_ > 0 && rxPos_ == rx_.size()) {
        rx_.clear();
        rxPos_ = 0;
    }
    const size_t limit = options_.baudRate > 0 ? std::max<size_t>(1, size_t(options_.baudRate) / 1000) : kReadChunk;
    char buffer[kReadChunk];
    while (Alive()) {
        ssize_t n = ::read(owner_.pty_.MasterFd(), buffer, limit);
        if (n > 0) {
            owner_.bytesReceived_ += n;
            rx_.append(buffer, size_t(n));
            if (options_.baudRate > 0) {
                // The bytes are "on the wire" until their time is up.
                rxClock_ = WireFree(rxClock_) + WireTime(size_t(n));
                if (!SleepUntil(rxClock_)) return false;
            }
            if (options_.closeAfterBytes >= 0 && owner_.bytesReceived_.load() >= options_.closeAfterBytes) {
                owner_.pty_.CloseMaster();  // pulled cable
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
        pollfd fds[2] = {{owner_.pty_.MasterFd(), POLLIN, 0}, {owner_.wakeFds_[0], POLLIN, 0}};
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
    while (Alive() && ::read(owner_.pty_.MasterFd(), buffer, sizeof buffer) > 0) {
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
        if (!SendFrame(MsgHeaderRequest, std::string())) return false;
        ++owner_.headerRequests_;
        const auto deadline = Clock::now() + std::chrono::milliseconds(options_.headerRequestIntervalMs);
        uint8_t type = 0;
        std::string payload;
        while (ReadFrame(deadline, type, payload)) {
            if ((type != MsgHeader && type != MsgForcedHeader) || payload.size() < kHeaderPayloadSize) continue;
            forced = type == MsgForcedHeader;
            header = payload.substr(0, kHeaderPayloadSize);
            refused = !forced && std::memcmp(header.data(), "KYINFO\0", 7) != 0;
            return true;
        }
    }
    return false;
}

bool SimulatedReceiver::Session::PlayReceiver() {
    DropInput();
    if (!options_.banner.empty() && !Send(options_.banner)) return false;

    ReceivedImage image;
    bool refused = false;
    if (!AwaitHeader(image.header, image.forced, refused)) return false;
    if (refused) return SendFrame(MsgText, TextPayload("Upgrade Failure!"));

    const uint32_t length = GetBE32(image.header.data() + 62);
    const uint32_t expectedCrc = GetBE32(image.header.data() + 66);
    image.data.reserve(std::min(length, kMaxReserve));
    const unsigned blockSize = std::clamp(options_.blockSize, 1u, 65535u);

    uint32_t offset = 0;
    int tries = 0;
    int lastPercent = -1;
    std::string block;
    while (offset < length) {
        const uint32_t count = std::min<uint32_t>(blockSize, length - offset);
        std::string request;
        request.push_back(static_cast<char>(count >> 8));
        request.push_back(static_cast<char>(count));
        PutBE32(request, offset);
        DropInput();  // a late answer to an earlier request would be taken as this block
        if (!SendFrame(MsgDataRequest, request)) return false;
        const auto deadline = Clock::now() + std::chrono::seconds(2) + 2 * WireTime(count + 4 + 14);
        if (ReadExact(count + 4, block, deadline) && Crc32Mpeg2(block.data(), block.size()) == 0) {
            image.data.append(block, 0, count);
            offset += count;
            tries = 0;
            const int percent = static_cast<int>(uint64_t(offset) * 100 / length);
            if (percent != lastPercent) {
                lastPercent = percent;
                std::string progress;
                PutBE32(progress, static_cast<uint32_t>(percent));
                if (!SendFrame(MsgProgress, progress)) return false;
            }
            continue;
        }
        if (!Alive()) return false;
        ++owner_.badBlocks_;
        if (++tries >= kTriesPerBlock) return SendFrame(MsgText, TextPayload("Upgrade Failure!"));
    }

    image.reportedOk = !options_.failUpgrade && Crc32Mpeg2(image.data) == expectedCrc;
    const char* result = image.reportedOk ? "Upgrade OK!" : "Upgrade Failure!";
    owner_.Record(std::move(image));
    return SendFrame(MsgText, TextPayload(result));
}

SimulatedReceiver::SimulatedReceiver(ReceiverOptions options)
    : options_(std::move(options)), devicePath_(pty_.SlavePath()) {
    if (::pipe2(wakeFds_, O_NONBLOCK | O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe2");
}

SimulatedReceiver::~SimulatedReceiver() {
    Stop();
    ::close(wakeFds_[0]);
    ::close(wakeFds_[1]);
}

void SimulatedReceiver::Start() {
    if (thread_.joinable()) return;
    thread_ = std::thread([this] { Run(); });
}

void SimulatedReceiver::Stop() {
    stop_ = true;
    const char wake = 1;
    (void)!::write(wakeFds_[1], &wake, 1);
    if (thread_.joinable()) thread_.join();
}

void SimulatedReceiver::Run() {
    Session session(*this);
    for (int receiver = 0; receiver < options_.receivers; ++receiver) {
        if (receiver > 0 &&
            !session.Silence(Clock::now() + std::chrono::milliseconds(options_.pauseBetweenReceiversMs)))
            break;
        if (!session.PlayReceiver()) break;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
    }
    changed_.notify_all();
    while (session.Silence(Clock::now() + std::chrono::seconds(1))) {
    }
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
