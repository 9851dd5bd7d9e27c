#pragma once
// The command-line tool's port table: per port a status text, a progress value (0..120,
// shown as percent) and the count of finished upgrades. On a terminal the rows are
// redrawn in place with progress bars; otherwise each status change prints one line.
#include <chrono>
#include <ostream>
#include <string>
#include <vector>

namespace VelmarToolSet {
class UpgradeLineManager;
}

namespace cli {

// "COM<n> (<device>)" for every port of the manager, as the table labels its rows and
// the console lines their port.
std::vector<std::string> PortLabels(VelmarToolSet::UpgradeLineManager& manager);

class ProgressDisplay {
public:
    ProgressDisplay(std::ostream& out, bool live, std::vector<std::string> portLabels);

    void SetStatus(int line, const std::string& text);
    void SetProgress(int line, unsigned value);
    void SetCount(int line, int count);
    // A message of its own below the table ("All Upgrade Task finished").
    void Message(const std::string& text);
    // Lines that scroll by above the table, as a serial monitor prints them (console
    // text); the table is drawn again below them. Each line is one row of text.
    void PrintAbove(const std::vector<std::string>& lines);
    // Draws the last state once more (live mode), so nothing throttled is left out.
    void Flush();

private:
    struct Row {
        std::string label;
        std::string status;
        unsigned progress = 0;
        int count = 0;
    };

    void Redraw(bool force);
    std::string Format(const Row& row) const;
    bool Valid(int line) const { return line >= 0 && line < static_cast<int>(rows_.size()); }

    std::ostream& out_;
    bool live_;
    std::vector<Row> rows_;
    std::vector<std::string> messages_;  // live mode: shown below the rows
    size_t linesDrawn_ = 0;              // live mode: lines of the last drawing
    std::chrono::steady_clock::time_point lastDraw_{};
};

}  // namespace cli
