// The printing window on a real display: which line it shows, Clear, Auto Clear, hiding.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <wx/textctrl.h>
#include <wx/tooltip.h>

#include "gui/printing_frame.h"
#include "protocol/console_log.h"
#include "protocol/event_codes.h"
#include "protocol/upgrade_line.h"
#include "support/gui_test_env.h"
#include "support/idle_line_manager.h"

// Feeds console text to idle lines and compares the printing window's text area with each line's
// log. Receive does what the application does: it appends to the log and then notifies the
// observers, and the window fetches the text from the log itself. SetUp therefore installs the
// lines, creates the window and adds it to each line's observers, and TearDown undoes this in
// reverse. User actions are imitated by events made by hand, so no pumping is needed before
// looking at the result.
SL_GUI_TEST_ENVIRONMENT(wxApp);

namespace {

using VelmarToolSet::EvConsoleText;
using VelmarToolSet::EvDisconnected;
using VelmarToolSet::EvReadFinished;
using VelmarToolSet::EvUpgradeFailure;
using VelmarToolSet::EvUpgradeOk;

class PrintingFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        lines_ = sl_test::InstallIdleLines(3);
        frame_ = new PrintingFrame(nullptr);
        for (int i = 0; i < lines_->Count(); ++i) lines_->LineInfo(i)->Observers.push_back(frame_);
    }
    void TearDown() override {
        // The lines hold plain pointers to the window, so they are emptied before it is destroyed.
        for (int i = 0; i < lines_->Count(); ++i) lines_->LineInfo(i)->Observers.clear();
        frame_->Destroy();
        sl_test::PumpEventsOnce();
    }

    // Console text arriving from a line's worker, handled as the application does.
    void Receive(int line, const std::string& text) {
        lines_->Line(line)->AppendConsoleText(text.data(), text.size());
        // The event carries no text, only the news that the log has changed, so the append has to
        // come first.
        lines_->LineInfo(line)->Notify(EvConsoleText, 0);
    }
    // A reference to the live log, so a test can also replace its content.
    std::string& Log(int line) { return lines_->LineInfo(line)->ConsoleLog; }
    // Turns each character back into one byte, so bytes such as 0xB0 can be compared with the log.
    std::string Shown() const { return std::string(frame_->TextArea()->GetValue().To8BitData()); }
    // What a text area gives back for `text`: the text itself on Linux; Windows reads its
    // line ends back as "\n".
    std::string AsShown(const std::string& text) const {
        // The probe is a child of the window and goes away at the end of this function, after its
        // text has been copied.
        wxTextCtrl probe(frame_, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_MULTILINE);
        probe.SetValue(wxString::From8BitData(text.data(), text.size()));
        return std::string(probe.GetValue().To8BitData());
    }

    std::shared_ptr<VelmarToolSet::UpgradeLineManager> lines_;
    PrintingFrame* frame_ = nullptr;
};

TEST_F(PrintingFrameTest, ControlsAsBuilt) {
    struct Expected {
        int id;
        const char* label;
        // Null means that the tooltip is not checked.
        const char* toolTip;
    } controls[] = {
        {ID_PRINTING_LABEL, "Select COM: ", nullptr},
        {ID_PRINTING_CLEAR_BUTTON, "Clear", "Clear the COM Printing"},
        {ID_PRINTING_AUTO_CLEAR_BOX, "Auto Clear", "Clear printnig when a file is sucessfully upgraded"},
    };
    for (const Expected& c : controls) {
        wxWindow* control = frame_->FindWindow(c.id);
        ASSERT_NE(control, nullptr) << c.id;
        EXPECT_EQ(control->GetLabel(), c.label);
        if (c.toolTip) {
            ASSERT_NE(control->GetToolTip(), nullptr) << c.id;
            EXPECT_EQ(control->GetToolTip()->GetTip(), c.toolTip);
        }
    }
    EXPECT_NE(frame_->FindWindow(ID_PRINTING_PANEL), nullptr);
    ASSERT_EQ(frame_->PortList()->GetCount(), 3u);
    EXPECT_EQ(frame_->PortList()->GetString(0), "COM 1");
    EXPECT_EQ(frame_->PortList()->GetString(2), "COM 3");
    EXPECT_EQ(frame_->PortList()->GetSelection(), wxNOT_FOUND);
    EXPECT_FALSE(frame_->AutoClearBox()->GetValue());
    EXPECT_FALSE(frame_->IsShown());
    // One size on Linux, the sizes of the icon resource on Windows.
    ASSERT_GE(frame_->GetIcons().GetIconCount(), 1u);
    for (size_t i = 0; i < frame_->GetIcons().GetIconCount(); ++i)
        EXPECT_TRUE(frame_->GetIcons().GetIconByIndex(i).IsOk()) << i;
}

