// The main window's production records: each unit goes to the records file (off the GUI
// thread), each port's yield is tracked, and a port whose last units all failed gets a
// coloured row and a line in its status.
#include <wx/app.h>
#include <wx/grid.h>

#include "gui/dialog_hooks.h"
#include "gui/upgrader_frame.h"
#include "gui/wx_text.h"
#include "protocol/line_manager.h"
#include "records/port_yield.h"

using namespace VelmarToolSet;

namespace {

// Strong enough to catch the eye across the bench, light enough to read the text on.
const wxColour kFailingRowColour(255, 190, 190);

const std::string& FailingMark() {
    static const std::string mark =
        std::to_string(records::kFailuresInARow) + " failures in a row \xE2\x80\x94 check the cable";
    return mark;
}

// News of units that will not reach the file or the server: an error, not a notice.
bool LosesRecords(records::RecordsNews::Kind kind) {
    using Kind = records::RecordsNews::Kind;
    return kind == Kind::Off || kind == Kind::Unrecorded || kind == Kind::ServerOff || kind == Kind::ServerNotUtf8;
}

}  // namespace

std::string StatusWithMark(const std::string& status, bool failingInARow) {
    if (!failingInARow) return status;
    return status.empty() ? FailingMark() : status + " \xE2\x80\x94 " + FailingMark();
}

std::string UpgraderFrame::RecordsPortName(int line) {
    if (line < 0 || line >= TheLineManager().Count()) return "";
    return TheLineManager().Identity(line).StableName();
}

void UpgraderFrame::KeepRecords(const std::string& path, const std::string& station, const std::string& server) {
    records_.reset();
    yields_.LoadFrom(path);
    unitsWaiting_ = {};
    serverTrouble_.clear();
    // Both reports come on the records' own threads; the frame's CallAfter brings them to
    // the GUI thread, and is dropped with the frame.
    auto onNews = [this](const records::RecordsNews& news) {
        using Kind = records::RecordsNews::Kind;
        if (news.kind == Kind::ServerAway || news.kind == Kind::ServerOff || news.kind == Kind::ServerBack) {
            // "away" in so many words: the count alone does not say whether units still go up.
            const std::string trouble = news.kind == Kind::ServerBack   ? ""
                                        : news.kind == Kind::ServerAway ? "server away: " + news.reason
                                                                        : news.Text();
            CallAfter([this, trouble] {
                serverTrouble_ = trouble;
                ShowRecordsStatus();
            });
            return;
        }
        {
            // The window closes: the units that could not be written are told once the records end.
            std::lock_guard<std::mutex> lock(closingNewsMutex_);
            if (collectClosingNews_) {
                if (news.kind == Kind::Journaled || news.kind == Kind::Unrecorded) closingNews_.push_back(news.Text());
                return;
            }
        }
        if (wxTheApp == nullptr) return;
        std::string text = news.Text();
        if (news.kind == Kind::Off) text += "\nThe upgrades go on without records.";
        const bool lost = LosesRecords(news.kind);
        wxTheApp->CallAfter([text, lost] {
            if (lost)
                ShowErrorBox(ToWxString(text), "Production Records");
            else
                ShowMessageBox(ToWxString(text), "Production Records");
        });
    };
    auto onWaiting = [this](const records::ServerBacklog& backlog) {
        CallAfter([this, backlog] {
            unitsWaiting_ = backlog;
            ShowRecordsStatus();
        });
    };
    records_ = std::make_unique<records::StationRecords>(records::StationSetup{path, station, server}, onNews,
                                                         onWaiting);
    if (!server.empty()) {
        if (!GetStatusBar()) CreateStatusBar(1);
        ShowRecordsStatus();
    }
    // Ports known to the file may already be failing.
    for (int line = 0; line < portGrid_->GetNumberRows(); ++line)
        MarkFailingPort(line, yields_.Yield(RecordsPortName(line)).failingInARow);
}

void UpgraderFrame::FlushRecords() {
    if (records_) records_->Flush();
}

void UpgraderFrame::FinishRecords() {
    if (!records_) return;
    {
        std::lock_guard<std::mutex> lock(closingNewsMutex_);
        collectClosingNews_ = true;
    }
    records_.reset();  // waits a bounded time for the file and the server
    std::string text;
    {
        std::lock_guard<std::mutex> lock(closingNewsMutex_);
        for (const std::string& news : closingNews_) text += (text.empty() ? "" : "\n") + news;
        closingNews_.clear();
        collectClosingNews_ = false;
    }
    if (!text.empty()) ShowMessageBox(ToWxString(text), "Production Records");
}

void UpgraderFrame::ShowStation(const std::string& station) {
    SetTitle(station.empty() ? wxString(_("Software Loader"))
                             : ToWxString("Software Loader \xE2\x80\x94 station " + station));
}

std::string UpgraderFrame::RecordsStatusText() const {
    if (!records_ || !records_->Uploads()) return "";
    std::string text = records::ServerBacklogText(unitsWaiting_);
    if (!serverTrouble_.empty()) text += " \xE2\x80\x94 " + serverTrouble_;
    return text;
}

void UpgraderFrame::ShowRecordsStatus() {
    if (GetStatusBar()) SetStatusText(ToWxString(RecordsStatusText()));
}

void UpgraderFrame::OnUnitRecorded(int line, const records::UnitRecord& record) {
    if (!records_) return;
    records_->Add(record);
    yields_.Add(record);
    MarkFailingPort(line, yields_.Yield(record.PortName()).failingInARow);
}

void UpgraderFrame::MarkFailingPort(int line, bool failing) {
    if (line < 0 || line >= portGrid_->GetNumberRows()) return;
    if (failing == FailingInARow(line)) return;
    // The status as shown without the mark, so it can be shown again with or without it.
    std::string status = ToStdString(portGrid_->GetCellValue(line, kStatusColumn));
    const std::string shownMark = StatusWithMark("", true);
    if (!failing && status.size() >= shownMark.size() &&
        status.compare(status.size() - shownMark.size(), shownMark.size(), shownMark) == 0) {
        status.erase(status.size() - shownMark.size());
        const std::string separator = " \xE2\x80\x94 ";
        if (status.size() >= separator.size() &&
            status.compare(status.size() - separator.size(), separator.size(), separator) == 0)
            status.erase(status.size() - separator.size());
    }
    if (failing)
        failingLines_.insert(line);
    else
        failingLines_.erase(line);
    for (int col = 0; col < portGrid_->GetNumberCols(); ++col)
        portGrid_->SetCellBackgroundColour(line, col, failing ? kFailingRowColour : wxNullColour);
    SetLineStatus(line, status);
    portGrid_->ForceRefresh();
}
