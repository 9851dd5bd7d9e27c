#include "cli/live_table.h"

#include <algorithm>
#include <iterator>
#include <numeric>
#include <utility>

#include "protocol/status_text.h"
#include "platform/utf8_text.h"

namespace cli {
namespace {

constexpr size_t kLongBar = 24;
constexpr size_t kShortBar = 10;
// Room for "1023.9 KB/s  1:00:00".
constexpr size_t kSpeedWidth = 20;
// "Transmitting data..." stays readable.
constexpr size_t kMinStatusWidth = 20;
constexpr const char* kGap = "  ";

struct Columns {
    bool device;
    size_t bar;  // 0: none
    bool speed;
    bool count;
};

// From the widest to the narrowest; the first that leaves the status its room is taken.
constexpr Columns kLayouts[] = {
    {true, kLongBar, true, true},    {true, kShortBar, true, true}, {true, 0, true, true},
    {true, 0, false, true},          {false, 0, false, true},       {false, 0, false, false},
};

size_t Width(const std::string& text) { return platform::Utf8CharacterCount(text); }

// At most `width` columns of `text`; a cut text ends in "..." where there is room.
std::string Cut(const std::string& text, size_t width) {
    if (Width(text) <= width) return text;
    const size_t kept = width >= 4 ? width - 3 : width;
    size_t characters = 0;
    size_t end = 0;
    while (end < text.size()) {
        if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80 && characters++ == kept) break;
        ++end;
    }
    return text.substr(0, end) + (width >= 4 ? "..." : "");
}

std::string Padded(std::string text, size_t width) {
    const size_t shown = Width(text);
    if (shown < width) text.append(width - shown, ' ');
    return text;
}

// A text the terminal shows as it is: UTF-8, control characters (escape sequences of a
// receiver's text) as spaces.
std::string Printable(const std::string& text) {
    std::string printable = platform::ValidUtf8(text);
    for (char& c : printable)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return printable;
}

std::string Label(const TableRow& row, bool device) {
    return device ? row.port + " (" + Printable(row.device) + ")" : row.port;
}

std::string CountText(int count) { return "count " + std::to_string(count); }

std::string Bar(unsigned percent, size_t width) {
    const size_t filled = percent * width / 100;
    return "[" + std::string(filled, '#') + std::string(width - filled, '-') + "]";
}

std::string PercentText(const TableRow& row) {
    const std::string text = row.progress == 0 ? "" : std::to_string(VelmarToolSet::ProgressPercent(row.progress)) + "%";
    return std::string(4 - std::min<size_t>(4, text.size()), ' ') + text;
}

struct Widths {
    size_t label = 0;
    size_t count = 0;
};

Widths WidthsOf(const std::vector<TableRow>& rows, bool device) {
    Widths widths;
    for (const TableRow& row : rows) {
        widths.label = std::max(widths.label, Width(Label(row, device)));
        widths.count = std::max(widths.count, CountText(row.count).size());
    }
    return widths;
}

// Columns of a row without its status.
size_t FixedWidth(const Columns& columns, const Widths& widths) {
    size_t width = widths.label + 2 + 4 + 2;  // label, percent
    if (columns.bar > 0) width += columns.bar + 3;
    if (columns.speed) width += kSpeedWidth + 2;
    if (columns.count) width += widths.count + 2;
    return width;
}

std::string RowLine(const TableRow& row, const Columns& columns, const Widths& widths, size_t usable) {
    std::string line = Padded(Label(row, columns.device), widths.label) + kGap;
    if (columns.bar > 0) line += Bar(VelmarToolSet::ProgressPercent(row.progress), columns.bar) + " ";
    line += PercentText(row) + kGap;
    if (columns.speed) line += Padded(Printable(row.speed), kSpeedWidth) + kGap;
    if (columns.count) line += Padded(CountText(row.count), widths.count) + kGap;
    const size_t fixed = Width(line);
    line += Cut(Printable(row.status), usable > fixed ? usable - fixed : 0);
    line.erase(line.find_last_not_of(' ') + 1);
    return Cut(line, usable);
}

// "300 ports, 22 changed last below; count 57; 120 Transmitting data (app.pck), 80 Upgrade
// finished, ..." with the statuses that most ports show first.
std::string SummaryLine(const std::vector<TableRow>& rows, size_t shown) {
    std::vector<std::pair<std::string, size_t>> statuses;
    for (const TableRow& row : rows) {
        std::string status = Printable(row.status);
        status.erase(status.find_last_not_of(' ') + 1);
        if (status.empty()) status = "no status";
        auto same = std::find_if(statuses.begin(), statuses.end(), [&status](const auto& s) { return s.first == status; });
        if (same == statuses.end())
            statuses.emplace_back(status, 1);
        else
            ++same->second;
    }
    std::stable_sort(statuses.begin(), statuses.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    const long long count =
        std::accumulate(rows.begin(), rows.end(), 0LL, [](long long sum, const TableRow& row) { return sum + row.count; });
    std::string line = std::to_string(rows.size()) + " ports, " + std::to_string(shown) + " changed last below; count " +
                       std::to_string(count) + ";";
    for (size_t i = 0; i < statuses.size(); ++i)
        line += (i == 0 ? " " : ", ") + std::to_string(statuses[i].second) + " " + statuses[i].first;
    return line;
}

// The indexes of the `shown` rows that changed last, in port order.
std::vector<size_t> ChangedLast(const std::vector<TableRow>& rows, size_t shown) {
    std::vector<size_t> order(rows.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&rows](size_t a, size_t b) { return rows[a].changed > rows[b].changed; });
    order.resize(std::min(shown, order.size()));
    std::sort(order.begin(), order.end());
    return order;
}

}  // namespace

std::vector<std::string> LayOutTable(const std::vector<TableRow>& rows, TerminalSize size) {
    const size_t usable = size.columns > 1 ? size.columns - 1 : 1;
    const size_t maxLines = size.lines > 1 ? size.lines - 1 : 1;

    std::vector<size_t> shown(rows.size());
    std::iota(shown.begin(), shown.end(), size_t{0});
    std::vector<std::string> lines;
    if (rows.size() > maxLines) {
        shown = ChangedLast(rows, maxLines - 1);
        lines.push_back(Cut(SummaryLine(rows, shown.size()), usable));
    }

    const Columns* columns = &kLayouts[std::size(kLayouts) - 1];
    for (const Columns& candidate : kLayouts) {
        if (FixedWidth(candidate, WidthsOf(rows, candidate.device)) + kMinStatusWidth <= usable) {
            columns = &candidate;
            break;
        }
    }
    const Widths widths = WidthsOf(rows, columns->device);
    for (size_t index : shown) lines.push_back(RowLine(rows[index], *columns, widths, usable));
    return lines;
}

std::string RedrawText(size_t linesBefore, const std::vector<std::string>& lines) {
    std::string text;
    if (linesBefore > 0) text += "\x1b[" + std::to_string(linesBefore) + "A";
    for (const std::string& line : lines) text += "\r\x1b[2K" + line + "\n";
    if (lines.size() < linesBefore) text += "\r\x1b[J";
    return text;
}

}  // namespace cli
