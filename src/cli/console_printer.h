#pragma once
// --console: prints every port's console text as it arrives, line by line, each line
// prefixed with its port's label ("COM1 (/dev/pts/3): Booting..."), like a serial
// monitor, through the display so that the live table stays intact. A line still open
// is printed once its port has been quiet for a moment, and at the end.
//
// A worker reports text without a line feed only when a read finds its port idle, which
// never happens while the receiver keeps sending frames; so the printer also takes the
// text that waits in a line itself (code 6 through the line's record, as a worker would).
#include <chrono>
#include <string>
#include <vector>

#include "cli/progress_display.h"
#include "upgrade_data/observer.h"

namespace VelmarToolSet {
class UpgradeLineManager;
}

namespace cli {

class ConsolePrinter : public VelmarToolSet::Observer {
public:
    using Clock = std::chrono::steady_clock;

    // Observes every line of the manager until destroyed.
    ConsolePrinter(ProgressDisplay& display, VelmarToolSet::UpgradeLineManager& manager);
    ~ConsolePrinter() override;

    ConsolePrinter(const ConsolePrinter&) = delete;
    ConsolePrinter& operator=(const ConsolePrinter&) = delete;

    // Called often (every turn of the command's event loop): takes the text that waits in
    // the lines, and prints the open line of every port that got no text since
    // `now - kQuietTime`.
    void Poll(Clock::time_point now = Clock::now());
    // At the end, once the lines' workers have ended: takes the console text that the
    // lines still hold (a worker reports its last text only when its port goes quiet) and
    // prints it with every open line.
    void Finish();

    void OnLineText(int lineIndex, std::string text) override;
    void OnLineEvent(int, int, int) override {}
    void OnListChanged() override {}

    static constexpr std::chrono::milliseconds kQuietTime{500};
    // A longer line is printed in pieces of this size, so a port that never sends a line
    // feed cannot make the printer hold more.
    static constexpr size_t kMaxLineLength = 4096;

private:
    struct Port {
        int line;
        std::string open;  // text of the line not yet ended
        Clock::time_point lastText{};
    };

    void EndLine(Port& port, std::vector<ConsoleLine>& lines);
    // Code 6 for every line that holds console text: it reaches the log and OnLineText.
    void TakeWaitingText();

    ProgressDisplay& display_;
    VelmarToolSet::UpgradeLineManager& manager_;
    std::vector<Port> ports_;
};

}  // namespace cli
