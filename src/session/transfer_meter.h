#pragma once
// How fast one line sends its images and how long the current image still takes.
//
// A unit is one receiver's upgrade: it begins with the first image header sent and ends
// when the session says so (finished, failed, port lost, timed out, stopped). Each image
// header restarts the rate window; the rate is the image bytes sent over the last 5
// seconds, so a stall shows as a rate falling to zero. Time left is the current image's
// bytes still to send divided by that rate. The average over the whole unit is kept
// after the unit ends, until the next unit begins.
//
// Figures are shown in binary multiples: 1 KB = 1024 bytes, 1 MB = 1024 KB. Times show
// as m:ss, as h:mm:ss from one hour on, and as "--:--" when unknown.
//
// The clock is injected so that tests can move time by hand. Not thread-safe: used on the
// thread that handles the line's events.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

namespace VelmarToolSet {

class TransferMeter {
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    static constexpr std::chrono::seconds kWindow{5};

    explicit TransferMeter(Now now = Clock::now);

    // An image header was sent for an image of `imageBytes` payload bytes: the window
    // restarts; a unit begins unless one is running.
    void ImageStarted(uint64_t imageBytes);
    // The data block at payload offset `offset` was sent. Blocks carry no length, so the
    // bytes sent so far are estimated as the offset plus the step between the last two
    // offsets (the receiver asks for blocks of one size); resent blocks add nothing.
    void BlockSent(uint64_t offset);
    // The receiver took the whole image ("Upgrade OK!").
    void ImageFinished();
    // The unit ended; its average and time are kept. Does nothing when none runs.
    void UnitEnded();

    bool UnitRunning() const { return running_; }
    // A unit began since construction (it may have ended).
    bool UnitSeen() const { return unitSeen_; }

    // Bytes per second over the window; empty while the window holds less than half a
    // second or no image runs. Once the image is wholly sent it keeps its last value.
    std::optional<double> Rate() const;
    // The current image's bytes still to send over Rate(); empty when that is unknown or
    // zero.
    std::optional<std::chrono::seconds> TimeLeft() const;
    // "11.2 KB/s  0:42"; empty when no unit runs.
    std::string Text() const;

    // The unit's time so far, or its whole time once ended.
    Clock::duration Elapsed() const;
    // Image bytes the unit sent: the finished images plus the current one's.
    uint64_t UnitBytes() const { return finishedBytes_ + imageDone_; }
    // UnitBytes() over Elapsed(); empty before any time passed.
    std::optional<double> AverageRate() const;

private:
    struct Sample {
        Clock::time_point time;
        uint64_t done;  // image bytes sent by then
    };
    void Record(Clock::time_point time);

    Now now_;
    bool running_ = false;
    bool unitSeen_ = false;
    Clock::time_point unitStart_{};
    Clock::time_point unitEnd_{};
    uint64_t finishedBytes_ = 0;  // images of the unit already taken whole

    bool imageRunning_ = false;
    Clock::time_point imageStart_{};
    Clock::time_point imageSentAt_{};  // when the last byte went; the window stops there
    uint64_t imageBytes_ = 0;
    uint64_t imageDone_ = 0;
    std::optional<uint64_t> lastOffset_;
    uint64_t step_ = 0;
    std::deque<Sample> samples_;  // oldest first; the first may lie before the window
};

// "850 B/s", "11.2 KB/s", "1.5 MB/s".
std::string FormatRate(double bytesPerSecond);
// "0:42", "12:05", "1:02:03".
std::string FormatDuration(std::chrono::seconds duration);

}  // namespace VelmarToolSet
