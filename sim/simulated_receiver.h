#pragma once
// A simulated receiver boot loader on the master side of a pseudo-terminal, for tests,
// benchmarks and --simulate. It plays, per receiver:
//   optional console banner;
//   header request frames (type 1) every headerRequestIntervalMs until a header comes
//     (type 1 with tag "KYINFO\0", or type 92 taken unchecked);
//   data requests (type 2) of blockSize bytes at increasing offsets (the last one shorter),
//     each block checked by its CRC and asked for again when bad;
//   progress frames (type 4);
//   the whole image checked against the header's length (bytes 62..65) and CRC (66..69);
//   a text frame "Upgrade OK!" or "Upgrade Failure!", then silence.
// With `receivers` > 1 the next receiver follows on the same port after a pause long
// enough for the PC to see a silent line (the auto-restart scenario).
//
// Faults for robustness tests, all at seeded places (faultSeed) so that a failing run
// repeats: flipped bits and lost bytes in both directions, bursts of random bytes between
// frames, a receiver that starts over in the middle of an image, one that stops reading
// after its first data request, and a pulled cable. With
// `linkPath` the device path is a symbolic link that stays the same across Unplug() and
// Replug(), like a USB adapter's stable name (/dev/serial/by-id/...).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/line_faults.h"
#include "sim/pty_pair.h"

namespace VelmarToolSet {

struct ReceiverOptions {
    unsigned blockSize = 2048;           // 1..65535
    std::string banner;                  // console text printed before the first request
    bool failUpgrade = false;            // answers "Upgrade Failure!" even for a good image
    std::string garbage;                 // console bytes sent before every frame (avoid 0x02)
    bool corruptFrames = false;          // a copy with a bad CRC goes before every request
    long long closeAfterBytes = -1;      // pulled cable (Unplug) once, after this many bytes received; -1 never
    int baudRate = 0;                    // pacing, 10 bits per byte both ways; 0 = full speed
    bool byteByByte = false;             // paced one byte at a time (below 2000 baud it always is)
    int receivers = 1;                   // receivers played one after the other
    int pauseBetweenReceiversMs = 8000;  // silence between them (the PC notices after ~6.3 s)
    int headerRequestIntervalMs = 250;   // plus the wire time of a request and its answer
    int blockTimeoutMs = 2000;           // wait for a block beyond its wire time, then ask again

    uint32_t faultSeed = 1;
    unsigned bitErrorEvery = 0;          // one bit flipped in every N bytes, each direction; 0 never
    unsigned dropByteEvery = 0;          // one byte lost in every N bytes, each direction; 0 never
    int garbageBurstEvery = 0;           // random bytes (0x02 among them) before every N-th request; 0 never
    unsigned garbageBurstMaxBytes = 24;  // a burst is 1..this many bytes
    long long resetAfterDataBytes = -1;  // each receiver starts over once after taking this many data bytes
    // A hung receiver: it asks for its first block and never reads the line again (the
    // PC's reply fills the pty's buffer when blockSize is larger than that, 4-64 KiB).
    bool stallAfterFirstRequest = false;
    // A result frame lost on the wire leaves the PC waiting for it: `spareResult` keeps bit
    // errors and lost bytes off the last progress frame and the result, `corruptResult`
    // sends the result with a bad CRC instead.
    bool spareResult = false;
    bool corruptResult = false;
    bool keepData = true;                // false: Received() keeps headers and results, not the data (soaks)

    std::string linkPath;                // DevicePath(): a symlink here to the current pty; "" = the pty itself
    int replugAfterMs = -1;              // after a pulled cable, Replug() after this long; -1 never
};

// What the wire did to the bytes, per direction.
struct WireFaultCounts {
    long long flippedToPc = 0;
    long long droppedToPc = 0;
    long long flippedFromPc = 0;
    long long droppedFromPc = 0;
    int garbageBursts = 0;
};

// One transfer that ran to its end.
struct ReceivedImage {
    std::string header;  // the 78 header bytes as received
    std::string data;    // the payload bytes, as many as the header announced
    bool forced = false; // came as a type 92 header
    bool reportedOk = false;
};

class SimulatedReceiver {
public:
    explicit SimulatedReceiver(ReceiverOptions options = {});
    ~SimulatedReceiver();  // stops

