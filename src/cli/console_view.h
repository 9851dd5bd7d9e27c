#pragma once
// The command-line tool's side of a session: rows on the ProgressDisplay, messages
// printed, read-back data saved to the --output path of each port, and an observer that
// hands every line event to the session.
#include <functional>
#include <string>
#include <vector>

#include "cli/progress_display.h"
#include "upgrade_data/observer.h"
#include "session/session_view.h"

namespace cli {

// out.bin -> out-2.bin for line 1 when several ports read; the name alone otherwise.
std::string OutputPathFor(const std::string& output, int line, int lineCount);

class ConsoleView : public VelmarToolSet::SessionView {
public:
    // `output` is the --output path of a read.
    ConsoleView(ProgressDisplay& display, std::vector<std::string> portLabels, std::string output = "");

    void SetStatus(int line, const std::string& text) override { display_.SetStatus(line, text); }
    void SetProgress(int line, unsigned value) override { display_.SetProgress(line, value); }
    void SetReadProgress(int line, unsigned percent) override { display_.SetReadProgress(line, percent); }
    void SetCount(int line, int count) override { display_.SetCount(line, count); }
    void SetSpeed(int line, const std::string& text) override { display_.SetSpeed(line, text); }
    void ShowMessage(const std::string& text, const std::string&) override { display_.Message(text); }
    bool AskSavePath(int line, VelmarToolSet::ReadKind kind, std::string& path) override;
    void ReadBackSaved(int line, const std::string& path, size_t fileSize, const std::string& error) override;
    void PortFailed(int line, int code, const std::string& status) override;
    void PortWarning(int line, const std::string& text) override { display_.PortWarning(line, text); }

private:
    ProgressDisplay& display_;
    std::vector<std::string> labels_;
    std::string output_;
};

// Hands every event that the lines' records pass on to `onEvent`, from construction to
// destruction (it observes every line record of the line manager).
class LineEventForwarder : public VelmarToolSet::Observer {
public:
    explicit LineEventForwarder(std::function<void(int line, int code, int value)> onEvent);
    ~LineEventForwarder() override;
    LineEventForwarder(const LineEventForwarder&) = delete;
    LineEventForwarder& operator=(const LineEventForwarder&) = delete;

    void OnLineText(int, std::string) override {}
    void OnLineEvent(int line, int code, int value) override { onEvent_(line, code, value); }
    void OnListChanged() override {}

private:
    std::function<void(int, int, int)> onEvent_;
};

}  // namespace cli
