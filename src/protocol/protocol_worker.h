#pragma once
// The protocol worker: the thread that runs one upgrade line's protocol. It opens the
// line's parked port, then loops, one turn at a time:
//   1. port silent for more than 20 reads: OnLinkLost;
//   2. the line's pending command (queued image, debug request, stop, close, new rate);
//   3. the bytes that have arrived, taken in one chunk (or, on a silent line, one byte
//      waited for with the port's Read): console text, frames, line feeds.
// Commands are thus taken once per chunk, and at least every ~300 ms on a silent line.
// A stop or close also ends, within about 100 ms, a reply that waits for a receiver which
// stopped reading, and the wait for the rest of a frame.
//
// When the device goes away (the port reports itself lost: a pulled USB adapter, a
// hung-up line) the worker closes the port, drops the offered image, goes back to
// UnReady and reports EvPortLost. It then waits for the same device to come back,
// trying to reopen it about once a second and still taking commands (a Close or Stop
// ends it without a further event: the loss was the port's last word). Once it
// reopens, it reports EvConnected with the value kReconnected. A port that another
// program holds when the worker begins is waited for the same way when the line has
// auto restart (EvCannotOpen with kWaitingForPort); without, the worker ends.
// While it waits, a queued image is not offered: the port is not there to offer it on,
// and the session starts the line again once it is back.
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "protocol/protocol_states.h"
#include "serial/baud_rates.h"

namespace VelmarToolSet {

class UpgradeLine;

// The value of EvConnected when the port was reopened after it had been lost.
constexpr int kReconnected = 1;
// The value of EvCannotOpen when another program holds the port and the line, with auto
// restart, keeps trying it as it tries a lost port (EvConnected with kReconnected once
// it opens).
constexpr int kWaitingForPort = 1;

// The thread function. Returns when a stop or close command came or the port did not
// open; the line is idle again by then.
void ProtocolWorkerEntry(UpgradeLine& line);

// The worker's steps, callable one by one so tests can drive a line turn by turn.
class ProtocolWorker {
public:
    explicit ProtocolWorker(UpgradeLine& line);
    ~ProtocolWorker();
    ProtocolWorker(const ProtocolWorker&) = delete;
    ProtocolWorker& operator=(const ProtocolWorker&) = delete;

    // Marks the line busy, takes its callback and port and opens the port (EvConnected).
    // False when it did not open (EvCannotOpen; the line is idle again).
    bool Begin();
    // The same with a given callback and port instead of the line's.
    bool BeginWith(NotificationCallback callback, std::shared_ptr<Comm> port);
    // One loop turn; false once a stop or close command ended the loop (EvDisconnected; the
    // line is idle and the port closed).
    bool Turn();

    const ProtocolContext& Context() const { return ctx_; }

    // A turn that found the line silent lasts at least this long (default 300 ms, the
    // time of an empty one-byte Read). A port that answers at once without waiting (one
    // that a failed baud-rate change left closed) would otherwise make the worker spin and
    // flood the window with events. Tests that drive turns by hand set 0.
    void SetMinimumSilentTurn(std::chrono::milliseconds time) { minimumSilentTurn_ = time; }
    // How often a lost port is tried again (default 1 s).
    void SetReopenInterval(std::chrono::milliseconds time) { reopenInterval_ = time; }
    bool PortLost() const { return portLost_; }

private:
    // False when the command ends the loop.
    bool ActOnCommand(int command);
    // Fills the chunk with what has arrived; 0 when a read came back empty.
    size_t ReceiveChunk();
    void ProcessChunk();
    // Reads one frame whose start byte was just taken from the chunk.
    void ReadFrame();
    // Fills frame_ up to `want` bytes from the chunk, then from the port, waiting for
    // the bytes' wire time at the line's rate, with the clock margin, plus 100 ms. False
    // when they did not come.
    bool FillFrame(size_t want);
    void FlushConsoleText();
    // The port went away: close it, drop the image, report EvPortLost.
    void LosePort();
    // One turn while the port is lost: commands, and a reopening attempt when due.
    bool AwaitDevice();
    // The line's auto restart, read under the line lock.
    bool AutoRestartWished() const;

    UpgradeLine& line_;
    ProtocolContext ctx_;
    std::array<uint8_t, 4096> chunk_{};
    size_t chunkSize_ = 0;
    size_t chunkPos_ = 0;
    // Longest frame: length byte 255 gives 258 bytes.
    std::array<uint8_t, 258> frame_{};
    size_t frameSize_ = 0;
    std::string consoleRun_;  // console bytes of this chunk not yet handed to the line
    std::chrono::milliseconds minimumSilentTurn_{300};
    std::chrono::milliseconds reopenInterval_{1000};
    int baudRate_ = kDefaultBaudRate;  // the port's rate, for the wire time of a frame
    bool portLost_ = false;
    std::chrono::steady_clock::time_point nextReopen_{};
};

}  // namespace VelmarToolSet
