#pragma once
// A simulated receiver on its end of a cable (a pseudo-terminal, or an in-memory port
// pair: options.cable), for tests, benchmarks and --simulate: a boot loader (BootLoaderPlayer) per receiver, on a cable that can be pulled
// and plugged in again, run on a thread of its own. With `receivers` > 1 the next receiver
// follows on the same port after a pause long enough for the PC to see a silent line (the
// auto-restart scenario).
//
// Faults for robustness tests, all at seeded places (faultSeed) so that a failing run
// repeats: flipped bits and lost bytes in both directions, bursts of random bytes between
// frames, a receiver that starts over in the middle of an image, one that stops reading
// after its first data request, and a pulled cable. With
// `linkPath` the device path is a symbolic link that stays the same across Unplug() and
// Replug(), like a USB adapter's stable name (/dev/serial/by-id/...); pseudo-terminals only.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/boot_loader_player.h"
#include "sim/cable_end.h"
#include "sim/receiver_options.h"

namespace VelmarToolSet {

class SimulatedReceiver : private PlayerCable {
public:
    explicit SimulatedReceiver(ReceiverOptions options = {});
    ~SimulatedReceiver();  // stops

    SimulatedReceiver(const SimulatedReceiver&) = delete;
    SimulatedReceiver& operator=(const SimulatedReceiver&) = delete;

    // The serial device for the PC side: `linkPath` when set, else the current pty; the
    // port's name on an in-memory cable.
    std::string DevicePath() const;
    // The in-memory port the PC side opens; empty on a pseudo-terminal.
    std::shared_ptr<MemoryPort> InMemoryPort() const { return end_->InMemoryPort(); }

    void Start();
    void Stop();

    std::vector<ReceivedImage> Received() const;
    size_t ImageCount() const;
    // Waits until at least `count` transfers ended; false on time-out, or as soon as every
    // receiver has played its part with fewer.
    bool WaitForImages(size_t count, std::chrono::milliseconds timeout) const;
    // Blocks that failed their CRC check or did not come in time.
    int BadBlocks() const { return player_->BadBlocks(); }
    int HeaderRequestsSent() const { return player_->HeaderRequestsSent(); }
    // True once nothing more happens by itself: every receiver played its part, or the
    // cable was pulled and will not be plugged in again without Replug().
    bool Finished() const { return finished_.load(); }
    // Waits until Finished(); false on time-out.
    bool WaitFinished(std::chrono::milliseconds timeout) const;
    long long BytesReceived() const { return player_->BytesReceived(); }
    long long BytesSent() const { return player_->BytesSent(); }

    // Pulls the cable: closes the pty (the PC side sees EIO / a hang-up) and removes the
    // link, or cuts the in-memory line. The receiver on it is gone; the next one plays
    // after Replug().
    void Unplug();
    // Plugs a cable in again: a new pty, the link pointed at it (the in-memory port takes
    // a new cable under the same name). Nothing when plugged.
    void Replug();
    bool Plugged() const { return plugged_.load(); }
    int Unplugs() const { return unplugs_.load(); }
    // Receivers that started over in the middle of an image.
    int Resets() const { return player_->Resets(); }
    WireFaultCounts Faults() const { return player_->Faults(); }
    BlockGapTimes GapTimes() const { return player_->GapTimes(); }

private:
    enum CableRequest { kNoRequest, kUnplugRequest, kReplugRequest };

    // The player's side of the cable (receiver's thread).
    CableEnd& End() override { return *end_; }
    bool KeepGoing() override;
    void Pull() override { UnplugNow(); }
    void TransferEnded(ReceivedImage image) override;

    void Run();
    // Runs a cable change on the receiver's thread (or at once when it does not run).
    void RequestCable(CableRequest request);
    // Receiver thread (or no thread running): takes a pending request and carries it out.
    void ServeCableRequest();
    void UnplugNow();
    void ReplugNow();
    void Wake() { end_->Wake(); }
    void SetFinished(bool finished);

    ReceiverOptions options_;
    // Plugged and pulled only by the receiver's thread while it runs; Wake() from any thread.
    const std::unique_ptr<CableEnd> end_;
    std::string devicePath_;  // guarded by mutex_
    std::atomic<int> cableRequest_{kNoRequest};
    // Cable requests carried out so far: a request is taken before it is carried out, so
    // its caller waits for this count to move.
    long long cableRequestsServed_ = 0;  // guarded by mutex_
    bool threadActive_ = false;  // guarded by mutex_
    std::chrono::steady_clock::time_point unpluggedAt_{};
    std::atomic<bool> plugged_{true};
    std::atomic<int> unplugs_{0};
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<ReceivedImage> received_;
    std::unique_ptr<BootLoaderPlayer> player_;  // made once the cable end exists
};

// Starts `count` receivers, each on its own cable (options.cable).
std::vector<std::unique_ptr<SimulatedReceiver>> StartSimulatedReceivers(int count, const ReceiverOptions& options);
std::vector<std::string> DevicePaths(const std::vector<std::unique_ptr<SimulatedReceiver>>& receivers);

}  // namespace VelmarToolSet
