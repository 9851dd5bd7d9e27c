#pragma once
#include <string>

namespace VelmarToolSet {

// Hears what lines and upgrade lists report. Called on the GUI thread only (or the
// command-line tool's main thread), never while a line lock is held.
class Observer {
public:
    virtual ~Observer() = default;
    // Console text just taken from the line (EvConsoleText) or "" after a clear.
    virtual void OnLineText(int lineIndex, std::string text) = 0;
    virtual void OnLineEvent(int lineIndex, int code, int value) = 0;
    virtual void OnListChanged() = 0;
};

}  // namespace VelmarToolSet
