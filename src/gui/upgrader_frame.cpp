// The main window's construction: controls, layout and the port grid.
#include "gui/upgrader_frame.h"

#include <algorithm>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/display.h>
#include <wx/settings.h>
#include <wx/statbox.h>
#include <wx/tooltip.h>

#include "gui/app_icon.h"
#include "gui/dialog_hooks.h"
#include "gui/grid_cell_attr_provider.h"
#include "gui/grid_cell_progress_renderer.h"
#include "gui/grid_cell_tick_renderer.h"
#include "gui/no_ports_text.h"
#include "gui/wx_text.h"
#include "protocol/line_manager.h"
#include "protocol/port_hot_plug.h"
#include "protocol/status_text.h"
#include "serial/baud_rates.h"
#include "session/line_label.h"

UpgraderFrame* TheMainFrame = nullptr;

namespace {

constexpr int kRowHeight = 19;
constexpr int kColumnLabelHeight = 25;
constexpr int kRowLabelWidth = 60;
// Rows the grid shows at the window's smallest.
constexpr int kMinVisibleRows = 5;
constexpr int kMinStatusColumnWidth = 200;
// Blank around a cell's text (the renderer's margins) and the grid's sunken border.
constexpr int kCellTextMargin = 12;
constexpr int kGridBorderAllowance = 4;
constexpr int kScrollBarAllowance = 16;

// The widest texts the status column shows in normal work; an image name is shown in
// its shortened form, whose longest shape is eleven characters, "~" and the extension.
std::vector<std::string> LongestStatusTexts() {
    const std::string longName = "main_application_image.rs232";
    return {
        "PC is ready, please restart the STB",
        "Connection established",
        "Port lost; waiting for the device",
        VelmarToolSet::StatusWithFileName("Transmitting data ", longName),
        VelmarToolSet::StatusWithFileName("Programing flash ", longName),
    };
}

int SpeedColumnWidth(wxGrid& grid) {
    int width = 0;
    int height = 0;
    const wxFont font = grid.GetDefaultCellFont();
    grid.GetTextExtent("999.9 KB/s  99:59", &width, &height, nullptr, nullptr, &font);
    int label = 0;
    grid.GetTextExtent("Speed / Left", &label, &height, nullptr, nullptr, &font);
    return std::max(width, label) + kCellTextMargin;
}

// A column alignment that leaves the grid's own in place.
constexpr int kGridsAlignment = -1;

// How a column of the port grid shows its cells; only the tick column is for the
// operator to change.
struct ColumnLook {
    int column;
    bool editable;
    int alignment;                 // horizontal (vertically always centred), or kGridsAlignment
    bool bold;                     // the Count column's 9-point bold
    wxGridCellRenderer* renderer;  // nullptr: the grid's; else the column's attribute owns it
    wxGridCellEditor* editor;      // likewise
};

void SetColumnLook(wxGrid& grid, const ColumnLook& look) {
    auto* attr = new wxGridCellAttr;
    attr->SetReadOnly(!look.editable);
    if (look.alignment != kGridsAlignment) attr->SetAlignment(look.alignment, wxALIGN_CENTER);
    if (look.bold) attr->SetFont(wxFont(9, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD));
    if (look.renderer) attr->SetRenderer(look.renderer);
    if (look.editor) attr->SetEditor(look.editor);
    grid.SetColAttr(look.column, attr);
}

}  // namespace

wxIMPLEMENT_CLASS(UpgraderFrame, wxFrame);

wxBEGIN_EVENT_TABLE(UpgraderFrame, wxFrame)
    EVT_CLOSE(UpgraderFrame::OnClose)
    EVT_ERASE_BACKGROUND(UpgraderFrame::OnEraseBackground)
    EVT_BUTTON(ID_BROWSE_BUTTON, UpgraderFrame::OnBrowseClicked)
    EVT_BUTTON(ID_START_BUTTON, UpgraderFrame::OnStartClicked)
    EVT_BUTTON(ID_READ_BUTTON, UpgraderFrame::OnReadClicked)
    EVT_BUTTON(ID_CONV_KEY_BUTTON, UpgraderFrame::ConvertKeys)
    EVT_TIMER(ID_KEY_TOOLS_TIMER, UpgraderFrame::OnKeyToolsTimer)
    EVT_TIMER(ID_HOT_PLUG_TIMER, UpgraderFrame::OnHotPlugTimer)
    EVT_TIMER(ID_SPEED_TIMER, UpgraderFrame::OnSpeedTimer)
    EVT_GRID_CELL_LEFT_CLICK(UpgraderFrame::OnCellLeftClick)
    EVT_GRID_CELL_LEFT_DCLICK(UpgraderFrame::OnCellLeftDClick)
    EVT_GRID_CELL_CHANGED(UpgraderFrame::OnCellChange)
    EVT_CHECKBOX(ID_AUTO_RESTART_BOX, UpgraderFrame::OnAutoRestartClicked)
    EVT_COMBOBOX(ID_BAUD_RATE_CHOICE, UpgraderFrame::OnBaudRateSelected)
