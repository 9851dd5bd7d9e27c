// "Conv Key": key.txt through the two external tools into a block.rs232 package.
#include <exception>
#include <string>

#include "gui/dialog_hooks.h"
#include "gui/upgrader_frame.h"
#include "gui/wx_text.h"
#include "keyconv/key_conversion.h"

using namespace VelmarToolSet;

namespace {

// Why a tool may have left no block2.txt, for the error box.
std::string ToolTrouble(const char* name, const ProcessResult& result) {
    if (result.Succeeded()) return {};
    return std::string("\n") + name + ": " + (result.error.empty() ? "failed" : result.error);
}

}  // namespace

void UpgraderFrame::ConvertKeys(wxCommandEvent&) {
    wxString keyPath;
    if (!ShowFileDialog(this, _("Select the upgrade key.txt file"), "key.txt",
                        "All Support files (*.txt)|*.txt|BIN files (*.txt)|*.txt|All files (*.*)|*", wxFD_OPEN,
                        keyPath))
        return;
    const std::string folder = KeyWorkingFolder(ToStdString(keyPath));
    const KeyToolsReport tools = RunKeyTools(folder);

    // A save dialog: the output file usually does not exist yet.
    wxString outputPath;
    if (!ShowFileDialog(this, _("Make block.rs232 file"), "block.rs232", "All Support files (*.rs232)|*.rs232",
                        wxFD_SAVE, outputPath))
        return;
    try {
        WriteKeyPackage(folder, ToStdString(outputPath));
    } catch (const std::exception& error) {
        ShowMessageBox(ToWxString(error.what() + ToolTrouble("buildBlock2", tools.buildBlock2) +
                                  ToolTrouble("block2", tools.block2)),
                       "Conv Key Error");
    }
}
