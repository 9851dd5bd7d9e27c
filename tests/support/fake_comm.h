#pragma once
// An in-memory serial port for unit tests and the fuzz targets. The test scripts what the
// receiver sends as a queue of arrivals and reads back every Write; Read keeps the real
// port's contract (serial/port_contract.h: up to three attempts, short-read count,
// IsLinkDead after more than 20 short reads) without real waiting unless the test asks
// for it. It needs nothing of GoogleTest, so the fuzz targets build it too.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "serial/comm.h"
#include "serial/port_contract.h"

namespace sl_test {

class FakeComm : public VelmarToolSet::Comm {
public:
    explicit FakeComm(int baudRate = 115200) : baudRate_(baudRate) {}

    // --- script ---
    // Bytes that arrive together: one read attempt takes at most one arrival.
    void Feed(const std::string& bytes);
    // `attempts` read attempts that find nothing, even when arrivals follow.
    void FeedSilence(int attempts);
    // How long an attempt on an empty script waits for a Feed (default: not at all).
    void SetAttemptWait(std::chrono::milliseconds wait);
    void SetOpenResult(bool opens);
    // Off: ReadWaiting behaves as for a port that cannot tell what is waiting (finds nothing).
    void SetReadWaiting(bool enabled);
    // Pulls the cable: the open port reports itself lost with `reason`, reads find
    // nothing and Open fails until Replug.
    void Unplug(const std::string& reason = "read failed: Input/output error");
    void Replug();
    // Once the script has been read to its end (at once when it is empty), the cable is
    // pulled with `reason`: a receiver that goes away when it has said all.
    void UnplugAtEnd(const std::string& reason);
    // Close takes this long, as a tty's does while it drains its output at a low rate.
    void SetCloseTime(std::chrono::milliseconds time);
    // A receiver that stopped reading: every Write takes nothing and waits, in pieces of
    // 100 ms with the stop check asked between them, until `budget` has passed; then it
    // fails as a real port does. A zero budget fails at once.
    void StallWrites(std::chrono::milliseconds budget);
    // While held, Open (counted at once) waits until it is no longer held.
    void HoldOpen(bool hold);

    // --- what happened ---
    std::string Written() const;               // all bytes written, in order
    std::vector<std::string> Writes() const;   // one entry per Write call
    void ClearWritten();
    bool IsOpen() const;
    int OpenCount() const;
    int CloseCount() const;  // Close calls begun
    int BaudRate() const;
    int ShortReadCount() const;
    bool ScriptEmpty() const;
    // The port's own clock: each waiting read attempt of the open port that brings nothing
    // moves it on by one attempt's time (100 ms), whether or not the attempt really
    // waited, so a worker that measures its time-outs on it sees them pass at once.
    std::chrono::steady_clock::time_point Now() const;

    // --- Comm ---
    bool Open() override;
    int Write(const void* bytes, unsigned length) override;
    std::string WriteFailure() const override;
    void SetStopCheck(VelmarToolSet::StopCheck check) override;
    unsigned Read(void* buffer, unsigned length) override;
    unsigned ReadWaiting(void* buffer, unsigned length) override;
    bool IsLinkDead() override;
    void ResetLinkDead() override;
    void Close() override;
    bool SetBaudRate(int baudRate) override;
    bool IsPortLost() const override;
    std::string LostReason() const override;

private:
    // One attempt; lock held.
    unsigned Attempt(std::unique_lock<std::mutex>& lock, unsigned char* buffer, unsigned length, bool wait);
    // An arrival was used up; lock held.
    void PopArrival();
    // Unplug's work; lock held.
    void PullCable(const std::string& reason);

    mutable std::mutex mutex_;
    std::condition_variable fed_;
    std::condition_variable openReleased_;
    std::deque<std::string> arrivals_;  // "" is a silent attempt
    std::vector<std::string> writes_;
    std::chrono::milliseconds attemptWait_{0};
    bool opens_ = true;
    bool plugged_ = true;
    std::string unplugAtEnd_;  // "" when the end of the script leaves the cable in
    std::chrono::steady_clock::time_point now_{};
    bool readWaiting_ = true;
    bool open_ = false;
    int openCount_ = 0;
    int closeCount_ = 0;
    std::chrono::milliseconds closeTime_{0};
    bool holdOpen_ = false;
    bool stallWrites_ = false;
    std::chrono::milliseconds stallBudget_{0};
    std::string writeFailure_;
    VelmarToolSet::StopCheck stopCheck_;
    int baudRate_;
    VelmarToolSet::PortContract contract_;
};

}  // namespace sl_test
