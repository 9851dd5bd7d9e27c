// The main window's side of read-back: "Read->" starts a worker per ticked line, and
// each line's EvReadFinished saves what its worker read (ReadBackSession).
#include <ctime>

#include <wx/app.h>
#include <wx/filefn.h>

#include "gui/upgrade_event.h"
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
    readBackSession_.Start(SelectedReadKind(readKindChoice_), SelectedBaudRate(), PostUpgradeEvent, PostLineStatus,
                           [] { wxTheApp->ProcessPendingEvents(); });
}

void UpgraderFrame::OnReadBackStatus(int line, const std::string& text) { readBackSession_.OnStatus(line, text); }

bool UpgraderFrame::RowView::AskSavePath(int line, ReadKind kind, std::string& path) {
    if (frame_.closing_) return false;
    // The title and the proposed name say which port the data came from.
    const bool programs = kind == ReadKind::Programs;
    const wxString title = ToWxString(ReadBackPortLabel(line) + ": ") +
                           (programs ? _("Select a  file to Save Programs data")
                                     : _("Select a  file to Save Factory Default data"));
    const wxString wildcard =
        programs ? "Binary file (*.bin)|*.bin|All files (*.*)|*" : "ftc file (*.ftc)|*.ftc|All files (*.*)|*";
    const wxString proposed = ToWxString(ReadBackFileName(line, kind, std::time(nullptr)));
    for (;;) {
        wxString chosen;
        if (!ShowFileDialog(&frame_, title, proposed, wildcard, wxFD_SAVE, chosen)) return false;
        // The extension is added here, so the dialog's own overwrite check could look at
        // the wrong name: the question comes after it.
        const std::string candidate = WithReadBackExtension(ToStdString(chosen), kind);
        if (!wxFileExists(ToWxString(candidate)) ||
            AskYesNo(&frame_, ToWxString(candidate + " already exists.\nDo you want to replace it?"),
                     _("Replace file"))) {
            path = candidate;
            return true;
        }
    }
}

void UpgraderFrame::RowView::ReadBackSaved(int, const std::string&, size_t, const std::string& error) {
    if (!error.empty()) ShowErrorBox(ToWxString(error), "Save Read Data Error");
}