wxEND_EVENT_TABLE()

UpgraderFrame::UpgraderFrame(wxWindow* parent, wxWindowID id, const wxString& caption,
                             const wxPoint& pos, const wxSize& size, long style) {
    upgradeList_.OnWarning = [](const std::string& text, const std::string& boxCaption) {
        ShowMessageBox(ToWxString(text), ToWxString(boxCaption));
    };
    Create(parent, id, caption, pos, size, style);
    TheMainFrame = this;
}

UpgraderFrame::~UpgraderFrame() {
    if (TheMainFrame == this) TheMainFrame = nullptr;
}

bool UpgraderFrame::Create(wxWindow* parent, wxWindowID id, const wxString& caption,
                           const wxPoint& pos, const wxSize& size, long style) {
    panel_ = nullptr;
    topSizer_ = nullptr;
    browseButton_ = startButton_ = readButton_ = convKeyButton_ = nullptr;
    readKindChoice_ = baudRateChoice_ = nullptr;
    fileLabel_ = nullptr;
    noPortsLabel_ = nullptr;
    portGrid_ = nullptr;
    autoRestartBox_ = nullptr;

    wxFrame::Create(parent, id, caption, pos, size, style);
    CreateControls();
    Centre(wxBOTH);
    SetIcons(AppIcons());
    return true;
}

