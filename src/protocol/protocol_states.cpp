#include "protocol/protocol_states.h"

#include "upgrade_data/crc32.h"
#include "protocol/frame.h"
#include "protocol/loading_side.h"
#include "protocol/upgrade_line.h"
#include "serial/comm.h"
#include "upgrade_data/rs232_header.h"

namespace VelmarToolSet {

namespace {

constexpr size_t kDataRequestPayloadSize = 6;  // length (16 bits), offset (32 bits)
constexpr size_t kProgressPayloadSize = 4;     // percentage (32 bits)

}  // namespace

ProtocolContext::ProtocolContext() : State(&ProtocolFSMUnReadyState::Instance()) {}

void ProtocolContext::Notify(int code, int value) const {
    if (Callback) Callback(LineIndex, code, value);
}

void ProtocolContext::OfferBuffer(UpgradeBufPtr buffer) {
    CurrentBuffer = std::move(buffer);
    HeaderSent = false;
}

void ProtocolContext::DropBuffer() {
    CurrentBuffer.reset();
    HeaderSent = false;
}

void ProtocolContext::ChangeState(ProtocolFSMState& next) {
    State = &next;
    if (Port) Port->ResetLinkDead();
}

bool ProtocolContext::StopRequested() const { return Line && Line->StopRequested(); }

namespace {

// The upgrade of the offered image failed: `reason` says why when this side found it,
// "" when the receiver reported it.
void FailUpgrade(ProtocolContext& ctx, const std::string& reason) {
    if (ctx.Line) ctx.Line->SetFailureReason(reason);
    ctx.Notify(EvUpgradeFailure);
    ctx.DropBuffer();
    ctx.ChangeState(ProtocolFSMUnReadyState::Instance());
}

}  // namespace

bool ProtocolContext::SendReply(const std::string& bytes) {
    const int written = Port->Write(bytes.data(), static_cast<unsigned>(bytes.size()));
    if (written == static_cast<int>(bytes.size())) return true;
    if (!StopRequested() && !Port->IsPortLost()) FailUpgrade(*this, Port->WriteFailure());
    return false;
}

// --- base: every event is unexpected ----------------------------------------------

void ProtocolFSMState::OnStop(ProtocolContext& ctx) { ctx.Notify(EvUnexpected); }
void ProtocolFSMState::OnDebugRequest(ProtocolContext& ctx) { ctx.Notify(EvUnexpected); }
void ProtocolFSMState::OnLinkLost(ProtocolContext& ctx) { ctx.Notify(EvUnexpected); }
void ProtocolFSMState::OnText(ProtocolContext& ctx) { ctx.Notify(EvUnexpected); }
void ProtocolFSMState::OnUpgradeOk(ProtocolContext& ctx) { ctx.Notify(EvUnexpected); }
void ProtocolFSMState::OnProgress(ProtocolContext& ctx) { ctx.Notify(EvUnexpected); }
void ProtocolFSMState::OnHeaderRequest(ProtocolContext& ctx) { ctx.Notify(EvUnexpected); }
void ProtocolFSMState::OnUpgradeFailure(ProtocolContext& ctx) { ctx.Notify(EvUnexpected); }
void ProtocolFSMState::OnDataRequest(ProtocolContext& ctx) { ctx.Notify(EvUnexpected); }
void ProtocolFSMState::OnBufferQueued(ProtocolContext& ctx) { ctx.Notify(EvUnexpected); }

// --- UnReady ---------------------------------------------------------------------

ProtocolFSMUnReadyState& ProtocolFSMUnReadyState::Instance() {
    static ProtocolFSMUnReadyState state;
    return state;
}

void ProtocolFSMUnReadyState::OnDebugRequest(ProtocolContext& ctx) {
    ctx.Notify(EvReady);
    ctx.ChangeState(ProtocolFSMDebugReadyState::Instance());
}

void ProtocolFSMUnReadyState::OnLinkLost(ProtocolContext& ctx) { ctx.Notify(EvLinkLost); }

void ProtocolFSMUnReadyState::OnText(ProtocolContext& ctx) { ctx.Notify(EvConsoleText); }

void ProtocolFSMUnReadyState::OnHeaderRequest(ProtocolContext& ctx) { ctx.Notify(EvHeaderRequestIdle); }

void ProtocolFSMUnReadyState::OnBufferQueued(ProtocolContext& ctx) {
    ctx.Notify(EvReady);
    ctx.ChangeState(ProtocolFSMUpgradeReadyState::Instance());
}

// --- UpgradeReady ----------------------------------------------------------------

ProtocolFSMUpgradeReadyState& ProtocolFSMUpgradeReadyState::Instance() {
    static ProtocolFSMUpgradeReadyState state;
    return state;
}

void ProtocolFSMUpgradeReadyState::OnStop(ProtocolContext& ctx) {
    ctx.Notify(EvUserCanceled);
    ctx.DropBuffer();
    ctx.ChangeState(ProtocolFSMUnReadyState::Instance());
}

// A line that offers an image waits for its receiver as long as it takes.
void ProtocolFSMUpgradeReadyState::OnLinkLost(ProtocolContext&) {}

void ProtocolFSMUpgradeReadyState::OnText(ProtocolContext& ctx) { ctx.Notify(EvConsoleText); }

void ProtocolFSMUpgradeReadyState::OnUpgradeOk(ProtocolContext& ctx) {
    // Not a byte of this image went out: the result is about an earlier one (a late or
    // repeated "Upgrade OK!"), so it is console text and nothing else.
    if (!ctx.HeaderSent) {
        OnText(ctx);
        return;
    }
    ctx.Notify(EvUpgradeOk, ctx.CurrentBuffer ? ctx.CurrentBuffer->Id : -1);
    ctx.DropBuffer();
    ctx.ChangeState(ProtocolFSMUnReadyState::Instance());
}

void ProtocolFSMUpgradeReadyState::OnProgress(ProtocolContext& ctx) {
    const std::string& payload = ctx.LastMessagePayload;
    if (payload.size() < kProgressPayloadSize) {
        ctx.Notify(EvInvalidFrame);
        return;
    }
    // The low byte of the receiver's 32-bit percentage.
    ctx.Notify(EvProgramming, static_cast<unsigned char>(payload[3]));
}

void ProtocolFSMUpgradeReadyState::OnHeaderRequest(ProtocolContext& ctx) {
    // An image shorter than its header (possible from a saved list) cannot be offered.
    if (!ctx.CurrentBuffer || ctx.CurrentBuffer->Data.size() < kHeaderPayloadSize) {
        ctx.Notify(EvInvalidFrame);
        return;
    }
    const UpgradeBuf_ID& buffer = *ctx.CurrentBuffer;
    const bool forced = buffer.Force || ForcedPackage.load();
    if (!ctx.SendReply(BuildFrame(forced ? MsgForcedHeader : MsgHeader, buffer.Data.substr(0, kHeaderPayloadSize))))
        return;
    ctx.HeaderSent = true;
    ctx.Notify(EvHeaderSent);
}

void ProtocolFSMUpgradeReadyState::OnUpgradeFailure(ProtocolContext& ctx) { FailUpgrade(ctx, ""); }

void ProtocolFSMUpgradeReadyState::OnDataRequest(ProtocolContext& ctx) {
    const std::string& payload = ctx.LastMessagePayload;
    std::string reply;
    if (payload.size() < kDataRequestPayloadSize || !ctx.CurrentBuffer) {
        ctx.Notify(EvInvalidFrame);
        return;
    }
    const uint16_t length = GetBE16(payload.data());
    const uint32_t offset = GetBE32(payload.data() + 2);
    // A block reaching outside the image is not served: nothing is sent.
    if (!BuildDataBlockReply(ctx.CurrentBuffer->Data, offset, length, reply)) {
        ctx.Notify(EvInvalidFrame);
        return;
    }
    // Data and CRC leave in one write: the same bytes on the wire as two writes, one
    // system call less per block. A block that did not get out is not reported as sent.
    if (!ctx.SendReply(reply)) return;
    ctx.Notify(EvBlockSent, static_cast<int>(offset));
}

// --- DebugReady ------------------------------------------------------------------

ProtocolFSMDebugReadyState& ProtocolFSMDebugReadyState::Instance() {
    static ProtocolFSMDebugReadyState state;
    return state;
}

void ProtocolFSMDebugReadyState::OnText(ProtocolContext& ctx) { ctx.Notify(EvConsoleText); }

void ProtocolFSMDebugReadyState::OnHeaderRequest(ProtocolContext& ctx) {
    ctx.ChangeState(ProtocolFSMUnReadyState::Instance());
}

// --- frames to events ------------------------------------------------------------

void RaiseFrameEvent(ProtocolContext& ctx, uint8_t type, std::string payload) {
    ctx.LastMessageType = type;
    ctx.LastMessagePayload = std::move(payload);
    ProtocolFSMState& state = *ctx.State;
    switch (type) {
    case MsgHeaderRequest:
        state.OnHeaderRequest(ctx);
        break;
    case MsgDataRequest:
        state.OnDataRequest(ctx);
        break;
    case MsgText: {
        const std::string& text = ctx.LastMessagePayload;
        if (text.find(kUpgradeFailureText) != std::string::npos)
            state.OnUpgradeFailure(ctx);
        else if (text.find(kUpgradeOkText) != std::string::npos)
            state.OnUpgradeOk(ctx);
        else
            state.OnText(ctx);
        break;
    }
    case MsgProgress:
        state.OnProgress(ctx);
        break;
    default:
        break;
    }
}

}  // namespace VelmarToolSet