TEST_F(PrintingFrameTest, TextLoggedBeforeOpeningIsShownOnOpening) {
    Receive(1, "Booting...\r\n");
    Receive(1, "Loader 2.1\r\n");
    frame_->ShowLine(1);
    EXPECT_TRUE(frame_->IsShown());
    EXPECT_EQ(frame_->PortList()->GetSelection(), 1);
    EXPECT_EQ(Shown(), AsShown("Booting...\r\nLoader 2.1\r\n"));
}

TEST_F(PrintingFrameTest, RowBeyondThePortListOnlyShowsTheWindow) {
    frame_->ShowLine(0);
    Receive(0, "zero");
    // There are three lines, so row 7 matches no entry: the window appears, and port and text stay
    // as they were.
    frame_->ShowLine(7);
    EXPECT_TRUE(frame_->IsShown());
    EXPECT_EQ(frame_->PortList()->GetSelection(), 0);
    EXPECT_EQ(Shown(), AsShown("zero"));
}

TEST_F(PrintingFrameTest, TextForAnotherLineLeavesTheAreaUnchanged) {
    Receive(0, "line zero\n");
    frame_->ShowLine(0);
    Receive(2, "line two\n");
    EXPECT_EQ(Shown(), AsShown("line zero\n"));
    EXPECT_EQ(Log(2), "line two\n");
}

TEST_F(PrintingFrameTest, ChunksShowTheWholeLogAsItGrows) {
    frame_->ShowLine(0);
    std::string expected;
    for (int i = 0; i < 200; ++i) {
        // Every third chunk, from chunk 0 on, has no line end and carries a byte beyond ASCII; the
        // others end in "\r\n".
        std::string chunk = "chunk " + std::to_string(i) + (i % 3 ? "\r\n" : " \xB0 ");
        Receive(0, chunk);
        expected += chunk;
    }
    EXPECT_EQ(Shown(), AsShown(expected));
    EXPECT_EQ(frame_->TextArea()->GetInsertionPoint(), frame_->TextArea()->GetLastPosition());
}

TEST_F(PrintingFrameTest, NulBytesShowAsBlanksAndHideNothing) {
    // The length is given because a plain literal would end at the NUL: 6 + 1 + 5 + 2 = 14 bytes.
    // With the 5 bytes that follow, the log reaches 19.
    Receive(0, std::string("before\0after\r\n", 14));
    frame_->ShowLine(0);
    Receive(0, std::string("\0tail", 5));
    EXPECT_EQ(Shown(), AsShown("before after\r\n tail"));
    EXPECT_EQ(Log(0).size(), 19u) << "the log keeps the bytes as received";
}

TEST_F(PrintingFrameTest, ReplacedLogOrOperatorTypingIsShownWhole) {
    frame_->ShowLine(0);
    Receive(0, "first text");
    // Replaced behind the window's back by a longer text.
    Log(0) = "a completely different and longer text";
    Receive(0, "+");
    EXPECT_EQ(Shown(), AsShown("a completely different and longer text+"));

    // ChangeValue sends no text event, so the one that typing would cause is sent by hand. The
    // next chunk then shows the log again, without "typed".
    frame_->TextArea()->ChangeValue("typed");
    wxCommandEvent typed(wxEVT_TEXT, ID_PRINTING_TEXT);
    frame_->TextArea()->GetEventHandler()->ProcessEvent(typed);
    Receive(0, "!");
    EXPECT_EQ(Shown(), AsShown("a completely different and longer text+!"));
}

TEST_F(PrintingFrameTest, SwitchingLinesShowsTheOtherLog) {
    Receive(0, "zero");
    Receive(1, "one");
    frame_->ShowLine(0);
    // SetSelection changes the list without sending an event, so the selection event follows
    // separately.
    frame_->PortList()->SetSelection(1);
    wxCommandEvent selected(wxEVT_COMBOBOX, ID_PRINTING_PORT_LIST);
    selected.SetInt(1);
    frame_->GetEventHandler()->ProcessEvent(selected);
    EXPECT_EQ(Shown(), AsShown("one"));
    Receive(1, " more");
    EXPECT_EQ(Shown(), AsShown("one more"));
}

void ClickClear(PrintingFrame* frame) {
    wxCommandEvent click(wxEVT_BUTTON, ID_PRINTING_CLEAR_BUTTON);
    frame->GetEventHandler()->ProcessEvent(click);
}

