#include "sim/simulated_sender.h"

#include <algorithm>

#include "upgrade_data/crc32.h"
#include "protocol/frame.h"
#include "sim/factory_block_builder.h"
#include "sim/sample_image.h"

namespace VelmarToolSet {

namespace {

// Bytes written at a time when paced: about 10 ms of wire time, single bytes at slow rates.
size_t PaceSlice(int baudRate) { return std::max<size_t>(1, static_cast<size_t>(baudRate) / 1000); }

}  // namespace

SimulatedSender::SimulatedSender(SenderOptions options)
    : options_(std::move(options)), end_(MakeCableEnd(options_.cable)) {
    WriterHooks hooks{[this] { return !stop_.load() && end_->Plugged(); },
                      [this](size_t count) { return CountSent(count); }};
    writer_ = std::make_unique<PacedWriter>(*end_, std::move(hooks), options_.baudRate, PacedWriter::OnStall::EndSend,
                                            options_.slowClockPercent);
}

SimulatedSender::~SimulatedSender() { Stop(); }

void SimulatedSender::Start() {
    if (thread_.joinable()) return;
    stop_ = false;
    end_->ClearWake();  // an earlier Stop's
    thread_ = std::thread([this] { Run(); });
}

void SimulatedSender::Stop() {
    stop_ = true;
    end_->Wake();
    if (thread_.joinable()) thread_.join();
}

const std::string& SimulatedSender::Data(uint8_t requestType) const {
    return requestType == MsgReadFactoryData ? options_.factoryData : options_.programData;
}

std::string SimulatedSender::Header(uint8_t requestType) const {
    const std::string& data = Data(requestType);
    ImageHeaderFields fields;
    fields.tag = options_.tag;
    fields.text1 = "SIM";
    fields.text2 = "SENDER";
    fields.text3 = "READBACK";
    fields.addressText = options_.addressText;
    fields.dataType = options_.dataType;
    fields.payloadLength =
        static_cast<uint32_t>(options_.announcedLength >= 0 ? static_cast<size_t>(options_.announcedLength) : data.size());
    fields.payloadCrc = Crc32Mpeg2(data);
    if (options_.wrongDataCrc) fields.payloadCrc ^= 1;
    return BuildImageHeader(fields);
}

std::string SimulatedSender::ConsoleText() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return console_;
}

std::vector<SenderFrame> SimulatedSender::Frames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
}

bool SimulatedSender::WaitForConsoleText(const std::string& fragment, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return console_.find(fragment) != std::string::npos; });
}

void SimulatedSender::Run() {
    char chunk[4096];
    while (!stop_.load()) {
        const auto until = CableEnd::Clock::now() + std::chrono::milliseconds(200);
        if (!end_->Plugged()) {
            // The cable was pulled: nothing more to do but wait for the stop.
            end_->Wait(CableEnd::Await::Nothing, until);
            continue;
        }
        const std::ptrdiff_t n = end_->Read(chunk, sizeof chunk);
        if (n <= 0) {
            end_->Wait(CableEnd::Await::Input, until);
            continue;
        }
        // The bytes were read as soon as the pseudo-terminal had them; on the wire they
        // follow one another from when the line was last free.
        const WireClock::time_point start = WireFree(rxClock_);
        for (std::ptrdiff_t i = 0; i < n && !stop_.load(); ++i)
            Take(static_cast<uint8_t>(chunk[i]), start + WireTime(static_cast<size_t>(i) + 1, options_.baudRate));
        rxClock_ = start + WireTime(static_cast<size_t>(n), options_.baudRate);
    }
}

