#include "protocol/protocol_worker.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "protocol/frame.h"
#include "protocol/upgrade_line.h"
#include "serial/comm.h"
#include "serial/wire_time.h"

namespace VelmarToolSet {

namespace {
using Clock = std::chrono::steady_clock;
constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kNul = 0x00;
// What a receiver may take beyond the wire time of a frame's bytes.
constexpr auto kFrameAllowance = std::chrono::milliseconds(100);
}  // namespace

void ProtocolWorkerEntry(UpgradeLine& line) {
    ProtocolWorker worker(line);
    if (!worker.Begin()) return;
    while (worker.Turn()) {
    }
}

ProtocolWorker::ProtocolWorker(UpgradeLine& line) : line_(line) {
    ctx_.LineIndex = line.LineIndex();
    ctx_.Line = &line;
}

ProtocolWorker::~ProtocolWorker() {
    // The port may outlive the worker (a test's): its check must not reach into it.
    if (ctx_.Port) ctx_.Port->SetStopCheck({});
}

bool ProtocolWorker::Begin() {
    return BeginWith(line_.Callback(), line_.TakePort());
}

bool ProtocolWorker::BeginWith(NotificationCallback callback, std::shared_ptr<Comm> port) {
    line_.SetIdle(false);
    baudRate_ = line_.CurrentBaudRate();
    ctx_.Callback = std::move(callback);
    ctx_.Port = std::move(port);
    // A write that waits for a receiver which stopped reading gives up on Stop or Close.
    if (ctx_.Port) ctx_.Port->SetStopCheck([&line = line_] { return line.StopRequested(); });
    if (!ctx_.Port || !ctx_.Port->Open()) {
        if (ctx_.Port && ctx_.Port->IsBusy() && AutoRestartWished()) {
            // An unattended line outlasts a terminal program left open on its port.
            ctx_.Port->Close();
            portLost_ = true;
            nextReopen_ = Clock::now() + reopenInterval_;
            ctx_.Notify(EvCannotOpen, kWaitingForPort);
            return true;
        }
        line_.SetOpenFailure(ctx_.Port ? ctx_.Port->LastError() : "");
        ctx_.Notify(EvCannotOpen);
        if (ctx_.Port) ctx_.Port->Close();  // closed before the line counts as idle
        // Plain SetIdle: the command that Start left stays for the next worker; starting
        // one for it here would retry a port that does not open for ever.
        line_.SetIdle(true);
        return false;
    }
    line_.SetPortWarning(ctx_.Port->PortWarning());
    ctx_.Notify(EvConnected);
    return true;
}

bool ProtocolWorker::AutoRestartWished() const {
    std::lock_guard<std::recursive_mutex> lock(ManagerMutex());  // the GUI thread sets it
    return line_.AutoRestart();
}

bool ProtocolWorker::Turn() {
    if (portLost_) return AwaitDevice();
    if (ctx_.Port->IsLinkDead()) ctx_.State->OnLinkLost(ctx_);
    if (!ActOnCommand(line_.TakeCommand())) return false;

    if (ReceiveChunk() == 0) {
        if (!line_.IsConsoleTextEmpty()) ctx_.Notify(EvConsoleText);
    } else {
        ProcessChunk();
    }
    // A write that failed in a state's reply counts too.
    if (ctx_.Port->IsPortLost()) LosePort();
    return true;
}

void ProtocolWorker::LosePort() {
    const std::string reason = ctx_.Port->LostReason();
    ctx_.Port->Close();  // outside the line's lock: a close may wait for output to drain
    FlushConsoleText();
    if (!line_.IsConsoleTextEmpty()) ctx_.Notify(EvConsoleText);
    ctx_.DropBuffer();
    ctx_.ChangeState(ProtocolFSMUnReadyState::Instance());
    line_.SetPortLostReason(reason);
    portLost_ = true;
    nextReopen_ = Clock::now() + reopenInterval_;
    ctx_.Notify(EvPortLost);
}

bool ProtocolWorker::AwaitDevice() {
    const int command = line_.TakeCommand();
    if (command == CmdStop || command == CmdClose) {
        // The port was closed and reported lost already: the worker just ends, so the
        // line keeps showing why ("Port lost", not "Disconnected").
        line_.FinishWorker();
        return false;
    }
    if (command != CmdBufferQueued && !ActOnCommand(command)) return false;
    // A new rate may have opened the port again: it is reopened on the schedule below.
    if (command == CmdBaudRateChanged) ctx_.Port->Close();
    const auto now = Clock::now();
    if (now >= nextReopen_) {
        if (ctx_.Port->Open()) {
            portLost_ = false;
            ctx_.Port->ResetLinkDead();
            line_.SetPortWarning(ctx_.Port->PortWarning());
            ctx_.Notify(EvConnected, kReconnected);
            return true;
        }
        nextReopen_ = now + reopenInterval_;
    }
    // Commands are still taken several times a second; the device is tried once a second.
    std::this_thread::sleep_until(std::min(nextReopen_, now + minimumSilentTurn_));
    return true;
}

bool ProtocolWorker::ActOnCommand(int command) {
    switch (command) {
    case CmdBufferQueued:
        ctx_.OfferBuffer(line_.TakeBuffer());
        ctx_.State->OnBufferQueued(ctx_);
        return true;
    case CmdDebugRequest:
        ctx_.State->OnDebugRequest(ctx_);
        return true;
    case CmdStop:
        ctx_.State->OnStop(ctx_);
        ctx_.Notify(EvDisconnected);
        ctx_.State = &ProtocolFSMUnReadyState::Instance();
        // Close first: a tty may take seconds to drain at a low rate, and until the line
        // is idle nobody waits on this thread.
        ctx_.Port->Close();
        line_.FinishWorker();  // the last use of the line
        return false;
    case CmdClose:
        ctx_.Notify(EvDisconnected);
        ctx_.Port->Close();
        line_.FinishWorker();
        return false;
    case CmdBaudRateChanged:
        // A reopening that fails leaves a closed port: the line then reads as silent.
        baudRate_ = line_.CurrentBaudRate();
        ctx_.Port->SetBaudRate(baudRate_);
        ctx_.Notify(EvBaudChanged);
        return true;
    default:
        return true;
    }
}

size_t ProtocolWorker::ReceiveChunk() {
    Comm& port = *ctx_.Port;
    const unsigned capacity = static_cast<unsigned>(chunk_.size());
    size_t size = port.ReadWaiting(chunk_.data(), capacity);
    if (size == 0 && !port.IsPortLost()) {
        // Nothing waiting: wait for one byte the port's way (up to three attempts).
        const auto start = std::chrono::steady_clock::now();
        size = port.Read(chunk_.data(), 1);
        if (size == 1)
            size += port.ReadWaiting(chunk_.data() + 1, capacity - 1);
        else
            std::this_thread::sleep_until(start + minimumSilentTurn_);
    }
    chunkSize_ = size;
    chunkPos_ = 0;
    return size;
}

void ProtocolWorker::ProcessChunk() {
    while (chunkPos_ < chunkSize_) {
        const uint8_t byte = chunk_[chunkPos_++];
        if (byte == kFrameStart) {
            // Console text that came before the frame reaches the line first.
            FlushConsoleText();
            ReadFrame();
        } else if (byte == kLineFeed) {
            consoleRun_.push_back(static_cast<char>(byte));
            FlushConsoleText();
            ctx_.Notify(EvConsoleText);
        } else if (byte != kNul) {
            consoleRun_.push_back(static_cast<char>(byte));
        }
    }
    FlushConsoleText();
}

void ProtocolWorker::ReadFrame() {
    frame_[0] = kFrameStart;
    frameSize_ = 1;
    if (!FillFrame(2)) return;                   // no length byte: dropped
    const size_t total = size_t(frame_[1]) + 3;  // start, length, n bytes, end
    if (!FillFrame(total)) return;               // the rest did not come: dropped

    uint8_t type = 0;
    std::string payload;
    if (!CheckFrame(frame_.data(), total, type, payload)) {
        ctx_.Notify(EvInvalidFrame);
        return;
    }
    RaiseFrameEvent(ctx_, type, std::move(payload));
}

bool ProtocolWorker::FillFrame(size_t want) {
    const size_t fromChunk = std::min(want - frameSize_, chunkSize_ - chunkPos_);
    std::memcpy(frame_.data() + frameSize_, chunk_.data() + chunkPos_, fromChunk);
    chunkPos_ += fromChunk;
    frameSize_ += fromChunk;
    if (frameSize_ == want) return true;
    // At slow rates the rest of a frame takes longer than one Read's 300 ms: wait for its
    // wire time with the clock margin plus the receiver's allowance (and never less than
    // one Read), unless the line is being stopped. The rest is already on its way: the
    // receiver sends it whatever this side writes meanwhile.
    Comm& port = *ctx_.Port;
    const auto deadline = Clock::now() + WireTimeAllowed(want - frameSize_, baudRate_, kFrameAllowance);
    do {
        frameSize_ += port.Read(frame_.data() + frameSize_, static_cast<unsigned>(want - frameSize_));
    } while (frameSize_ < want && Clock::now() < deadline && !port.IsPortLost() && !line_.StopRequested());
    return frameSize_ == want;
}

void ProtocolWorker::FlushConsoleText() {
    if (consoleRun_.empty()) return;
    line_.AppendConsoleText(consoleRun_.data(), consoleRun_.size());
    consoleRun_.clear();
}

}  // namespace VelmarToolSet
