#pragma once
// A simulated receiver that plays the sending side, for read-back tests and --simulate:
// on its end of a cable (a pseudo-terminal, or an in-memory port pair) it answers the PC's read request (type 10 for
// program data, 11 for factory default data) with a header frame (type 1, 92, or the
// debug-mode frame 5), serves the data requests (type 2) that follow with data blocks and
// their CRC, and records what the PC sends: its console text (every byte outside a frame)
// and its frames. On a paced line a request counts as in once the bytes before it and its
// own have had their wire time.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "upgrade_data/package_check.h"

#include "sim/paced_writer.h"
#include "sim/cable_end.h"

namespace VelmarToolSet {

struct SenderOptions {
    std::string programData;              // served for a type 10 request
    std::string factoryData;              // served for a type 11 request
    uint8_t answerType = 1;               // 1 header, 92 forced header, 5 debug mode
    uint32_t debugValue = 0;              // payload of the debug-mode answer
    bool silent = false;                  // never answers a read request
    bool brokenAnswer = false;            // the answer frame's CRC does not match
    std::string tag = PackageLayout::kNormalTag;  // header tag; another text makes a header without the tag
    std::string addressText = "FA020000"; // target address; its top byte is the extend command
    uint8_t dataType = 0;
    long long announcedLength = -1;       // the header's data length; -1: the data's size
    bool wrongDataCrc = false;            // the header's data CRC does not match the data
    long long corruptOffset = -1;         // replies to data requests at this offset ...
    int corruptTimes = 0;                 // ... carry a flipped byte this many times
    int baudRate = 0;                     // pacing both ways, 10 bits a byte; 0 = full speed
    double slowClockPercent = 0;          // its clock runs this much slow: what it sends takes longer
    long long closeAfterBytesSent = -1;   // pulled cable once this many bytes went out; -1 never
    CableKind cable = CableKind::System;  // a pseudo-terminal (POSIX) or the in-memory pair
};

struct SenderFrame {
    uint8_t type;
    std::string payload;
};

class SimulatedSender {
public:
    explicit SimulatedSender(SenderOptions options);
    ~SimulatedSender();  // stops

    SimulatedSender(const SimulatedSender&) = delete;
    SimulatedSender& operator=(const SimulatedSender&) = delete;

    // The serial device for the PC side; the port's name on an in-memory cable.
    std::string DevicePath() const { return end_->PcSide(); }
    // The in-memory port the PC side opens; empty on a pseudo-terminal.
    std::shared_ptr<MemoryPort> InMemoryPort() const { return end_->InMemoryPort(); }

    void Start();
    void Stop();

    // The 78-byte header it answers with for a read request of this type (10 or 11).
    std::string Header(uint8_t requestType) const;

    // Every byte the PC sent outside a frame, in order.
    std::string ConsoleText() const;
    // Every valid frame the PC sent, in order.
    std::vector<SenderFrame> Frames() const;
    // Waits until the console text holds `fragment`; false on time-out.
    bool WaitForConsoleText(const std::string& fragment, std::chrono::milliseconds timeout) const;

private:
    void Run();
    // `arrived`: when the byte's last bit was in, on a paced line; a frame is acted on
    // only then, as a receiver's UART hands it over.
    void Take(uint8_t byte, WireClock::time_point arrived);
    void Handle(uint8_t type, const std::string& payload);
    void AnswerReadRequest(uint8_t requestType);
    void ServeDataRequest(const std::string& payload);
    bool Send(const std::string& bytes);
    // Counts bytes that went out; pulls the cable once closeAfterBytesSent is reached.
    bool CountSent(size_t count);
    const std::string& Data(uint8_t requestType) const;

    SenderOptions options_;
    const std::unique_ptr<CableEnd> end_;
    std::thread thread_;
    std::atomic<bool> stop_{false};

    // Receive state (sender thread only).
    std::string frame_;
    uint8_t lastRequest_ = 0;
    int corruptedSoFar_ = 0;
    long long bytesSent_ = 0;
    WireClock::time_point rxClock_ = WireClock::now();  // when the PC's bytes read so far were in
    std::unique_ptr<PacedWriter> writer_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::string console_;
    std::vector<SenderFrame> frames_;
};

// Demo data for --simulate and tests: pseudo-random program data, and a small valid
// variant-2 factory data block (one antenna, two satellites, three transponders, two
// programs).
std::string MakeDemoProgramData(size_t size);
std::string MakeDemoFactoryBlock();

}  // namespace VelmarToolSet
