#include "session/line_status.h"

#include <cstdint>

#include "protocol/status_text.h"
#include "protocol/upgrade_line.h"

namespace VelmarToolSet {

namespace {

// A protocol worker with auto restart waits for its device; a read-back worker has ended.
PortLostOutcome OutcomeOfPortLost(UpgradeLine& line) {
    return line.AutoRestart() && !line.IsIdle() ? PortLostOutcome::AwaitingDevice : PortLostOutcome::Failed;
}

std::string WithFileName(UpgradeLine& line, const char* prefix) {
    const UpgradeBufPtr buffer = line.CurrentBuffer();
    return StatusWithFileName(prefix, buffer ? buffer->FileName : std::string());
}

}  // namespace

LineStatus StatusForEvent(const std::shared_ptr<UpgradeLine>& line, int code, int value) {
    const uint32_t unsignedValue = static_cast<uint32_t>(value);
    switch (code) {
    case EvDisconnected:
        return {"Disconnected", 0u};
    case EvConnected:
        return {"Connected", std::nullopt};
    case EvCannotOpen:
        return {"Cannot Open COM", std::nullopt};
    case EvReady:
        return {"PC is ready, please restart the STB", std::nullopt};
    case EvHeaderSent:
        return {"Connection established", std::nullopt};
    case EvProgramming:
        return {WithFileName(*line, "Programing flash "), ProgrammingProgress(unsignedValue)};
    case EvBlockSent: {
        const UpgradeBufPtr buffer = line->CurrentBuffer();
        return {WithFileName(*line, "Transmitting data "),
                TransmitProgress(unsignedValue, buffer ? buffer->Header.PayloadLength : 0)};
    }
    case EvInvalidFrame:
        return {"InvalidFrame\r\n", std::nullopt};
    case EvUpgradeFailure: {
        // A reply that did not get out says why; a receiver's own report needs no more.
        const std::string reason = line->FailureReason();
        return {reason.empty() ? "Upgrade failed" : "Upgrade failed: " + reason, std::nullopt};
    }
    case EvUserCanceled:
        return {"User canceled", 0u};
    case EvPortLost:
        return {PortLostStatus(*line, OutcomeOfPortLost(*line)), 0u};
    default:
        return {};
    }
}

ImageOutcome FinishImage(UpgradeLine& line) {
    if (!line.IsRunning()) return ImageOutcome::Ignored;
    if (line.NextBuffer()) return ImageOutcome::NextImage;
    line.SetCompletedUpgrades(line.CompletedUpgrades() + 1);
    return ImageOutcome::SessionFinished;
}

PortLostOutcome HandlePortLost(UpgradeLine& line) {
    if (OutcomeOfPortLost(line) == PortLostOutcome::AwaitingDevice) return PortLostOutcome::AwaitingDevice;
    line.Close();
    return PortLostOutcome::Failed;
}

std::string PortLostStatus(UpgradeLine& line, PortLostOutcome outcome) {
    const std::string reason = line.PortLostReason();
    std::string text = reason.empty() ? "Port lost" : "Port lost: " + reason;
    if (outcome == PortLostOutcome::AwaitingDevice) text += "; waiting for the device";
    return text;
}

bool RestartAfterReconnect(UpgradeLine& line, const UpgradeList& list, const NotificationCallback& callback,
                           bool autoRestart) {
    if (list.Count() == 0 || !line.AutoRestart()) return false;
    return line.Start(callback, list, autoRestart);
}

bool RestartAfterLinkLost(UpgradeLine& line, const UpgradeList& list, const NotificationCallback& callback,
                          bool autoRestart) {
    if (list.Count() == 0 || line.IsRunning() || !line.AutoRestart()) return false;
    return line.Start(callback, list, autoRestart);
}

}  // namespace VelmarToolSet
