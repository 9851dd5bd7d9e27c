#pragma once
// Event codes that workers report through a line's notification callback,
// as (line index, code, value). Code 16 is not used.
#include <functional>

namespace VelmarToolSet {

enum EventCode : int {
    EvDisconnected = 1,        // worker ended on stop/close; port closed
    EvConnected = 2,           // port open
    EvCannotOpen = 3,          // port did not open; worker has ended
    EvReady = 4,               // image queued (UpgradeReady) or debug request (DebugReady)
    EvHeaderRequestIdle = 5,   // header asked for while no image is offered
    EvConsoleText = 6,         // console text is waiting in the line
    EvHeaderSent = 7,          // header frame sent
    EvProgramming = 8,         // receiver programming progress, value = percent
    EvBlockSent = 9,           // data block sent, value = offset
    EvInvalidFrame = 10,       // a frame failed its check
    EvUnexpected = 11,         // event not expected in the current state
    EvUpgradeOk = 12,          // "Upgrade OK!", value = buffer Id
    EvUpgradeFailure = 13,     // "Upgrade Failure!"
    EvUserCanceled = 14,       // stop while an image was offered
    EvLinkLost = 15,           // silence for more than 20 reads in UnReady
    EvBaudChanged = 17,        // port reopened at a new rate
    EvReadProgress = 18,       // read-back progress, value = percent
    EvReadFinished = 19,       // read-back ended, value = byte count (0 = cancelled)
    EvPortLost = 20,           // the device went away (unplugged, hung up); port closed.
                               // The reason is the line's PortLostReason().
};

// The notification callback: (line index, event code, value). May be empty; it is
// called on the worker thread and must not block.
using NotificationCallback = std::function<void(int lineIndex, int code, int value)>;

}  // namespace VelmarToolSet