TEST_F(PrintingFrameTest, LogThatDropsItsOldestTextIsShownTrimmed) {
    using VelmarToolSet::kConsoleLogLimit;
    const std::string line = "[BSTRAP] block programmed, all well\r\n";
    // Filled until one more 37-byte line would not fit, so fewer than 37 bytes are free and the
    // first chunk already overflows the limit.
    std::string nearlyFull;
    while (nearlyFull.size() + line.size() <= kConsoleLogLimit) nearlyFull += line;
    frame_->ShowLine(0);
    Receive(0, nearlyFull);
    // Compared as a whole: a printed difference of two 1 MiB texts would take minutes.
    ASSERT_TRUE(Shown() == AsShown(Log(0))) << Shown().size() << " shown, " << AsShown(Log(0)).size() << " expected";
    // Most of these make the log drop text at its front; the area follows it exactly.
    const std::string chunks[] = {line, line + line, "a partial line", " ended\r\n", std::string(5000, 'x'),
                                  std::string(kConsoleLogLimit + 10, 'y') + "\r\nlast"};
    int drops = 0;
    for (const std::string& chunk : chunks) {
        const size_t before = Log(0).size();
        Receive(0, chunk);
        // Without a drop the log grows by exactly the chunk's size, so a smaller result means text
        // was removed at the front. The last chunk is by itself longer than the limit.
        if (Log(0).size() < before + chunk.size()) ++drops;
        ASSERT_TRUE(Shown() == AsShown(Log(0))) << chunk.substr(0, 20);
        EXPECT_EQ(frame_->TextArea()->GetInsertionPoint(), frame_->TextArea()->GetLastPosition());
    }
    // At least four of the six chunks must have caused a drop, or the test would hardly have tried
    // trimming.
    EXPECT_GE(drops, 4);
    Receive(0, "more\r\n");
    EXPECT_TRUE(Shown() == AsShown(Log(0)));
    ClickClear(frame_);
    EXPECT_EQ(Shown(), AsShown(""));
}

TEST_F(PrintingFrameTest, ClearWithoutSelectionDoesNothing) {
    Receive(0, "kept");
    // No port is selected yet, so there is no line whose log could be cleared.
    ClickClear(frame_);
    EXPECT_EQ(Log(0), "kept");
}

TEST_F(PrintingFrameTest, ClearEmptiesTheShownLineAtOnce) {
    Receive(0, "zero");
    Receive(1, "one");
    frame_->ShowLine(1);
    ClickClear(frame_);
    EXPECT_EQ(Log(1), "");
    // Checked without pumping or new text: the click itself must empty the area. The text that
    // follows then starts from an empty log.
    EXPECT_EQ(Shown(), AsShown(""));
    EXPECT_EQ(Log(0), "zero");
    Receive(1, "after");
    EXPECT_EQ(Shown(), AsShown("after"));
}

TEST_F(PrintingFrameTest, UpgradeOkClearsOnlyWithAutoClear) {
    Receive(0, "shown");
    Receive(2, "background");
    frame_->ShowLine(0);

    lines_->LineInfo(2)->Notify(EvUpgradeOk, 1);
    EXPECT_EQ(Log(2), "background") << "Auto Clear is off";

    frame_->AutoClearBox()->SetValue(true);
    lines_->LineInfo(2)->Notify(EvUpgradeOk, 1);
    EXPECT_EQ(Log(2), "");
    EXPECT_EQ(Shown(), AsShown("shown")) << "another line's clear leaves the area alone";

    const int kUnusedCode = 16;   // between EvLinkLost and EvBaudChanged
    const int kNoSuchCode = 99;  // above every code
    // Auto Clear is still on, so each of these codes would empty the log if it were taken for a
    // finished upgrade.
    for (int code : {int(EvDisconnected), int(EvConsoleText), int(EvUpgradeFailure), kUnusedCode, int(EvReadFinished),
                     kNoSuchCode})
        lines_->LineInfo(0)->Notify(code, 0);
    EXPECT_EQ(Shown(), AsShown("shown")) << "only EvUpgradeOk clears";

    lines_->LineInfo(0)->Notify(EvUpgradeOk, 1);
    EXPECT_EQ(Log(0), "");
    EXPECT_EQ(Shown(), AsShown(""));
}

TEST_F(PrintingFrameTest, ClosingHidesAndReopeningKeepsAutoClear) {
    Receive(1, "one");
    frame_->ShowLine(0);
    frame_->AutoClearBox()->SetValue(true);
    // Close() without force goes to the window's own handler, which hides it and keeps the object.
    EXPECT_TRUE(frame_->Close());
    EXPECT_FALSE(frame_->IsShown());
    // Had the window been marked for deletion, the event loop would delete it here, before the
    // checks that follow.
    sl_test::PumpEventsOnce();
    EXPECT_NE(wxTopLevelWindows.Find(frame_), nullptr) << "hidden, not destroyed";
    EXPECT_FALSE(frame_->IsBeingDeleted());

    frame_->ShowLine(1);
    EXPECT_TRUE(frame_->IsShown());
    EXPECT_TRUE(frame_->AutoClearBox()->GetValue());
    EXPECT_EQ(Shown(), AsShown("one"));
}

}  // namespace