// Splits what the PC sends into console text and frames: 0x02 starts a frame, whose
// length byte says how many bytes follow.
void SimulatedSender::Take(uint8_t byte, WireClock::time_point arrived) {
    if (frame_.empty() && byte != kFrameStart) {
        std::lock_guard<std::mutex> lock(mutex_);
        console_.push_back(static_cast<char>(byte));
        changed_.notify_all();
        return;
    }
    frame_.push_back(static_cast<char>(byte));
    if (frame_.size() < 2 || frame_.size() < static_cast<uint8_t>(frame_[1]) + 3u) return;
    uint8_t type = 0;
    std::string payload;
    const bool valid = CheckFrame(reinterpret_cast<const uint8_t*>(frame_.data()), frame_.size(), type, payload);
    frame_.clear();
    if (!valid) return;
    if (options_.baudRate > 0 && !SleepUntilOrWoken(arrived, *end_, [this] { return !stop_.load(); })) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        frames_.push_back({type, payload});
        changed_.notify_all();
    }
    Handle(type, payload);
}

void SimulatedSender::Handle(uint8_t type, const std::string& payload) {
    if (type == MsgReadProgramData || type == MsgReadFactoryData)
        AnswerReadRequest(type);
    else if (type == MsgDataRequest)
        ServeDataRequest(payload);
}

void SimulatedSender::AnswerReadRequest(uint8_t requestType) {
    lastRequest_ = requestType;
    if (options_.silent) return;
    std::string answer;
    if (options_.answerType == MsgDebugMode) {
        std::string value;
        PutBE32(value, options_.debugValue);
        answer = BuildFrame(MsgDebugMode, value);
    } else {
        answer = BuildFrame(options_.answerType, Header(requestType));
    }
    if (options_.brokenAnswer) answer[3] = static_cast<char>(answer[3] ^ 0x01);
    Send(answer);
}

void SimulatedSender::ServeDataRequest(const std::string& payload) {
    if (payload.size() < 6 || lastRequest_ == 0) return;
    const uint16_t length = GetBE16(payload.data());
    const uint32_t offset = GetBE32(payload.data() + 2);
    const std::string image = std::string(kPackageHeaderSize, '\0') + Data(lastRequest_);
    std::string reply;
    if (!BuildDataBlockReply(image, offset, length, reply)) return;  // outside the data: no answer
    if (static_cast<long long>(offset) == options_.corruptOffset && corruptedSoFar_ < options_.corruptTimes) {
        ++corruptedSoFar_;
        reply[0] = static_cast<char>(reply[0] ^ 0x5A);
    }
    Send(reply);
}

// Writes all bytes, paced at the configured rate; false when stopped or the pty failed.
bool SimulatedSender::Send(const std::string& bytes) {
    return writer_->Send(bytes, writer_->Paced() ? PaceSlice(options_.baudRate) : bytes.size());
}

bool SimulatedSender::CountSent(size_t count) {
    bytesSent_ += static_cast<long long>(count);
    if (options_.closeAfterBytesSent < 0 || bytesSent_ < options_.closeAfterBytesSent) return true;
    end_->Pull();  // the cable is pulled in the middle of the answer
    return false;
}

std::string MakeDemoProgramData(size_t size) { return MakeSampleImage(size).substr(kPackageHeaderSize); }

std::string MakeDemoFactoryBlock() {
    FactoryBlockBuilder block(kFactoryProgramTable + 2 * kFactoryProgramEntry);
    block.Counts(1, 2, 3, 2).AntennaConfig(0);
    block.Antenna(0, 9750, 10600, 0x1 | 0x2 | 0x40 | 0x80, 1 << 2);
    block.Satellite(0, "ASTRA", 9750, 10600, 192, 0x1 | (90 << 8));
    block.Satellite(1, "HOTBIRD", 9750, 10600, 130, 0x1 | (90 << 8));
    block.Transponder(0, 12663, 22000, 0x1 | (3 << 4), 0);
    block.Transponder(1, 11766, 27500, 0x2 | (2 << 4), 1);
    block.Transponder(2, 11954, 27500, 0x4 | (3 << 4), 0);
    block.AddProgram(0, {2048, 4096, 4097, 4096, 2, 4000, 0x2, "ZDF On-line", 0, 0});
    block.AddProgram(1, {17, 0, 18, 19, 0x8000 | 1, 0, 0, "Radio One", 1, 0});
    return block.Text();
}

}  // namespace VelmarToolSet