    SimulatedReceiver(const SimulatedReceiver&) = delete;
    SimulatedReceiver& operator=(const SimulatedReceiver&) = delete;

    // The serial device for the PC side: `linkPath` when set, else the current pty.
    std::string DevicePath() const;

    void Start();
    void Stop();

    std::vector<ReceivedImage> Received() const;
    size_t ImageCount() const;
    // Waits until at least `count` transfers ended; false on time-out, or as soon as every
    // receiver has played its part with fewer.
    bool WaitForImages(size_t count, std::chrono::milliseconds timeout) const;
    // Blocks that failed their CRC check or did not come in time.
    int BadBlocks() const { return badBlocks_.load(); }
    int HeaderRequestsSent() const { return headerRequests_.load(); }
    // True once nothing more happens by itself: every receiver played its part, or the
    // cable was pulled and will not be plugged in again without Replug().
    bool Finished() const { return finished_.load(); }
    // Waits until Finished(); false on time-out.
    bool WaitFinished(std::chrono::milliseconds timeout) const;
    long long BytesReceived() const { return bytesReceived_.load(); }
    long long BytesSent() const { return bytesSent_.load(); }

    // Pulls the cable: closes the pty (the PC side sees EIO / a hang-up) and removes the
    // link. The receiver on it is gone; the next one plays after Replug().
    void Unplug();
    // Plugs a cable in again: a new pty, the link pointed at it. Nothing when plugged.
    void Replug();
    bool Plugged() const { return plugged_.load(); }
    int Unplugs() const { return unplugs_.load(); }
    // Receivers that started over in the middle of an image.
    int Resets() const { return resets_.load(); }
    WireFaultCounts Faults() const;

private:
    class Session;
    enum CableRequest { kNoRequest, kUnplugRequest, kReplugRequest };

    void Run();
    void Record(ReceivedImage image);
    // Runs a cable change on the receiver's thread (or at once when it does not run).
    void RequestCable(CableRequest request);
    // Receiver thread (or no thread running): takes a pending request and carries it out.
    void ServeCableRequest();
    void UnplugNow();
    void ReplugNow();
    void PointLink(const std::string& target) const;
    void Wake();
    void SetFinished(bool finished);

    ReceiverOptions options_;
    std::unique_ptr<PtyPair> pty_;  // touched only by the receiver's thread while it runs
    std::string devicePath_;        // guarded by mutex_
    int wakeFds_[2] = {-1, -1};
    std::atomic<int> cableRequest_{kNoRequest};
    // Cable requests carried out so far: a request is taken before it is carried out, so
    // its caller waits for this count to move.
    long long cableRequestsServed_ = 0;  // guarded by mutex_
    bool threadActive_ = false;  // guarded by mutex_
    bool pulledByOption_ = false;
    std::chrono::steady_clock::time_point unpluggedAt_{};
    std::atomic<bool> plugged_{true};
    std::atomic<int> unplugs_{0};
    std::atomic<int> resets_{0};
    std::atomic<int> garbageBursts_{0};
    std::unique_ptr<LineFaults> toPc_;
    std::unique_ptr<LineFaults> fromPc_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
    std::atomic<int> badBlocks_{0};
    std::atomic<int> headerRequests_{0};
    std::atomic<long long> bytesReceived_{0};
    std::atomic<long long> bytesSent_{0};
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<ReceivedImage> received_;
};

// Starts `count` receivers, each on its own pseudo-terminal.
std::vector<std::unique_ptr<SimulatedReceiver>> StartSimulatedReceivers(int count, const ReceiverOptions& options);
std::vector<std::string> DevicePaths(const std::vector<std::unique_ptr<SimulatedReceiver>>& receivers);

}  // namespace VelmarToolSet
