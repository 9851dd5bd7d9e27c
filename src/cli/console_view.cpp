#include "cli/console_view.h"

#include <algorithm>

#include "protocol/event_codes.h"
#include "protocol/line_manager.h"
#include "protocol/upgrade_line.h"

using namespace VelmarToolSet;

namespace cli {

std::string OutputPathFor(const std::string& output, int line, int lineCount) {
    if (lineCount <= 1) return output;
    const std::string number = "-" + std::to_string(line + 1);
    const size_t slash = output.rfind('/');
    const size_t dot = output.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1)
        return output + number;
    return output.substr(0, dot) + number + output.substr(dot);
}

ConsoleView::ConsoleView(ProgressDisplay& display, std::vector<std::string> portLabels, std::string output)
    : display_(display), labels_(std::move(portLabels)), output_(std::move(output)) {}

bool ConsoleView::AskSavePath(int line, ReadKind, std::string& path) {
    path = OutputPathFor(output_, line, static_cast<int>(labels_.size()));
    return true;
}

void ConsoleView::ReadBackSaved(int line, const std::string& path, size_t fileSize, const std::string& error) {
    display_.Saved(line, path, fileSize, error);
}

void ConsoleView::PortFailed(int line, int code, const std::string& status) {
    // A port that does not open says why in its row; a lost one is worth a line of its own.
    display_.PortFailed(line, status, code != EvPortLost);
}

LineEventForwarder::LineEventForwarder(std::function<void(int, int, int)> onEvent) : onEvent_(std::move(onEvent)) {
    UpgradeLineManager& manager = TheLineManager();
    for (int i = 0; i < manager.Count(); ++i) manager.LineInfo(i)->Observers.push_back(this);
}

LineEventForwarder::~LineEventForwarder() {
    UpgradeLineManager& manager = TheLineManager();
    for (int i = 0; i < manager.Count(); ++i) {
        auto& observers = manager.LineInfo(i)->Observers;
        const auto found = std::find(observers.begin(), observers.end(), this);
        if (found != observers.end()) observers.erase(found);
    }
}

}  // namespace cli
