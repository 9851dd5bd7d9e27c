#include "protocol/upgrade_line_info.h"

#include "protocol/console_log.h"
#include "protocol/event_codes.h"
#include "protocol/line_manager.h"
#include "protocol/upgrade_line.h"
#include "upgrade_data/observer.h"

namespace VelmarToolSet {

void UpgradeLineInfo::Notify(int code, int value) {
    // A copy: an observer may detach itself while it is being called.
    const std::vector<Observer*> observers = Observers;
    if (code == EvConsoleText) {
        std::string text = TheLineManager().Line(lineIndex_)->TakeConsoleText();
        AppendConsoleText(ConsoleLog, text);  // bounded: a receiver may print for days
        BroadcastText(lineIndex_, text);
    }
    for (Observer* observer : observers) observer->OnLineEvent(lineIndex_, code, value);
}

void UpgradeLineInfo::BroadcastText(int lineIndex, const std::string& text) {
    const std::vector<Observer*> observers = Observers;
    for (Observer* observer : observers) observer->OnLineText(lineIndex, text);
}

}  // namespace VelmarToolSet
