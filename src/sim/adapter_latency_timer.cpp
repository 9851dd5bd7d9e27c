#include "sim/adapter_latency_timer.h"

#include <algorithm>

#include "serial/latency_timer.h"

namespace VelmarToolSet {

namespace {

constexpr size_t kPacketPayload = 62;
constexpr int kDefaultTimerMs = 16;
// The chip's buffer toward the PC; a writer finds no room beyond it.
constexpr size_t kChipBuffer = 4096;

class AdapterLatencyTimer : public CableEnd {
public:
    AdapterLatencyTimer(std::unique_ptr<CableEnd> cable, std::string timerFile)
        : cable_(std::move(cable)), timerFile_(std::move(timerFile)) {}

    std::string PcSide() const override { return cable_->PcSide(); }
    std::shared_ptr<MemoryPort> InMemoryPort() override { return cable_->InMemoryPort(); }
    bool Plugged() const override { return cable_->Plugged(); }

    std::ptrdiff_t Read(char* buffer, size_t length) override {
        Release();
        return cable_->Read(buffer, length);
    }

    std::ptrdiff_t Write(const char* bytes, size_t length) override {
        if (!Release()) return -1;
        const size_t room = kChipBuffer - std::min(kChipBuffer, held_.size() + outgoing_.size());
        const size_t taken = std::min(room, length);
        if (taken == 0) return 0;
        if (held_.empty()) BeginHold();
        held_.append(bytes, taken);
        Release();
        return static_cast<std::ptrdiff_t>(taken);
    }

    void Wait(Await what, Clock::time_point until) override {
        Release();
        if (what == Await::Room && held_.size() + outgoing_.size() < kChipBuffer) return;
        // Held bytes go out when their time comes, whatever the receiver waits for.
        if (!held_.empty()) until = std::min(until, releaseAt_);
        if (!outgoing_.empty()) {
            cable_->Wait(Await::Room, until);
        } else {
            cable_->Wait(what, until);
        }
        Release();
    }

    void Wake() override { cable_->Wake(); }
    void ClearWake() override { cable_->ClearWake(); }

    void Pull() override {
        held_.clear();
        outgoing_.clear();
        cable_->Pull();
    }
    void PlugIn() override { cable_->PlugIn(); }

private:
    void BeginHold() {
        timerMs_ = std::max(1, ReadLatencyTimer(timerFile_).value_or(timerMs_));
        releaseAt_ = Clock::now() + std::chrono::milliseconds(timerMs_);
    }

    // Full packets leave at once, the rest once the timer ran out; then hands the cable
    // what it takes. False when the cable fails.
    bool Release() {
        while (held_.size() >= kPacketPayload) {
            outgoing_.append(held_, 0, kPacketPayload);
            held_.erase(0, kPacketPayload);
            if (!held_.empty()) BeginHold();
        }
        if (!held_.empty() && Clock::now() >= releaseAt_) {
            outgoing_ += held_;
            held_.clear();
        }
        while (!outgoing_.empty()) {
            const std::ptrdiff_t n = cable_->Write(outgoing_.data(), outgoing_.size());
            if (n < 0) return false;
            if (n == 0) break;
            outgoing_.erase(0, static_cast<size_t>(n));
        }
        return true;
    }

    std::unique_ptr<CableEnd> cable_;
    std::string timerFile_;
    int timerMs_ = kDefaultTimerMs;
    std::string held_;      // waiting for the timer or a full packet
    std::string outgoing_;  // released, not yet taken by the cable
    Clock::time_point releaseAt_{};
};

}  // namespace

std::unique_ptr<CableEnd> WithAdapterLatencyTimer(std::unique_ptr<CableEnd> cable, const std::string& latencyTimerFile) {
    if (latencyTimerFile.empty()) return cable;
    return std::make_unique<AdapterLatencyTimer>(std::move(cable), latencyTimerFile);
}

}  // namespace VelmarToolSet
