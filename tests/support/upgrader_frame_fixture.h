#pragma once
// A main window over lines that never open (see idle_line_manager.h), with its message
// boxes and file dialogs answered by the test and its settings saved into a temp
// folder. Header-only; use with SL_GUI_TEST_ENVIRONMENT(RavenflasherApp).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "settings/ravenflash_config.h"
#include "gui/dialog_hooks.h"
#include "gui/upgrader_frame.h"
#include "protocol/line_manager.h"
#include "protocol/upgrade_line.h"
#include "support/gui_test_env.h"
#include "support/idle_line_manager.h"
#include "support/temp_folder.h"

namespace sl_test {

struct ShownBox {
    std::string text;
    std::string caption;
    long icon = 0;  // message boxes: wxICON_INFORMATION or wxICON_ERROR
};

struct ShownFileDialog {
    std::string message;
    std::string wildcard;
    long style;
    std::string defaultFile;
};

class UpgraderFrameFixture : public ::testing::Test {
protected:
    // Lines in the line manager for the next CreateFrame (override before SetUp ends).
    virtual int LineCount() const { return 3; }

    void SetUp() override {
        TheConfig = RavenflashConfig();
        TheConfig.FilePath = temp_.PathOf("Config.xml");
        SetMessageBoxIconHook([this](const wxString& text, const wxString& caption, long icon) {
            boxes_.push_back({text.utf8_string(), caption.utf8_string(), icon});
        });
        SetQuestionBoxHook([this](const wxString& text, const wxString& caption) {
            questions_.push_back({text.utf8_string(), caption.utf8_string()});
            const bool yes = !questionAnswers_.empty() && questionAnswers_.front();
            if (!questionAnswers_.empty()) questionAnswers_.erase(questionAnswers_.begin());
            return yes;
        });
        SetFileDialogHook([this](const wxString& message, const wxString& defaultFile, const wxString& wildcard,
                                 long style, wxString& path) {
            dialogs_.push_back({message.utf8_string(), wildcard.utf8_string(), style, defaultFile.utf8_string()});
            if (dialogAnswers_.empty()) return false;
            path = wxString::FromUTF8(dialogAnswers_.front());
            dialogAnswers_.erase(dialogAnswers_.begin());
            return !path.empty();
        });
        InstallLines();
        frame_ = new UpgraderFrame(nullptr);
    }

    // Lines of the manager; the simulated-receiver tests install their own.
    virtual void InstallLines() { InstallIdleLines(LineCount()); }

    void TearDown() override {
        CloseFrame();
        SetMessageBoxHook({});
        SetQuestionBoxHook({});
        SetFileDialogHook({});
    }

    // Closes the window as the operator does (stops lines, saves settings) and lets the
    // toolkit destroy it.
    void CloseFrame() {
        if (!frame_) return;
        frame_->Close(true);
        frame_ = nullptr;
        PumpEventsOnce();
    }

    // The next file dialog is closed with OK on `path`; "" closes it with Cancel.
    void AnswerFileDialog(const std::string& path) { dialogAnswers_.push_back(path); }

    wxGrid& Grid() { return *frame_->PortGrid(); }
    std::string Cell(int row, int col) { return Grid().GetCellValue(row, col).utf8_string(); }

    // Sets a Tick cell the way the check-box editor does and reports the change.
    void SetTick(int row, const wxString& value) {
        Grid().SetCellValue(row, kTickColumn, value);
        ReportCellChange(row, kTickColumn);
    }
    void ReportCellChange(int row, int col) {
        wxGridEvent event(Grid().GetId(), wxEVT_GRID_CELL_CHANGED, &Grid(), row, col);
        Grid().GetEventHandler()->ProcessEvent(event);
    }
    void ClickButton(int id) {
        wxWindow* button = frame_->FindWindow(id);
        ASSERT_NE(button, nullptr);
        wxCommandEvent event(wxEVT_BUTTON, id);
        event.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(event);
    }

    std::shared_ptr<VelmarToolSet::UpgradeLine> Line(int index) {
        return VelmarToolSet::TheLineManager().Line(index);
    }

    TempFolder temp_;
    UpgraderFrame* frame_ = nullptr;
    std::vector<ShownBox> boxes_;
    std::vector<ShownFileDialog> dialogs_;
    std::vector<std::string> dialogAnswers_;
    // Yes/No questions asked, and the answers given in turn (No when none is left).
    std::vector<ShownBox> questions_;
    std::vector<bool> questionAnswers_;
};

}  // namespace sl_test
