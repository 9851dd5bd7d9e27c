#pragma once
// The command-line tool's port table: per port a status text, a progress value (0..120,
// shown as percent), the speed and time left, and the count of finished upgrades. How it
// shows them depends on the OutputStyle:
//   Live  (a terminal): the rows redrawn in place with progress bars and speeds, fitted
//         to the terminal (cli/live_table.h); messages and console text scroll by above;
//   Lines (a pipe or a file): a line per change of a port's status text, a line each
//         time a port's progress reaches the next 10 %, a line per count; no speeds
//         (they change all the time);
//   Quiet (--quiet): nothing but errors, on the error stream (the command prints its summary);
//   Json  (--json): the same changes as Lines, each as a JSON object (cli/json_events.h).
#include <chrono>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace VelmarToolSet {
class UpgradeLineManager;
}

namespace cli {

class JsonEvents;

enum class OutputStyle { Live, Lines, Quiet, Json };

// The device of every port of the manager.
std::vector<std::string> PortDevices(VelmarToolSet::UpgradeLineManager& manager);
// "COM<n> (<device>)" for every port of the manager, as the table labels its rows and
// the console lines their port.
std::vector<std::string> PortLabels(VelmarToolSet::UpgradeLineManager& manager);

// One line of a port's console text (--console).
struct ConsoleLine {
    int line;
    std::string text;
};

class ProgressDisplay {
public:
    // `devices` go by line index; `err` takes the errors in Quiet style.
    ProgressDisplay(std::ostream& out, std::ostream& err, OutputStyle style, std::vector<std::string> devices);
    ~ProgressDisplay();

    void SetStatus(int line, const std::string& text);
    // An upgrade's progress value (0..120); Lines and Json style take it with the status
    // that follows, which says what it measures.
    void SetProgress(int line, unsigned value);
    // A read-back's progress, 0..100 %.
    void SetReadProgress(int line, unsigned percent);
    void SetCount(int line, int count);
    // "11.2 KB/s  0:42"; empty clears it.
    void SetSpeed(int line, const std::string& text);
    // A message of its own ("All Upgrade Task finished"); live, it scrolls by above the table.
    void Message(const std::string& text);
    // A port that failed: `text` says why. `shownInRow`: its status row says it already
    // (no line of its own then, but in Quiet and Json style).
    void PortFailed(int line, const std::string& text, bool shownInRow);
    // A port that works slower than it could: `text` says why and what it costs; in Quiet
    // style on the error stream.
    void PortWarning(int line, const std::string& text);
    // A read's data saved to `path`, or `error` why not.
    void Saved(int line, const std::string& path, size_t fileSize, const std::string& error);
    // The end of a read: the summary object in Json style; in Quiet style an error for
    // each port whose data was not saved and that said nothing yet.
    void ReadSummary(int exitCode);
    // Console text lines, each printed with its port's label ("COM1 (/dev/pts/3): ..."),
    // scrolling by above the table, as a serial monitor prints them; the table is drawn
    // again below them.
    void PrintConsole(const std::vector<ConsoleLine>& lines);
    // Draws the last state once more (live mode), so nothing throttled is left out.
    void Flush();

    OutputStyle Style() const { return style_; }
    // The JSON writer in Json style (for the summary), else null.
    JsonEvents* Json() { return json_.get(); }

private:
    struct Row {
        std::string label;   // padded to the widest
        std::string name;    // "COM1 (/dev/pts/3)" unpadded
        std::string device;  // "/dev/pts/3"
        std::string status;
        unsigned progress = 0;
        std::string speed;
        int count = 0;
        uint64_t changed = 0;  // live: when the status or the count changed last
        // Lines and Json: the last 10 % step and the status texts printed in this transfer.
        unsigned tenthsShown = 0;
        unsigned percent = 0;
        bool saved = false;       // a read's data saved
        bool errorShown = false;  // Quiet: an error of the port printed  // of the data sent or read, as the progress lines count it
        bool progressPending = false;
        bool outsideTransfer = true;  // the last status was none of a transfer's
        std::vector<std::string> printed;
    };

    void Line(const Row& row, const std::string& text);
    // Lines and Json: a line when `percent` reaches the next 10 % step.
    void ShowStep(int line, unsigned percent);
    void Redraw(bool force);
    // Live: the lines scroll by above the table, which is drawn again below them.
    void PrintAbove(const std::vector<std::string>& texts);
    bool Valid(int line) const { return line >= 0 && line < static_cast<int>(rows_.size()); }
    bool Printing() const { return style_ == OutputStyle::Lines; }

    std::ostream& out_;
    std::ostream& err_;
    OutputStyle style_;
    std::unique_ptr<JsonEvents> json_;
    std::vector<Row> rows_;
    uint64_t changes_ = 0;   // live mode: status and count changes so far
    size_t linesDrawn_ = 0;  // live mode: lines of the last drawing
    std::chrono::steady_clock::time_point lastDraw_{};
};

}  // namespace cli
