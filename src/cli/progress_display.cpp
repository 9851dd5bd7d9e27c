#include "cli/progress_display.h"

#include <algorithm>
#include <utility>

#include "cli/json_events.h"
#include "cli/live_table.h"
#include "protocol/line_manager.h"
#include "session/line_label.h"

namespace cli {

std::vector<std::string> PortDevices(VelmarToolSet::UpgradeLineManager& manager) {
    std::vector<std::string> devices;
    std::string name;
    for (int i = 0; i < manager.Count(); ++i) devices.push_back(manager.PortName(i, name));
    return devices;
}

std::vector<std::string> PortLabels(VelmarToolSet::UpgradeLineManager& manager) {
    std::vector<std::string> labels;
    const std::vector<std::string> devices = PortDevices(manager);
    for (size_t i = 0; i < devices.size(); ++i)
        labels.push_back(VelmarToolSet::LineLabelWithDevice(static_cast<int>(i), devices[i]));
    return labels;
}

namespace {

// Live redraws for progress alone come at most this often; status changes always draw.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
// The statuses of a transfer under way.
constexpr const char* kTransmitting = "Transmitting data";
constexpr const char* kProgramming = "Programing flash";

// The progress value of a block at offset 0.
constexpr unsigned kFirstBlock = 10;

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

ProgressDisplay::ProgressDisplay(std::ostream& out, std::ostream& err, OutputStyle style,
                                 std::vector<std::string> devices)
    : out_(out), err_(err), style_(style) {
    for (size_t i = 0; i < devices.size(); ++i) {
        Row row;
        row.name = VelmarToolSet::LineLabelWithDevice(static_cast<int>(i), devices[i]);
        row.device = devices[i];
        row.label = row.name;
        rows_.push_back(std::move(row));
    }
    size_t width = 0;
    for (const Row& row : rows_) width = std::max(width, row.label.size());
    for (Row& row : rows_) row.label.resize(width, ' ');
    if (style_ == OutputStyle::Json) json_ = std::make_unique<JsonEvents>(out_, std::move(devices));
}

ProgressDisplay::~ProgressDisplay() = default;

void ProgressDisplay::Line(const Row& row, const std::string& text) { out_ << row.label << "  " << text << std::endl; }

void ProgressDisplay::SetStatus(int line, const std::string& text) {
    if (!Valid(line)) return;
    Row& row = rows_[static_cast<size_t>(line)];
    const std::string shown = WithoutLineEnds(text);
    if (style_ == OutputStyle::Live) {
        if (shown == row.status) return;
        row.status = shown;
        row.changed = ++changes_;
        return Redraw(true);
    }
    // The boot loader reports its programming progress between its block requests, so a
    // transfer flips between these two texts (and their progress scales) block by block:
    // within a transfer each is printed once, and the progress lines follow the data sent.
    const bool sending = StartsWith(shown, kTransmitting);
    const bool programming = StartsWith(shown, kProgramming);
    if (!sending && !programming) {
        if (shown != row.status) row.outsideTransfer = true;
    } else if (row.outsideTransfer) {
        row.outsideTransfer = false;
        row.printed.clear();
        // A transfer starts over at its first block; one that an invalid frame interrupted
        // goes on, and so do its progress lines.
        if (!(sending && row.progressPending && row.progress > kFirstBlock)) {
            row.tenthsShown = 0;
            row.percent = 0;
        }
    }
    if (shown != row.status && std::find(row.printed.begin(), row.printed.end(), shown) == row.printed.end()) {
        if (sending || programming) row.printed.push_back(shown);
        if (Printing()) Line(row, shown);
        if (json_) json_->PortEvent(line, "status", shown, row.percent);
    }
    row.status = shown;
    if (!row.progressPending) return;
    row.progressPending = false;
    // Sending maps the offset to 10..109; flash programming to 100..120 (120: all done).
    if (sending) ShowStep(line, std::min(row.progress, 109u) - std::min(row.progress, 10u));
    if (programming && row.progress >= 120) ShowStep(line, 100);
    if (row.progress == 0) row.percent = 0;  // disconnected or cancelled
}

void ProgressDisplay::SetProgress(int line, unsigned value) {
    if (!Valid(line)) return;
    Row& row = rows_[static_cast<size_t>(line)];
    row.progress = value;
    if (style_ == OutputStyle::Live) return Redraw(false);
    row.progressPending = true;  // what it measures shows in the status that follows
}

void ProgressDisplay::SetReadProgress(int line, unsigned percent) {
    if (!Valid(line)) return;
    rows_[static_cast<size_t>(line)].progress = std::min(percent, 100u) * 120 / 100;
    rows_[static_cast<size_t>(line)].percent = std::min(percent, 100u);
    if (style_ == OutputStyle::Live) return Redraw(false);
    ShowStep(line, percent);
}

void ProgressDisplay::ShowStep(int line, unsigned percent) {
    Row& row = rows_[static_cast<size_t>(line)];
    row.percent = std::min(percent, 100u);
    const unsigned tenths = row.percent / 10;
    if (tenths <= row.tenthsShown) return;
    row.tenthsShown = tenths;
    const unsigned step = tenths * 10;
    if (Printing()) Line(row, std::to_string(step) + "%");
    if (json_) json_->PortEvent(line, "progress", row.status, step);
}

void ProgressDisplay::SetSpeed(int line, const std::string& text) {
    if (!Valid(line)) return;
    rows_[static_cast<size_t>(line)].speed = text;
    if (style_ == OutputStyle::Live) Redraw(false);
}

void ProgressDisplay::SetCount(int line, int count) {
    if (!Valid(line)) return;
    Row& row = rows_[static_cast<size_t>(line)];
    if (count == row.count) return;
    row.count = count;
    if (style_ == OutputStyle::Live) {
        row.changed = ++changes_;
        return Redraw(true);
    }
    if (Printing()) Line(row, "count " + std::to_string(count));
    if (json_) json_->CountEvent(line, row.status, row.percent, count);
}

void ProgressDisplay::Message(const std::string& text) {
    switch (style_) {
    case OutputStyle::Live:
        PrintAbove({text});
        break;
    case OutputStyle::Lines:
        out_ << text << std::endl;
        break;
    case OutputStyle::Quiet:
        break;
    case OutputStyle::Json:
        json_->RunEvent("message", text);
        break;
    }
}

void ProgressDisplay::PortFailed(int line, const std::string& text, bool shownInRow) {
    if (!Valid(line)) return;
    const Row& row = rows_[static_cast<size_t>(line)];
    switch (style_) {
    case OutputStyle::Live:
    case OutputStyle::Lines:
        if (!shownInRow) Message(VelmarToolSet::LineLabel(line) + ": " + WithoutLineEnds(text));
        break;
    case OutputStyle::Quiet:
        err_ << row.name << ": " << WithoutLineEnds(text) << std::endl;
        rows_[static_cast<size_t>(line)].errorShown = true;
        break;
    case OutputStyle::Json:
        json_->PortEvent(line, "failed", text, row.percent);
        break;
    }
}

void ProgressDisplay::PortWarning(int line, const std::string& text) {
    if (!Valid(line)) return;
    const Row& row = rows_[static_cast<size_t>(line)];
    switch (style_) {
    case OutputStyle::Live:
    case OutputStyle::Lines:
        Message(VelmarToolSet::LineLabel(line) + ": warning: " + WithoutLineEnds(text));
        break;
    case OutputStyle::Quiet:
        err_ << row.name << ": warning: " << WithoutLineEnds(text) << std::endl;
        break;
    case OutputStyle::Json:
        json_->PortEvent(line, "warning", text, row.percent);
        break;
    }
}

void ProgressDisplay::Saved(int line, const std::string& path, size_t fileSize, const std::string& error) {
    if (!Valid(line)) return;
    Row& row = rows_[static_cast<size_t>(line)];
    (error.empty() ? row.saved : row.errorShown) = true;
    const std::string text =
        error.empty() ? std::to_string(fileSize) + " bytes saved to " + path : WithoutLineEnds(error);
    switch (style_) {
    case OutputStyle::Live:
    case OutputStyle::Lines:
        Message(row.name + ": " + text);
        break;
    case OutputStyle::Quiet:
        // What a read saved is its result, so it stays.
        (error.empty() ? out_ : err_) << row.name << ": " << text << std::endl;
        break;
    case OutputStyle::Json:
        json_->SavedEvent(line, row.status, row.percent, path, fileSize, error);
        break;
    }
}

void ProgressDisplay::ReadSummary(int exitCode) {
    if (json_) return json_->ReadSummary(exitCode);
    if (style_ != OutputStyle::Quiet) return;  // the rows said it
    for (const Row& row : rows_)
        if (!row.saved && !row.errorShown) err_ << row.name << ": not saved: " << row.status << std::endl;
}

void ProgressDisplay::PrintConsole(const std::vector<ConsoleLine>& lines) {
    if (lines.empty()) return;
    if (json_) {
        for (const ConsoleLine& line : lines)
            if (Valid(line.line))
                json_->ConsoleEvent(line.line, rows_[static_cast<size_t>(line.line)].status,
                                    rows_[static_cast<size_t>(line.line)].percent, line.text);
        return;
    }
    std::vector<std::string> texts;
    for (const ConsoleLine& line : lines)
        texts.push_back((Valid(line.line) ? rows_[static_cast<size_t>(line.line)].name : "COM?") + ": " + line.text);
    if (style_ != OutputStyle::Live) {
        for (const std::string& text : texts) out_ << text << "\n";
        out_.flush();
        return;
    }
    PrintAbove(texts);
}

void ProgressDisplay::Flush() {
    if (style_ == OutputStyle::Live) Redraw(true);
}

void ProgressDisplay::Redraw(bool force) {
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - lastDraw_ < kRedrawInterval) return;
    lastDraw_ = now;
    std::vector<TableRow> table;
    table.reserve(rows_.size());
    for (size_t i = 0; i < rows_.size(); ++i) {
        const Row& row = rows_[i];
        table.push_back({VelmarToolSet::LineLabel(static_cast<int>(i)), row.device, row.status, row.progress, row.speed,
                         row.count, row.changed});
    }
    // Asked on every drawing: the window may have been resized since.
    const std::vector<std::string> lines = LayOutTable(table, QueryTerminalSize());
    out_ << RedrawText(linesDrawn_, lines) << std::flush;
    linesDrawn_ = lines.size();
}

void ProgressDisplay::PrintAbove(const std::vector<std::string>& texts) {
    // The table is erased (a long text wraps over more than one of its rows) and drawn
    // again below the new lines.
    out_ << RedrawText(linesDrawn_, {});
    for (const std::string& text : texts) out_ << text << "\n";
    linesDrawn_ = 0;
    Redraw(true);
}

}  // namespace cli
