#pragma once
// The PC's end of an in-memory serial line (MemoryPort): a Comm with the serial port's
// contract (serial/pccom.h), so the engine's lines drive a simulated receiver without a
// device: reads of up to three attempts of 100 ms, ReadWaiting, writes that wait at most
// 10 ms per byte + 5 s for room in pieces of 100 ms with the stop check between them,
// one opener at a time, the supported rates only, and a pulled cable marking the port
// lost ("the line hung up") until the next successful Open. Used by one thread at a time.
#include <cstdint>
#include <memory>
#include <string>

#include "serial/comm.h"
#include "serial/port_contract.h"
#include "sim/memory_port.h"

namespace VelmarToolSet {

class MemoryComm : public Comm {
public:
    MemoryComm(int baudRate, std::shared_ptr<MemoryPort> port);
    ~MemoryComm() override;

    MemoryComm(const MemoryComm&) = delete;
    MemoryComm& operator=(const MemoryComm&) = delete;

    bool Open() override;
    int Write(const void* bytes, unsigned length) override;
    std::string WriteFailure() const override { return writeFailure_; }
    void SetStopCheck(StopCheck check) override { stopCheck_ = std::move(check); }
    unsigned Read(void* buffer, unsigned length) override;
    unsigned ReadWaiting(void* buffer, unsigned length) override;
    bool IsLinkDead() override;
    void ResetLinkDead() override { contract_.ResetLinkDead(); }
    void Close() override;
    bool SetBaudRate(int baudRate) override;
    bool IsPortLost() const override { return contract_.IsLost(); }
    std::string LostReason() const override { return contract_.LostReason(); }
    std::string LastError() const override { return lastError_; }
    bool IsBusy() const override { return busy_; }

    int BaudRate() const { return baudRate_; }
    bool IsOpen() const { return open_; }

private:
    unsigned ReadAttempt(char* buffer, unsigned length);
    bool StopRequested() const { return stopCheck_ && stopCheck_(); }
    void MarkLost(const std::string& what);

    int baudRate_;
    std::shared_ptr<MemoryPort> port_;
    bool open_ = false;
    uint64_t cable_ = 0;  // the cable this side holds open
    bool busy_ = false;
    PortContract contract_;
    std::string lastError_;
    std::string writeFailure_;
    StopCheck stopCheck_;
};

}  // namespace VelmarToolSet
