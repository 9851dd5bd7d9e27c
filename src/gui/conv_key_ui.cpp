// "Conv Key": key.txt through the two external tools into a block.rs232 package. The
// tools run on a worker (KeyToolsJob) that a timer polls, so the window stays responsive.
#include <exception>
#include <memory>
#include <string>

#include <wx/button.h>

#include "gui/dialog_hooks.h"
#include "gui/upgrader_frame.h"
#include "gui/wx_text.h"
#include "keyconv/key_conversion.h"
#include "keyconv/key_tools_job.h"

using namespace VelmarToolSet;

namespace {

// How often the window looks whether the tools have finished.
constexpr int kKeyToolsPollMs = 50;

const char* const kConvKeyErrorCaption = "Conv Key Error";

}  // namespace

void UpgraderFrame::ConvertKeys(wxCommandEvent&) {
    if (keyToolsJob_ || closing_) return;  // one conversion at a time
    wxString keyPath;
    if (!ShowFileDialog(this, _("Select the upgrade key.txt file"), "key.txt",
                        "All Support files (*.txt)|*.txt|BIN files (*.txt)|*.txt|All files (*.*)|*", wxFD_OPEN,
                        keyPath))
        return;
    keyToolsJob_ = std::make_unique<KeyToolsJob>(KeyWorkingFolder(ToStdString(keyPath)), keyToolTimeLimit_);
    if (convKeyButton_) convKeyButton_->Enable(false);
    keyToolsTimer_.Start(kKeyToolsPollMs);
}

void UpgraderFrame::OnKeyToolsTimer(wxTimerEvent&) {
    if (!keyToolsJob_ || !keyToolsJob_->IsDone()) return;
    keyToolsTimer_.Stop();
    FinishKeyConversion();
}

void UpgraderFrame::FinishKeyConversion() {
    const std::unique_ptr<KeyToolsJob> job = std::move(keyToolsJob_);
    const std::string failure = job->Finish();
    if (convKeyButton_) convKeyButton_->Enable(true);
    if (closing_) return;
    if (!failure.empty()) {
        ShowErrorBox(ToWxString(failure), kConvKeyErrorCaption);
        return;
    }

    // A save dialog: the output file usually does not exist yet.
    wxString outputPath;
    if (!ShowFileDialog(this, _("Make block.rs232 file"), "block.rs232", "All Support files (*.rs232)|*.rs232",
                        wxFD_SAVE, outputPath))
        return;
    try {
        WriteKeyPackage(job->WorkingFolder(), ToStdString(outputPath));
    } catch (const std::exception& error) {
        ShowErrorBox(ToWxString(error.what()), kConvKeyErrorCaption);
    }
}

void UpgraderFrame::StopKeyConversion() {
    keyToolsTimer_.Stop();
    keyToolsJob_.reset();  // kills a running tool and joins its worker
    if (convKeyButton_) convKeyButton_->Enable(true);
}
