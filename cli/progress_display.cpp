#include "cli/progress_display.h"

#include <algorithm>

#include "protocol/line_manager.h"
#include "protocol/status_text.h"

namespace cli {

std::vector<std::string> PortLabels(VelmarToolSet::UpgradeLineManager& manager) {
    std::vector<std::string> labels;
    std::string name;
    for (int i = 0; i < manager.Count(); ++i)
        labels.push_back("COM" + std::to_string(i + 1) + " (" + manager.PortName(i, name) + ")");
    return labels;
}

namespace {

constexpr int kBarWidth = 24;
// Live redraws for progress alone come at most this often; status changes always draw.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

// Status texts may end in "\r\n" ("InvalidFrame\r\n"), which would break a table row.
std::string OneLine(std::string text) {
    text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }), text.end());
    return text;
}

}  // namespace

ProgressDisplay::ProgressDisplay(std::ostream& out, bool live, std::vector<std::string> portLabels)
    : out_(out), live_(live) {
    for (auto& label : portLabels) rows_.push_back({std::move(label), "", 0, 0});
    size_t width = 0;
    for (const Row& row : rows_) width = std::max(width, row.label.size());
    for (Row& row : rows_) row.label.resize(width, ' ');
}

void ProgressDisplay::SetStatus(int line, const std::string& text) {
    if (!Valid(line)) return;
    Row& row = rows_[static_cast<size_t>(line)];
    const std::string shown = OneLine(text);
    if (shown == row.status) return;
    row.status = shown;
    if (live_)
        Redraw(true);
    else
        out_ << row.label << "  " << row.status << std::endl;
}

void ProgressDisplay::SetProgress(int line, unsigned value) {
    if (!Valid(line)) return;
    rows_[static_cast<size_t>(line)].progress = value;
    if (live_) Redraw(false);
}

void ProgressDisplay::SetCount(int line, int count) {
    if (!Valid(line)) return;
    Row& row = rows_[static_cast<size_t>(line)];
    row.count = count;
    if (live_)
        Redraw(true);
    else
        out_ << row.label << "  count " << count << std::endl;
}

void ProgressDisplay::Message(const std::string& text) {
    if (live_) {
        messages_.push_back(text);  // drawn below the rows, so redraws do not overwrite it
        Redraw(true);
    } else {
        out_ << text << std::endl;
    }
}

void ProgressDisplay::PrintAbove(const std::vector<std::string>& lines) {
    if (lines.empty()) return;
    if (!live_) {
        for (const std::string& line : lines) out_ << line << "\n";
        out_.flush();
        return;
    }
    // The table is erased (a long line wraps over more than one of its rows) and drawn
    // again below the new lines.
    if (linesDrawn_ > 0) out_ << "\x1b[" << linesDrawn_ << "A";
    out_ << "\r\x1b[J";
    for (const std::string& line : lines) out_ << line << "\n";
    linesDrawn_ = 0;
    Redraw(true);
}

void ProgressDisplay::Flush() {
    if (live_) Redraw(true);
}

void ProgressDisplay::Redraw(bool force) {
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - lastDraw_ < kRedrawInterval) return;
    lastDraw_ = now;
    if (linesDrawn_ > 0) out_ << "\x1b[" << linesDrawn_ << "A";  // back to the table's first row
    for (const Row& row : rows_) out_ << "\r\x1b[2K" << Format(row) << "\n";
    for (const std::string& message : messages_) out_ << "\r\x1b[2K" << message << "\n";
    out_.flush();
    linesDrawn_ = rows_.size() + messages_.size();
}

std::string ProgressDisplay::Format(const Row& row) const {
    const unsigned percent = VelmarToolSet::ProgressPercent(row.progress);
    const int filled = static_cast<int>(percent) * kBarWidth / 100;
    std::string bar = "[" + std::string(static_cast<size_t>(filled), '#') +
                      std::string(static_cast<size_t>(kBarWidth - filled), '-') + "]";
    std::string percentText = row.progress == 0 ? "    " : std::to_string(percent) + "%";
    percentText.insert(0, 4 - std::min<size_t>(4, percentText.size()), ' ');
    return row.label + "  " + bar + " " + percentText + "  count " + std::to_string(row.count) + "  " + row.status;
}

}  // namespace cli