void UpgraderFrame::CreateControls() {
    panel_ = new wxPanel(this, ID_UPGRADER_PANEL, wxDefaultPosition, wxDefaultSize,
                         wxNO_BORDER | wxTAB_TRAVERSAL);
    topSizer_ = new wxBoxSizer(wxHORIZONTAL);
    panel_->SetSizer(topSizer_);

    // Every level expands, so that the port grid takes whatever room the window gains.
    auto* outerRow = new wxBoxSizer(wxHORIZONTAL);
    topSizer_->Add(outerRow, 1, wxEXPAND | wxALL, 5);
    auto* column = new wxBoxSizer(wxVERTICAL);
    outerRow->Add(column, 1, wxEXPAND | wxTOP | wxBOTTOM | wxRIGHT, 5);
    auto* upgradeArea = new wxBoxSizer(wxVERTICAL);
    column->Add(upgradeArea, 0, wxEXPAND | wxALL, 5);

    // "Upgrade" group: the buttons, then the chosen file's path. No border of its own, so
    // its edges line up with the "COM Port Status" group below.
    auto* upgradeBox = new wxStaticBox(panel_, wxID_ANY, _("Upgrade"));
    auto* upgradeGroup = new wxStaticBoxSizer(upgradeBox, wxHORIZONTAL);
    upgradeArea->Add(upgradeGroup, 0, wxEXPAND, 0);
    auto* upgradeRows = new wxBoxSizer(wxVERTICAL);
    upgradeGroup->Add(upgradeRows, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    auto* buttonRow = new wxBoxSizer(wxHORIZONTAL);
    upgradeRows->Add(buttonRow, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);

    browseButton_ = new wxButton(panel_, ID_BROWSE_BUTTON, _("Browse"));
    buttonRow->Add(browseButton_, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);

    startButton_ = new wxButton(panel_, ID_START_BUTTON, _("Start"));
    startButton_->SetToolTip(_("Begin upgrade with file listed, if none, you will be asked to open file"));
    buttonRow->Add(startButton_, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);

    readButton_ = new wxButton(panel_, ID_READ_BUTTON, _("Read->"));
    buttonRow->Add(readButton_, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);

    const wxString readKinds[] = {_("Programs"), _("Factory Def")};
    readKindChoice_ = new wxComboBox(panel_, ID_READ_KIND_CHOICE, _("Programs"), wxDefaultPosition,
                                     wxDefaultSize, WXSIZEOF(readKinds), readKinds, wxCB_DROPDOWN);
    readKindChoice_->SetStringSelection(_("Programs"));
    buttonRow->Add(readKindChoice_, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);

    convKeyButton_ = new wxButton(panel_, ID_CONV_KEY_BUTTON, _("Conv Key"));
    buttonRow->Add(convKeyButton_, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);

    auto* fileRow = new wxBoxSizer(wxHORIZONTAL);
    upgradeRows->Add(fileRow, 0, wxALL, 0);
    fileRow->Add(5, 5, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    fileLabel_ = new wxStaticText(panel_, wxID_STATIC, wxEmptyString, wxDefaultPosition, wxSize(420, -1), 0);
    fileRow->Add(fileLabel_, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);

    // "COM Port Status" group: the grid, then Auto Restart and the baud rate at the right.
    auto* portBox = new wxStaticBox(panel_, wxID_ANY, _("COM Port Status"));
    auto* portGroup = new wxStaticBoxSizer(portBox, wxVERTICAL);
    column->Add(portGroup, 1, wxEXPAND | wxALL, 5);

    // Shown instead of the grid's empty space while there is no port at all.
    noPortsLabel_ = new wxStaticText(panel_, wxID_STATIC, NoSerialPortsText());
    noPortsLabel_->Wrap(FromDIP(520));
    portGroup->Add(noPortsLabel_, 0, wxEXPAND | wxALL, 5);

    portGrid_ = new wxGrid(panel_, ID_PORT_GRID, wxDefaultPosition, wxDefaultSize,
                           wxSUNKEN_BORDER | wxHSCROLL | wxVSCROLL);
    portGroup->Add(portGrid_, 1, wxEXPAND | wxALL, 5);

    auto* settingsRow = new wxBoxSizer(wxHORIZONTAL);
    portGroup->Add(settingsRow, 0, wxEXPAND | wxALL, 5);
    settingsRow->Add(10, 11, 1, wxALL | wxALIGN_CENTER_VERTICAL, 5);

    autoRestartBox_ = new wxCheckBox(panel_, ID_AUTO_RESTART_BOX, _("Auto Restart"));
    autoRestartBox_->SetValue(false);
    autoRestartBox_->SetToolTip(_("Restart upgrade session when a upgrade session is finished"));
    settingsRow->Add(autoRestartBox_, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);

    settingsRow->Add(5, 5, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    auto* baudLabel = new wxStaticText(panel_, wxID_STATIC, _("Baud Rate: "));
    settingsRow->Add(baudLabel, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);

    // The choice's selection is an index into SupportedBaudRates().
    wxArrayString baudRates;
    for (int rate : VelmarToolSet::SupportedBaudRates())
        baudRates.Add(wxGetTranslation(wxString::Format("%d", rate)));
    const wxString defaultRate = wxGetTranslation(wxString::Format("%d", VelmarToolSet::kDefaultBaudRate));
    baudRateChoice_ = new wxComboBox(panel_, ID_BAUD_RATE_CHOICE, defaultRate, wxDefaultPosition, wxDefaultSize,
                                     baudRates, wxCB_READONLY);
    baudRateChoice_->SetStringSelection(defaultRate);
    settingsRow->Add(baudRateChoice_, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);

    CreatePortGrid();
    FitToPorts();

    upgradeList_.Observers.push_back(this);
    pluggedInPorts_ = VelmarToolSet::AddPluggedInPorts;
    hotPlugTimer_.Start(kHotPlugIntervalMs);
    speedTimer_.Start(kSpeedRefreshIntervalMs);
}

void UpgraderFrame::CreatePortGrid() {
    portGrid_->SetDefaultColSize(50);
    portGrid_->SetDefaultRowSize(kRowHeight);
    portGrid_->SetColLabelSize(kColumnLabelHeight);
    portGrid_->SetRowLabelSize(kRowLabelWidth);

    portGrid_->CreateGrid(0, 0, wxGrid::wxGridSelectCells);
    portGrid_->AppendCols(kPortGridColumns);
    portGrid_->GetTable()->SetAttrProvider(new MyGridCellAttrProvider);
    portGrid_->DisableDragRowSize();
    portGrid_->DisableDragColSize();
    portGrid_->DisableDragGridSize();

    const int widths[] = {StatusColumnWidth(), 180, SpeedColumnWidth(*portGrid_), 50, 35};
    const char* const labels[] = {"Upgrade Status", "Upgrade Progress", "Speed / Left", "Count", "Tick"};
    for (int col = 0; col < kPortGridColumns; ++col) {
        portGrid_->SetColSize(col, widths[col]);
        portGrid_->SetColLabelValue(col, labels[col]);
    }

    // column, editable, alignment, bold, renderer, editor
    const ColumnLook looks[] = {
        {kStatusColumn, false, wxALIGN_LEFT, false, nullptr, nullptr},
        {kProgressColumn, false, kGridsAlignment, false, new wxGridCellProgressRenderer, nullptr},
        {kSpeedColumn, false, wxALIGN_RIGHT, false, nullptr, nullptr},
        {kCountColumn, false, wxALIGN_CENTER, true, nullptr, nullptr},
        {kTickColumn, true, wxALIGN_CENTER, false, new wxGridCellTickRenderer, new wxGridCellBoolEditor},
    };
    for (const ColumnLook& look : looks) SetColumnLook(*portGrid_, look);

    const int lines = VelmarToolSet::TheLineManager().Count();
    portGrid_->AppendRows(lines);
    for (int row = 0; row < lines; ++row) {
        portGrid_->SetRowLabelValue(row, ToWxString(VelmarToolSet::LineLabel(row)));
        SetLineCount(row, 0);
    }
    noPortsLabel_->Show(lines == 0);

    // Tooltips follow the row under the mouse, over its label as over its cells.
    portGrid_->GetGridWindow()->Bind(wxEVT_MOTION, &UpgraderFrame::OnGridMotion, this);
    portGrid_->GetGridRowLabelWindow()->Bind(wxEVT_MOTION, &UpgraderFrame::OnGridMotion, this);
}

int UpgraderFrame::StatusColumnWidth() const {
    int widest = kMinStatusColumnWidth;
    const wxFont font = portGrid_->GetDefaultCellFont();
    for (const std::string& text : LongestStatusTexts()) {
        int width = 0;
        int height = 0;
        portGrid_->GetTextExtent(ToWxString(text), &width, &height, nullptr, nullptr, &font);
        widest = std::max(widest, width + kCellTextMargin);
    }
    return widest;
}

void UpgraderFrame::FitToPorts() {
    // The grid's own width: row labels, every column, and room for a vertical scroll bar
    // (GTK's overlay bar reports no width, so a fixed allowance instead).
    int columns = portGrid_->GetRowLabelSize();
    for (int col = 0; col < portGrid_->GetNumberCols(); ++col) columns += portGrid_->GetColSize(col);
    const int scrollBar = std::max(wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, portGrid_), kScrollBarAllowance);
    const int gridWidth = columns + scrollBar + kGridBorderAllowance;
    const int headerHeight = portGrid_->GetColLabelSize() + kGridBorderAllowance;
    const wxSize gridMinimum(gridWidth, headerHeight + kMinVisibleRows * kRowHeight);
    portGrid_->SetMinSize(gridMinimum);

    const wxSize minimumClient = topSizer_->GetMinSize();
    SetMinClientSize(minimumClient);

    // Tall enough for every row, but no taller than the screen's work area.
    int wantedHeight = minimumClient.y - gridMinimum.y + headerHeight +
                       std::max(kMinVisibleRows, portGrid_->GetNumberRows()) * kRowHeight;
    const int displayIndex = wxDisplay::GetFromWindow(this);
    const wxRect screen = wxDisplay(displayIndex == wxNOT_FOUND ? 0u : static_cast<unsigned>(displayIndex))
                              .GetClientArea();
    const int decorations = GetSize().y - GetClientSize().y;
    if (screen.height > 0) wantedHeight = std::min(wantedHeight, screen.height - std::max(decorations, 0));
    SetClientSize(wxSize(minimumClient.x, std::max(wantedHeight, minimumClient.y)));
    panel_->Layout();
}

void UpgraderFrame::OnEraseBackground(wxEraseEvent&) {
    // Nothing: the panel covers the whole client area.
}
