#pragma once
// What a front end does with a line's events during an upgrade session: the status text
// and progress value that each code shows, and the two session steps (next image on
// EvUpgradeOk, auto restart on EvLinkLost). The main window and the command-line tool both
// work through these, so they show the same texts and run sessions the same way.
#include <memory>
#include <optional>
#include <string>

#include "protocol/event_codes.h"
#include "upgrade_data/upgrade_list.h"

namespace VelmarToolSet {

class UpgradeLine;

struct LineStatus {
    std::optional<std::string> text;      // the new status text, if the code sets one
    std::optional<unsigned> progress;     // the new progress value 0..120 (0 = empty cell)
};

// Status and progress for EvDisconnected, EvConnected, EvCannotOpen, EvReady, EvHeaderSent,
// EvProgramming, EvBlockSent, EvInvalidFrame, EvUpgradeFailure, EvUserCanceled and EvPortLost
// ("Transmitting data " and "Programing flash " carry the short name of the line's current
// image; "Port lost" the reason). EvUpgradeOk and EvLinkLost are session steps below; the
// others show nothing.
LineStatus StatusForEvent(const std::shared_ptr<UpgradeLine>& line, int code, int value);

enum class ImageOutcome {
    Ignored,          // the line runs no session
    NextImage,        // the next image of its list is queued
    SessionFinished,  // the whole list went through: "Upgrade finished", count + 1
};

// EvUpgradeOk: steps the line to its next image, or ends its session and counts it.
ImageOutcome FinishImage(UpgradeLine& line);

// EvLinkLost: starts the session again when `list` is not empty, the line is not running
// and its auto restart is set. `autoRestart` is the flag for the new session. True when
// it started one.
bool RestartAfterLinkLost(UpgradeLine& line, const UpgradeList& list, const NotificationCallback& callback,
                          bool autoRestart);

enum class PortLostOutcome {
    Failed,          // the line was closed: its port has failed
    AwaitingDevice,  // auto restart: the worker waits for the device to come back
};

// EvPortLost: without auto restart the line is closed and its port has failed; with it the
// line's worker keeps waiting for the same device.
PortLostOutcome HandlePortLost(UpgradeLine& line);

// The status text that goes with HandlePortLost's outcome.
std::string PortLostStatus(UpgradeLine& line, PortLostOutcome outcome);

// EvConnected with the value kReconnected: the device is back; starts the session again from
// its first image when `list` is not empty and the line's auto restart is set. True when
// it started one.
bool RestartAfterReconnect(UpgradeLine& line, const UpgradeList& list, const NotificationCallback& callback,
                           bool autoRestart);

}  // namespace VelmarToolSet
