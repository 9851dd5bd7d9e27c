// The main window's side of read-back: "Read->" starts a worker per ticked line, and
// each line's code 19 saves what its worker read.
#include <algorithm>
#include <exception>
#include <map>

#include <wx/app.h>

#include "app/upgrade_event.h"
#include "export/read_back_file.h"
#include "gui/dialog_hooks.h"
#include "gui/upgrader_frame.h"
#include "gui/wx_text.h"

using namespace VelmarToolSet;

namespace {

ReadKind SelectedReadKind(wxComboBox* choice) {
    int selection = choice->GetSelection();
    if (selection == wxNOT_FOUND) selection = choice->FindString(choice->GetValue());  // typed in
    return selection == 1 ? ReadKind::FactoryDefault : ReadKind::Programs;
}

}  // namespace

void UpgraderFrame::OnReadClicked(wxCommandEvent&) {
    const ReadKind kind = SelectedReadKind(readKindChoice_);

    // Which earlier workers still hold their job. A worker posts its code 19 before it
    // lets go, so once the queued events are handled, every finished worker's read has
    // been saved and its entry released, or it ended without data.
    std::map<int, bool> stillReading;
    for (const auto& entry : readJobs_) stillReading[entry.first] = entry.second.use_count() > 1;
    wxTheApp->ProcessPendingEvents();

    std::vector<std::shared_ptr<ReadBackJob>> jobs;
    for (const std::shared_ptr<UpgradeLine>& line : selectedLines_.Members()) {
        const int index = line->LineIndex();
        auto job = std::make_shared<ReadBackJob>();
        job->kind = kind;
        job->onStatus = PostLineStatus;
        // A line whose worker still reads ignores the request; its entry stays the one
        // that worker fills, and the new job is only handed over.
        const auto reading = stillReading.find(index);
        const bool busy = reading != stillReading.end() && reading->second && readJobs_.count(index) != 0;
        if (!busy) readJobs_[index] = job;
        jobs.push_back(job);
    }

    selectedLines_.SetBaudRate(SelectedBaudRate());
    selectedLines_.StartRead(PostUpgradeEvent, jobs);
}

void UpgraderFrame::SaveReadData(int line, unsigned byteCount) {
    // A line unticked while it read saves nothing.
    if (closing_ || selectedLines_.IndexOf(line) == -1) return;
    const auto found = readJobs_.find(line);
    if (found == readJobs_.end()) return;
    ReadBackJob& job = *found->second;

    const bool programs = job.kind == ReadKind::Programs;
    wxString path;
    const bool chosen =
        programs ? ShowFileDialog(this, _("Select a  file to Save Programs data"), wxEmptyString,
                                  "Binary file (*.bin)|*.bin|All files (*.*)|*", wxFD_SAVE, path)
                 : ShowFileDialog(this, _("Select a  file to Save Factory Default data"), wxEmptyString,
                                  "ftc file (*.ftc)|*.ftc|All files (*.*)|*", wxFD_SAVE, path);
    if (!chosen) return;

    try {
        SaveReadBackFile(job, byteCount, ToStdString(path));
    } catch (const std::exception& error) {
        ShowMessageBox(ToWxString(error.what()), "Save Read Data Error");
    }
}

void UpgraderFrame::FreeReadBuffers(int line) {
    // The worker that reported code 19 is done with its job (it may still hold it until
    // its thread ends, which the shared pointer covers).
    readJobs_.erase(line);
}

void UpgraderFrame::CancelReadBacks() {
    for (auto& entry : readJobs_) {
        uint8_t reading = 0;
        entry.second->state.compare_exchange_strong(reading, 1);
    }
}

bool UpgraderFrame::AnyReadBackRunning() const {
    return std::any_of(readJobs_.begin(), readJobs_.end(),
                       [](const auto& entry) { return entry.second.use_count() > 1; });
}
