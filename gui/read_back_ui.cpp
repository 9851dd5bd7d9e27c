// The main window's side of read-back: "Read->" starts a worker per ticked line, and
// each line's code 19 saves what its worker read.
#include <algorithm>
#include <exception>

#include "app/upgrade_event.h"
#include "export/read_back_file.h"
#include "gui/dialog_hooks.h"
#include "gui/upgrader_frame.h"
#include "gui/wx_text.h"

using namespace VelmarToolSet;

void UpgraderFrame::OnReadClicked(wxCommandEvent&) {
    const ReadKind kind = readKindChoice_->GetSelection() == 1 ? ReadKind::FactoryDefault : ReadKind::Programs;

    std::vector<std::shared_ptr<ReadBackJob>> jobs;
    for (const std::shared_ptr<UpgradeLine>& line : selectedLines_.Members()) {
        std::shared_ptr<ReadBackJob>& job = readJobs_[line->LineIndex()];
        // A job still held by a running worker is handed over again unchanged (the busy
        // line ignores the request); one left by a read that ended without saving is
        // reused.
        if (!job) job = std::make_shared<ReadBackJob>();
        if (job.use_count() == 1) {
            job->kind = kind;
            job->state = 0;
            job->onStatus = PostLineStatus;
        }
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
