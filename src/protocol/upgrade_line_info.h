#pragma once
#include <string>
#include <vector>

namespace VelmarToolSet {

class Observer;

// GUI-side record of a line: its observers and its console log (the newest 1 MiB).
class UpgradeLineInfo {
public:
    explicit UpgradeLineInfo(int lineIndex) : lineIndex_(lineIndex) {}

    std::vector<Observer*> Observers;
    std::string ConsoleLog;

    // EvConsoleText first takes the line's console text into the log and broadcasts it; every
    // code then reaches OnLineEvent of each observer in order.
    void Notify(int code, int value);
    void BroadcastText(int lineIndex, const std::string& text);
    int LineIndex() const { return lineIndex_; }

private:
    int lineIndex_;
};

}  // namespace VelmarToolSet
