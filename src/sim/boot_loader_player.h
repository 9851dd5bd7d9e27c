#pragma once
// A receiver's boot loader on its end of the cable. Per receiver it plays:
//   optional console banner;
//   header request frames (type 1) every headerRequestIntervalMs until a header comes
//     (type 1 with tag "KYINFO\0", or type 92 taken unchecked);
//   data requests (type 2) of blockSize bytes at increasing offsets (the last one shorter),
//     each block checked by its CRC and asked for again when bad;
//   progress frames (type 4);
//   the whole image checked against the header's length (bytes 62..65) and CRC (66..69);
//   optional console lines for the image and its result (consoleLog);
//   a text frame "Upgrade OK!" or "Upgrade Failure!".
// Bytes go out paced at the option's baud rate and pass the wire's faults both ways.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>

#include "sim/cable_end.h"
#include "sim/line_faults.h"
#include "sim/paced_writer.h"
#include "sim/receiver_options.h"

namespace VelmarToolSet {

// What the player needs from the one who owns the cable; called on the player's thread.
class PlayerCable {
public:
    virtual ~PlayerCable() = default;
    // The receiver's end of the cable, for the owner's life; woken on a stop or a cable
    // request.
    virtual CableEnd& End() = 0;
    // Carries out a pending cable request; false once the owner is stopping.
    virtual bool KeepGoing() = 0;
    // Pulls the cable now (the option's pulled cable).
    virtual void Pull() = 0;
    // A transfer that ran to its end.
    virtual void TransferEnded(ReceivedImage image) = 0;
};

class BootLoaderPlayer {
public:
    using Clock = std::chrono::steady_clock;

    // Keeps both references; `options` must outlive the player.
    BootLoaderPlayer(const ReceiverOptions& options, PlayerCable& cable);

    // Plays one receiver, every image from banner to result. False when stopped or the
    // cable was pulled.
    bool PlayReceiver();
    // Silence: swallows whatever the PC sends. False when stopped or cut.
    bool Silence(Clock::time_point until);
    // Waits for the wake-up (stop, a cable request) until `until`; false when stopped.
    bool SleepUntil(Clock::time_point until);

    // Counts so far; any thread.
    int BadBlocks() const { return badBlocks_.load(); }
    int HeaderRequestsSent() const { return headerRequests_.load(); }
    long long BytesReceived() const { return bytesReceived_.load(); }
    long long BytesSent() const { return bytesSent_.load(); }
    int Resets() const { return resets_.load(); }
    WireFaultCounts Faults() const;
    BlockGapTimes GapTimes() const;

private:
    using Micros = std::chrono::microseconds;
    enum class Play { Done, Lost, StartOver };

    // Serves a pending cable request first, so a pulled cable shows at once.
    bool Alive() { return cable_.KeepGoing() && End().Plugged(); }
    CableEnd& End() { return cable_.End(); }
    Micros WireTime(size_t bytes) const { return VelmarToolSet::WireTime(bytes, options_.baudRate); }
    // The bytes the wire carries in `time`.
    size_t BytesCarried(Clock::duration time) const;
    // Bytes moved per paced step: about 10 ms of wire time, or single bytes.
    size_t PacedSlice(size_t unpaced) const;
    // One image from banner to result, started over once when the option says so.
    bool PlayImage();
    Play PlayOnce(bool mayStartOver);
    // Console text, when the option asks for it; false when it could not go out.
    bool Console(const std::string& line);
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

    // The gaps around data blocks: a request just written, a block of `bytes` that came good.
    void NoteRequestWritten();
    void NoteBlockCame(size_t bytes);

    bool AwaitHeader(std::string& header, bool& forced, bool& refused);
    // A request frame (header or data), with a garbage burst before it when one is due.
    bool SendRequest(uint8_t type, const std::string& payload);

    const ReceiverOptions& options_;
    PlayerCable& cable_;
    std::mt19937 random_;
    LineFaults toPc_;
    LineFaults fromPc_;
    int requestsSent_ = 0;
    bool sparing_ = false;         // what goes out now passes the wire's faults untouched
    bool pulledByOption_ = false;  // the option's pulled cable happens once
    bool lastImageOk_ = false;     // the last image played was reported good
    std::string rx_;
    size_t rxPos_ = 0;
    PacedWriter writer_;  // the wire clock of what goes to the PC
    Clock::time_point rxClock_ = Clock::now();
    // The last bytes read were paced and nothing came between: bytes waiting now were on
    // the wire while the player slept.
    bool wireRunning_ = false;

    std::atomic<int> badBlocks_{0};
    std::atomic<int> headerRequests_{0};
    std::atomic<long long> bytesReceived_{0};
    std::atomic<long long> bytesSent_{0};
    std::atomic<int> resets_{0};
    std::atomic<int> garbageBursts_{0};

    // The gaps around data blocks (GapTimes); the time points on the player's thread only.
    Clock::time_point requestSentAt_{};
    Clock::time_point answerReadAt_{};  // the first bytes read after the request
    Clock::time_point lastBlockOff_{};  // the last good block's end on the wire; {} before the first
    bool awaitingAnswer_ = false;
    mutable std::mutex gapsMutex_;
    BlockGapTimes gaps_;  // guarded by gapsMutex_
};

}  // namespace VelmarToolSet
