#include "session/transfer_meter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace VelmarToolSet {

namespace {

using Seconds = std::chrono::duration<double>;

// A shorter window gives wild figures from the first block or two.
constexpr Seconds kShortestWindow{0.5};
// Blocks that come closer together than this share one sample, so that a fast line
// does not grow the window by thousands of samples.
constexpr auto kSampleSpacing = std::chrono::milliseconds(50);
// Beyond this a time left means nothing to anyone.
constexpr double kLongestTimeLeft = 100.0 * 3600;

}  // namespace

TransferMeter::TransferMeter(Now now) : now_(std::move(now)) {}

void TransferMeter::ImageStarted(uint64_t imageBytes) {
    const Clock::time_point now = now_();
    if (!running_) {
        running_ = true;
        unitSeen_ = true;
        unitStart_ = now;
        finishedBytes_ = 0;
    }
    // A header sent again for the same image starts it over: its bytes so far are lost.
    imageRunning_ = true;
    imageStart_ = now;
    imageSentAt_ = now;
    imageBytes_ = imageBytes;
    imageDone_ = 0;
    lastOffset_.reset();
    step_ = 0;
    samples_.clear();
    samples_.push_back({now, 0});
}

void TransferMeter::BlockSent(uint64_t offset) {
    if (!imageRunning_) return;
    if (lastOffset_ && offset > *lastOffset_) step_ = offset - *lastOffset_;
    lastOffset_ = offset;
    // An offset past the image's end is the receiver's claim, not bytes sent.
    const uint64_t done = std::min(imageBytes_, offset + step_);
    if (done <= imageDone_) return;
    imageDone_ = done;
    Record(now_());
}

void TransferMeter::ImageFinished() {
    if (!imageRunning_) return;
    if (imageDone_ < imageBytes_) {
        imageDone_ = imageBytes_;
        Record(now_());
    }
    finishedBytes_ += imageDone_;
    imageDone_ = 0;
    imageRunning_ = false;
    samples_.clear();
}

void TransferMeter::UnitEnded() {
    if (!running_) return;
    unitEnd_ = now_();
    if (imageRunning_) {
        // A part of an image counts: those bytes went over the wire.
        finishedBytes_ += imageDone_;
        imageDone_ = 0;
        imageRunning_ = false;
        samples_.clear();
    }
    running_ = false;
}

void TransferMeter::Record(Clock::time_point time) {
    if (imageDone_ >= imageBytes_) imageSentAt_ = time;
    if (samples_.size() >= 2 && time - samples_.back().time < kSampleSpacing)
        samples_.back().done = imageDone_;
    else
        samples_.push_back({time, imageDone_});
    // Keep one sample at or before the window's start: the bytes done when it opened.
    const Clock::time_point windowStart = time - kWindow;
    while (samples_.size() >= 2 && samples_[1].time <= windowStart) samples_.pop_front();
}

std::optional<double> TransferMeter::Rate() const {
    if (!imageRunning_ || samples_.empty()) return std::nullopt;
    // A wholly sent image keeps the rate it had when its last byte went.
    const Clock::time_point end = imageDone_ >= imageBytes_ ? imageSentAt_ : now_();
    const Clock::time_point windowStart = std::max(end - kWindow, imageStart_);
    const Seconds span = end - windowStart;
    if (span < kShortestWindow) return std::nullopt;
    uint64_t doneAtStart = samples_.front().done;
    for (const Sample& sample : samples_) {
        if (sample.time > windowStart) break;
        doneAtStart = sample.done;
    }
    return static_cast<double>(imageDone_ - doneAtStart) / span.count();
}

std::optional<std::chrono::seconds> TransferMeter::TimeLeft() const {
    if (!imageRunning_) return std::nullopt;
    const uint64_t left = imageBytes_ - imageDone_;
    if (left == 0) return std::chrono::seconds(0);
    const std::optional<double> rate = Rate();
    if (!rate || *rate <= 0) return std::nullopt;
    const double seconds = std::ceil(static_cast<double>(left) / *rate);
    if (seconds > kLongestTimeLeft) return std::nullopt;
    return std::chrono::seconds(static_cast<long long>(seconds));
}

std::string TransferMeter::Text() const {
    if (!running_) return "";
    const std::optional<double> rate = Rate();
    const std::optional<std::chrono::seconds> left = TimeLeft();
    return (rate ? FormatRate(*rate) : "-- KB/s") + "  " + (left ? FormatDuration(*left) : "--:--");
}

TransferMeter::Clock::duration TransferMeter::Elapsed() const {
    if (!unitSeen_) return Clock::duration::zero();
    return (running_ ? now_() : unitEnd_) - unitStart_;
}

std::optional<double> TransferMeter::AverageRate() const {
    const Seconds elapsed = Elapsed();
    if (elapsed.count() <= 0) return std::nullopt;
    return static_cast<double>(UnitBytes()) / elapsed.count();
}

std::string FormatRate(double bytesPerSecond) {
    char text[32];
    const double rate = std::max(0.0, bytesPerSecond);
    // The bounds sit where the rounded figure would reach 1024 of its unit.
    if (rate < 1023.5)
        std::snprintf(text, sizeof text, "%.0f B/s", rate);
    else if (rate < 1023.95 * 1024)
        std::snprintf(text, sizeof text, "%.1f KB/s", rate / 1024);
    else
        std::snprintf(text, sizeof text, "%.1f MB/s", rate / (1024.0 * 1024));
    return text;
}

std::string FormatDuration(std::chrono::seconds duration) {
    const long long total = std::max<long long>(0, duration.count());
    const long long hours = total / 3600, minutes = total / 60 % 60, seconds = total % 60;
    char text[32];
    if (hours > 0)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", hours, minutes, seconds);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", minutes, seconds);
    return text;
}

}  // namespace VelmarToolSet
