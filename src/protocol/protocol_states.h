#pragma once
// The three protocol states of an upgrade line's worker and the context they act on.
//
//   UnReady       no image is offered
//   UpgradeReady  an image is offered; the receiver's boot loader may ask for it
//   DebugReady    the receiver is expected in debug mode
//
// A state object has no data: there is one object of each state class, shared by every
// line's worker. Each event operation takes the worker's context; the base class answers
// every event with 11 (not expected here) and the states override what they handle.
#include <cstdint>
#include <memory>
#include <string>

#include "protocol/event_codes.h"
#include "upgrade_data/upgrade_buf.h"

namespace VelmarToolSet {

class Comm;
class ProtocolFSMState;
class UpgradeLine;

// What one worker thread knows while it runs; used by that thread only.
struct ProtocolContext {
    NotificationCallback Callback;  // may be empty: then nothing is reported
    int LastMessageType = 0;        // type and payload of the last valid frame
    std::string LastMessagePayload;
    std::shared_ptr<Comm> Port;
    UpgradeBufPtr CurrentBuffer;    // the image offered; empty in UnReady
    // The current buffer's header went out on this line (EvHeaderSent). Only then can an
    // "Upgrade OK!" be about this buffer; before, it is a late or repeated result of an
    // earlier image. Cleared whenever a buffer is offered or dropped.
    bool HeaderSent = false;
    int LineIndex = 0;
    ProtocolFSMState* State;        // UnReady at the start
    // The worker's line; empty when a test drives the states without one.
    UpgradeLine* Line = nullptr;

    ProtocolContext();

    // Makes `buffer` the one offered (its header not yet sent).
    void OfferBuffer(UpgradeBufPtr buffer);
    void DropBuffer();

    // Calls the callback, if set, with (line index, code, value).
    void Notify(int code, int value = 0) const;
    // Moves to `next` and restarts the port's silence count there.
    void ChangeState(ProtocolFSMState& next);
    // The line is being stopped or closed.
    bool StopRequested() const;
    // Sends `bytes` in one Write. A reply that does not get out fails the upgrade (event
    // 13, the port's reason kept in the line, back to UnReady), unless the line is being
    // stopped or the port was lost: the worker's next steps report those. False when the
    // port took fewer bytes.
    bool SendReply(const std::string& bytes);
};

class ProtocolFSMState {
public:
    virtual ~ProtocolFSMState() = default;

    virtual const char* Name() const = 0;
    virtual void OnStop(ProtocolContext& ctx);            // line command 3
    virtual void OnDebugRequest(ProtocolContext& ctx);    // line command 2
    virtual void OnLinkLost(ProtocolContext& ctx);        // port silent for > 20 reads
    virtual void OnText(ProtocolContext& ctx);            // text frame without a result
    virtual void OnUpgradeOk(ProtocolContext& ctx);       // "Upgrade OK!" only
    virtual void OnProgress(ProtocolContext& ctx);        // type 4 frame
    virtual void OnHeaderRequest(ProtocolContext& ctx);   // type 1 frame
    virtual void OnUpgradeFailure(ProtocolContext& ctx);  // "Upgrade Failure!", OK or not
    virtual void OnDataRequest(ProtocolContext& ctx);     // type 2 frame
    virtual void OnBufferQueued(ProtocolContext& ctx);    // line command 1

protected:
    ProtocolFSMState() = default;
};

class ProtocolFSMUnReadyState : public ProtocolFSMState {
public:
    static ProtocolFSMUnReadyState& Instance();
    const char* Name() const override { return "UnReady"; }
    void OnDebugRequest(ProtocolContext& ctx) override;
    void OnLinkLost(ProtocolContext& ctx) override;
    void OnText(ProtocolContext& ctx) override;
    void OnHeaderRequest(ProtocolContext& ctx) override;
    void OnBufferQueued(ProtocolContext& ctx) override;
};

class ProtocolFSMUpgradeReadyState : public ProtocolFSMState {
public:
    static ProtocolFSMUpgradeReadyState& Instance();
    const char* Name() const override { return "UpgradeReady"; }
    void OnStop(ProtocolContext& ctx) override;
    void OnLinkLost(ProtocolContext& ctx) override;
    void OnText(ProtocolContext& ctx) override;
    void OnUpgradeOk(ProtocolContext& ctx) override;
    void OnProgress(ProtocolContext& ctx) override;
    void OnHeaderRequest(ProtocolContext& ctx) override;
    void OnUpgradeFailure(ProtocolContext& ctx) override;
    void OnDataRequest(ProtocolContext& ctx) override;
};

class ProtocolFSMDebugReadyState : public ProtocolFSMState {
public:
    static ProtocolFSMDebugReadyState& Instance();
    const char* Name() const override { return "DebugReady"; }
    void OnText(ProtocolContext& ctx) override;
    void OnHeaderRequest(ProtocolContext& ctx) override;
};

// Stores a valid frame as the last message and raises the event for its type:
// 1 header request, 2 data request, 3 text, 4 progress. A text holding "Upgrade
// Failure!" is a failure even when it also holds "Upgrade OK!": a unit that reports a
// failure is never counted as programmed. Other types are dropped without an event.
void RaiseFrameEvent(ProtocolContext& ctx, uint8_t type, std::string payload);

}  // namespace VelmarToolSet
