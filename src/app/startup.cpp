#include "app/startup.h"

#include <wx/image.h>
#include <wx/imaggif.h>
#include <wx/imagjpeg.h>
#include <wx/imagpng.h>

#include <iostream>

#include "settings/ravenflash_config.h"
#include "gui/printing_frame.h"
#include "gui/upgrader_frame.h"
#include "protocol/line_manager.h"
#include "protocol/upgrade_line.h"

namespace {

StartupChoices& Choices() {
    static StartupChoices choices;
    return choices;
}

void LoadSettings(const std::string& configPath) {
    try {
        TheConfig.Load(configPath);
    } catch (const std::exception&) {
        // A missing or broken file is no reason to stop: the file is written anew on close.
    }
}

void AttachLines(UpgraderFrame& frame, PrintingFrame& console) {
    VelmarToolSet::UpgradeLineManager& manager = VelmarToolSet::TheLineManager();
    const int lines = manager.Count();
    if (TheConfig.OperationSelectedCOM.empty()) TheConfig.OperationSelectedCOM.assign(static_cast<size_t>(lines), true);
    const std::vector<bool>& selected = TheConfig.OperationSelectedCOM;
    for (int i = 0; i < lines; ++i) {
        auto info = manager.LineInfo(i);
        info->Observers.push_back(&frame);
        info->Observers.push_back(&console);
        if (static_cast<size_t>(i) < selected.size() && selected[static_cast<size_t>(i)]) {
            frame.SelectedLines().AddLine(manager.Line(i));
            frame.PortGrid()->SetCellValue(i, kTickColumn, "1");
        }
    }
}

void RestoreChoices(UpgraderFrame& frame) {
    frame.AutoRestartBox()->SetValue(TheConfig.AutoRestart);
    wxComboBox* baudRates = frame.BaudRateChoice();
    if (TheConfig.BaudRateIndex >= 0 && TheConfig.BaudRateIndex < static_cast<int>(baudRates->GetCount()))
        baudRates->SetSelection(TheConfig.BaudRateIndex);
    if (Choices().baudRate != 0) baudRates->SetStringSelection(wxString::Format("%d", Choices().baudRate));
}

}  // namespace

void AddImageHandlers() {
    wxImage::AddHandler(new wxXPMHandler);
    wxImage::AddHandler(new wxPNGHandler);
    wxImage::AddHandler(new wxJPEGHandler);
    wxImage::AddHandler(new wxGIFHandler);
}

void SetStartupChoices(StartupChoices choices) { Choices() = std::move(choices); }

UpgraderFrame* StartApplication(const std::string& configPath, const std::vector<std::string>& commandLine) {
    UpgraderFrame* frame = new UpgraderFrame(nullptr, ID_UPGRADER_FRAME, _("Software Loader"), wxDefaultPosition,
                                             wxSize(540, 680),
                                             wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxMAXIMIZE_BOX |
                                                 wxCLOSE_BOX | wxRESIZE_BORDER);
    PrintingFrame* console = new PrintingFrame(frame, wxID_ANY, _("Printing Infomation"), wxDefaultPosition,
                                               wxSize(600, 600),
                                               wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX);
    frame->SetConsoleWindow(console);

    LoadSettings(configPath);
    AttachLines(*frame, *console);
    RestoreChoices(*frame);
    const records::LineChoice& line = Choices().line;
    for (const std::string& problem : line.problems) std::cerr << "Line settings: " << problem << '\n';
    frame->ShowStation(line.station);
    if (Choices().recordsPath) frame->KeepRecords(*Choices().recordsPath, line.station, line.recordsServer);

    if (commandLine.size() == 2 && frame->AddUpgradeFile(commandLine[1].c_str()) != -1) frame->StartUpgrade();
    return frame;
}
