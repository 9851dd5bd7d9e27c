// The main window's side of read-back: "Read->" starts a worker per ticked line, and
// each line's code 19 saves what its worker read (ReadBackSession).
#include <wx/app.h>

#include "app/upgrade_event.h"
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

bool UpgraderFrame::RowView::AskSavePath(int, ReadKind kind, std::string& path) {
    if (frame_.closing_) return false;
    wxString chosen;
    const bool ok =
        kind == ReadKind::Programs
            ? ShowFileDialog(&frame_, _("Select a  file to Save Programs data"), wxEmptyString,
                             "Binary file (*.bin)|*.bin|All files (*.*)|*", wxFD_SAVE, chosen)
            : ShowFileDialog(&frame_, _("Select a  file to Save Factory Default data"), wxEmptyString,
                             "ftc file (*.ftc)|*.ftc|All files (*.*)|*", wxFD_SAVE, chosen);
    if (ok) path = ToStdString(chosen);
    return ok;
}

void UpgraderFrame::RowView::ReadBackSaved(int, const std::string&, size_t, const std::string& error) {
    if (!error.empty()) ShowMessageBox(ToWxString(error), "Save Read Data Error");
}
