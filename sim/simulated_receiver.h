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
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/pty_pair.h"

namespace VelmarToolSet {

struct ReceiverOptions {
    unsigned blockSize = 2048;           // 1..65535
    std::string banner;                  // console text printed before the first request
    bool failUpgrade = false;            // answers "Upgrade Failure!" even for a good image
    std::string garbage;                 // console bytes sent before every frame (avoid 0x02)
    bool corruptFrames = false;          // a copy with a bad CRC goes before every request
    long long closeAfterBytes = -1;      // pulled cable after this many bytes received; -1 never
    int baudRate = 0;                    // pacing, 10 bits per byte both ways; 0 = full speed
    int receivers = 1;                   // receivers played one after the other
    int pauseBetweenReceiversMs = 8000;  // silence between them (the PC notices after ~6.3 s)
    int headerRequestIntervalMs = 250;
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

    // The serial device for the PC side.
    const std::string& DevicePath() const { return devicePath_; }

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
    // True once every receiver played its part (or the cable was pulled).
    bool Finished() const { return finished_.load(); }
    // Waits until Finished(); false on time-out.
    bool WaitFinished(std::chrono::milliseconds timeout) const;
    long long BytesReceived() const { return bytesReceived_.load(); }
    long long BytesSent() const { return bytesSent_.load(); }

private:
    class Session;

    void Run();
    void Record(ReceivedImage image);

    ReceiverOptions options_;
    PtyPair pty_;
    std::string devicePath_;
    int wakeFds_[2] = {-1, -1};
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
