#include "cli/console_printer.h"

#include <algorithm>
#include <cstdio>

#include "protocol/event_codes.h"
#include "protocol/line_manager.h"
#include "protocol/upgrade_line.h"

namespace cli {

namespace {

// Control bytes would move the cursor over the table or change the terminal: shown as \xNN.
void AppendShown(std::string& line, char c) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t') || byte == 0x7F) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
        line += escaped;
    } else {
        line += c;
    }
}

}  // namespace

ConsolePrinter::ConsolePrinter(ProgressDisplay& display, VelmarToolSet::UpgradeLineManager& manager)
    : display_(display), manager_(manager) {
    for (int i = 0; i < manager_.Count(); ++i) ports_.push_back({i, {}, {}});
    for (int i = 0; i < manager_.Count(); ++i) manager_.LineInfo(i)->Observers.push_back(this);
}

ConsolePrinter::~ConsolePrinter() {
    for (int i = 0; i < manager_.Count(); ++i) {
        auto& observers = manager_.LineInfo(i)->Observers;
        observers.erase(std::remove(observers.begin(), observers.end(), this), observers.end());
    }
}

void ConsolePrinter::OnLineText(int lineIndex, std::string text) {
    if (lineIndex < 0 || lineIndex >= static_cast<int>(ports_.size()) || text.empty()) return;
    Port& port = ports_[static_cast<size_t>(lineIndex)];
    port.lastText = Clock::now();
    std::vector<ConsoleLine> lines;
    for (char c : text) {
        if (c == '\n') {
            EndLine(port, lines);
        } else if (c != '\r') {  // CR LF line ends; a lone CR would overwrite the prefix
            AppendShown(port.open, c);
            if (port.open.size() >= kMaxLineLength) EndLine(port, lines);
        }
    }
    display_.PrintConsole(lines);
}

void ConsolePrinter::Poll(Clock::time_point now) {
    TakeWaitingText();
    std::vector<ConsoleLine> lines;
    for (Port& port : ports_)
        if (!port.open.empty() && now - port.lastText >= kQuietTime) EndLine(port, lines);
    display_.PrintConsole(lines);
}

void ConsolePrinter::Finish() {
    TakeWaitingText();
    std::vector<ConsoleLine> lines;
    for (Port& port : ports_)
        if (!port.open.empty()) EndLine(port, lines);
    display_.PrintConsole(lines);
}

void ConsolePrinter::TakeWaitingText() {
    for (int i = 0; i < manager_.Count(); ++i)
        if (!manager_.Line(i)->IsConsoleTextEmpty()) manager_.LineInfo(i)->Notify(VelmarToolSet::EvConsoleText, 0);
}

void ConsolePrinter::EndLine(Port& port, std::vector<ConsoleLine>& lines) {
    lines.push_back({port.line, port.open});
    port.open.clear();
}

}  // namespace cli
