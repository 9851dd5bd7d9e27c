#pragma once
// What a simulated receiver plays and what it reports: its options, the wire's faults and
// the transfers that ran to their end.
#include <cstdint>
#include <string>

#include "sim/cable_end.h"

namespace VelmarToolSet {

// How many receivers a simulated line plays, one after the other, for a run with auto
// restart (software-loader-cli upgrade --auto-restart --simulate N): more than any such
// run takes before its stop or --timeout.
constexpr int kAutoRestartReceivers = 1000;

struct ReceiverOptions {
    unsigned blockSize = 2048;           // 1..65535
    std::string banner;                  // console text printed before the first request
    // Console lines as a real box prints them: a line per programmed image and the result.
    bool consoleLog = false;
    // Images each receiver takes, rebooting between them (a list of that many images);
    // a failed image ends the receiver's part.
    int imagesPerReceiver = 1;
    int rebootMs = 300;                  // silence while it reboots between images
    bool failUpgrade = false;            // answers "Upgrade Failure!" even for a good image
    std::string garbage;                 // console bytes sent before every frame (avoid 0x02)
    bool corruptFrames = false;          // a copy with a bad CRC goes before every request
    long long closeAfterBytes = -1;      // pulled cable (Unplug) once, after this many bytes received; -1 never
    int baudRate = 0;                    // pacing, 10 bits per byte both ways; 0 = full speed
    bool byteByByte = false;             // paced one byte at a time (below 2000 baud it always is)
    double slowClockPercent = 0;         // its clock runs this much slow: what it sends takes longer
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

    CableKind cable = CableKind::System; // a pseudo-terminal (POSIX) or the in-memory pair (Windows, or asked for)
    std::string linkPath;                // DevicePath(): a symlink here to the current pty; "" = the pty itself
    int replugAfterMs = -1;              // after a pulled cable, Replug() after this long; -1 never
    // A USB adapter's latency timer on the way to the PC, its value read from this file (a
    // made-up sysfs tree's latency_timer; sim/adapter_latency_timer.h); "" = none.
    std::string latencyTimerFile;
};

// What the wire did to the bytes, per direction.
struct WireFaultCounts {
    long long flippedToPc = 0;
    long long droppedToPc = 0;
    long long flippedFromPc = 0;
    long long droppedFromPc = 0;
    int garbageBursts = 0;
};

// Where a receiver's time between data blocks went, summed over the blocks that came
// good: for benchmarks, to tell the receiver's share of the idle wire from the PC's.
struct BlockGapTimes {
    long long blocks = 0;
    long long turnAroundMicros = 0;  // a block off the wire to the next request written (check, progress frame)
    long long answerMicros = 0;      // a request written to the first bytes of its block read
    long long lateWakeMicros = 0;    // a block's reading beyond its wire time (late wake-ups)
    // When the requests were written and their blocks' first bytes read, summed (steady
    // clock, nanoseconds): the same clock in every process, so a benchmark splits the
    // wait for the answer with the PC's own times.
    long long requestsWrittenAtNs = 0;
    long long answersReadAtNs = 0;
};

// One transfer that ran to its end.
struct ReceivedImage {
    std::string header;  // the 78 header bytes as received
    std::string data;    // the payload bytes, as many as the header announced
    bool forced = false; // came as a type 92 header
    bool reportedOk = false;
};

}  // namespace VelmarToolSet
