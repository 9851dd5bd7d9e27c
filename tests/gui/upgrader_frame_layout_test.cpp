// The main window as built: controls, identifiers, labels, layout, the port grid, row
// shading and the progress bar drawing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/dcmemory.h>
#include <wx/statbox.h>
#include <wx/tooltip.h>

#include "app/app.h"
#include "gui/grid_cell_attr_provider.h"
#include "gui/grid_cell_progress_renderer.h"
#include "support/upgrader_frame_fixture.h"

// Builds the main window over four lines and compares it with literal identifiers, labels, sizes,
// sizer settings and cell attributes. The layout tests look controls up by number through Find,
// while the sizer test flattens the sizer tree with Walk and Describe into LayoutEntry values that
// are compared as one list. The attribute provider is also tested alone, without a window. The
// drawing tests go through Draw, which renders one cell into a bitmap and returns its pixels as a
// DrawnCell. Grid attributes and renderers are reference counted, so what a getter hands out has
// to be released with DecRef.
SL_GUI_TEST_ENVIRONMENT(RavenflasherApp);

namespace {

using sl_test::UpgraderFrameFixture;

class UpgraderFrameLayoutTest : public UpgraderFrameFixture {
protected:
    // Four lines give two even and two odd rows, enough to see the shading alternate. The row
    // loops below use the same number as a literal and have to change with it.
    int LineCount() const override { return 4; }

    // Finds a control by identifier and checks its class in one step: the cast gives null both for
    // a missing window and for one of another class. The check is an EXPECT because an ASSERT
    // needs a function returning void, so callers test the pointer themselves before using it.
    template <typename Control>
    Control* Find(int id) {
        auto* control = dynamic_cast<Control*>(frame_->FindWindow(id));
        EXPECT_NE(control, nullptr) << "no control of the expected class with id " << id;
        return control;
    }
};

TEST_F(UpgraderFrameLayoutTest, FrameIsResizableWithTitleAndIdentifier) {
    EXPECT_EQ(frame_->GetId(), 10000);
    EXPECT_EQ(frame_->GetTitle(), "Software Loader");
    const long style = frame_->GetWindowStyleFlag();
    for (long flag : {wxCAPTION, wxSYSTEM_MENU, wxMINIMIZE_BOX, wxMAXIMIZE_BOX, wxCLOSE_BOX, wxRESIZE_BORDER})
        EXPECT_TRUE(style & flag) << flag;
    // One size on Linux, the sizes of the icon resource on Windows.
    ASSERT_GE(frame_->GetIcons().GetIconCount(), 1u);
    // The count differs by platform, so only the validity of each icon is checked, not how many
    // there are.
    for (size_t i = 0; i < frame_->GetIcons().GetIconCount(); ++i)
        EXPECT_TRUE(frame_->GetIcons().GetIconByIndex(i).IsOk()) << i;
    EXPECT_EQ(TheMainFrame, frame_);
}

TEST_F(UpgraderFrameLayoutTest, ButtonsHaveTheirIdentifiersLabelsAndTooltips) {
    struct Case {
        int id;
        const char* label;
        const char* tooltip;
    };
    // An empty tooltip string means that the button must have no tooltip, so adding one to the
    // window also needs a change here.
    const Case cases[] = {
        {10002, "Browse", ""},
        {10006, "Start", "Begin upgrade with file listed, if none, you will be asked to open file"},
        {10018, "Read->", ""},
        {10005, "Conv Key", ""},
    };
    for (const Case& c : cases) {
        auto* button = Find<wxButton>(c.id);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->GetLabel(), c.label);
        EXPECT_EQ(button->GetToolTipText(), c.tooltip) << c.label;
        // The buttons have to be children of the panel 10001, not of a static box or the frame,
        // although the sizer tree places them inside the 'Upgrade' box.
        EXPECT_EQ(button->GetParent()->GetId(), 10001) << c.label;
    }
}

TEST_F(UpgraderFrameLayoutTest, ChoicesAndCheckBoxHaveTheirItemsAndStartValues) {
    auto* readKind = Find<wxComboBox>(10021);
    ASSERT_NE(readKind, nullptr);
    EXPECT_EQ(readKind->GetCount(), 2u);
    EXPECT_EQ(readKind->GetString(0), "Programs");
    EXPECT_EQ(readKind->GetString(1), "Factory Def");
    EXPECT_EQ(readKind->GetSelection(), 0);
    // Without the read-only style the text part of this box accepts typing, unlike the baud rate
    // box below, where only the listed rates can be chosen.
    EXPECT_FALSE(readKind->HasFlag(wxCB_READONLY));

    auto* baud = Find<wxComboBox>(10014);
    ASSERT_NE(baud, nullptr);
    // The order matters as well as the texts, since the start value is checked by position: index
    // 9 is the last of the ten, "115200".
    const char* rates[] = {"110", "300", "1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"};
    ASSERT_EQ(baud->GetCount(), 10u);
    for (unsigned i = 0; i < 10; ++i) EXPECT_EQ(baud->GetString(i), rates[i]);
    EXPECT_EQ(baud->GetSelection(), 9);
    EXPECT_EQ(baud->GetValue(), "115200");
    EXPECT_TRUE(baud->HasFlag(wxCB_READONLY));
    EXPECT_TRUE(baud->IsEnabled());
    EXPECT_EQ(baud, frame_->BaudRateChoice());

    auto* autoRestart = Find<wxCheckBox>(10007);
    ASSERT_NE(autoRestart, nullptr);
    EXPECT_EQ(autoRestart->GetLabel(), "Auto Restart");
    EXPECT_FALSE(autoRestart->GetValue());
    EXPECT_EQ(autoRestart->GetToolTipText(), "Restart upgrade session when a upgrade session is finished");
    EXPECT_EQ(autoRestart, frame_->AutoRestartBox());
}

// One line per sizer entry: depth, what it holds, proportion, flags, border.
struct LayoutEntry {
    int depth;
    std::string what;
    int proportion;
    // Holds the border sides, alignment and expand bits together. They are compared as one number,
    // so an extra bit fails the test just as a missing one does.
    int flags;
    int border;
    // Lets the whole expected and actual lists be compared with a single EXPECT_EQ on the vectors.
    bool operator==(const LayoutEntry& o) const {
        return depth == o.depth && what == o.what && proportion == o.proportion && flags == o.flags &&
               border == o.border;
    }
};

// GoogleTest finds this operator through the type's namespace and uses it to print entries when
// the lists differ; otherwise it would show raw bytes. Depth becomes leading spaces, so a printed
// list reads as a tree. The stream is set back to decimal after the flags, or the border and later
// numbers would come out in hexadecimal.
std::ostream& operator<<(std::ostream& out, const LayoutEntry& e) {
    return out << std::string(static_cast<size_t>(e.depth), ' ') << e.what << " prop " << e.proportion << " flags 0x"
               << std::hex << e.flags << std::dec << " border " << e.border;
}

// Accepts box sizers only: the static cast is valid for wxBoxSizer and for wxStaticBoxSizer, which
// derives from it, but not for a grid sizer. A horizontal static box labelled Upgrade gives "box
// 'Upgrade' H", a plain vertical sizer gives "V".
std::string Describe(wxSizer* sizer) {
    const bool vertical = static_cast<wxBoxSizer*>(sizer)->GetOrientation() == wxVERTICAL;
    std::string what = vertical ? "V" : "H";
    if (auto* group = dynamic_cast<wxStaticBoxSizer*>(sizer))
        what = "box '" + group->GetStaticBox()->GetLabel().utf8_string() + "' " + what;
    return what;
}

// The specific classes are tried before the fallback, which puts the label first, as in "Browse
// 10002". Static texts carry their label in quotes because two of them share the identifier 5105
// and could not be told apart by number.
std::string Describe(wxWindow* window) {
    if (auto* grid = dynamic_cast<wxGrid*>(window)) return "grid " + std::to_string(grid->GetId());
    if (dynamic_cast<wxComboBox*>(window)) return "combo " + std::to_string(window->GetId());
    if (dynamic_cast<wxStaticText*>(window))
        return "text " + std::to_string(window->GetId()) + " '" + window->GetLabel().utf8_string() + "'";
    return window->GetLabel().utf8_string() + " " + std::to_string(window->GetId());
}

// Adds each entry before descending into it, so a sizer is followed directly by its content, one
// level deeper. The sizer passed in gets no entry itself; depth 0 means its direct children.
void Walk(wxSizer* sizer, int depth, std::vector<LayoutEntry>& out) {
    for (wxSizerItem* item : sizer->GetChildren()) {
        std::string what;
        // An item holds a sizer, a window or a spacer. The spacer is the remaining case and has no
        // name or identifier, so its minimum size stands for it.
        if (item->IsSizer()) what = Describe(item->GetSizer());
        else if (item->IsWindow()) what = Describe(item->GetWindow());
        else what = "spacer " + std::to_string(item->GetMinSize().x) + "x" + std::to_string(item->GetMinSize().y);
        out.push_back({depth, what, item->GetProportion(), item->GetFlag(), item->GetBorder()});
        if (item->IsSizer()) Walk(item->GetSizer(), depth + 1, out);
    }
}

TEST_F(UpgraderFrameLayoutTest, SizerTreeHasItsProportionsFlagsAndBorders) {
    auto* panel = Find<wxPanel>(10001);
    ASSERT_NE(panel, nullptr);
    wxSizer* top = panel->GetSizer();
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(Describe(top), "H");

    const int centreV = wxALL | wxALIGN_CENTER_VERTICAL;
    const int centreH = wxALL | wxALIGN_CENTER_HORIZONTAL;
    // Expanding at every level down to the grid, which takes the window's extra room.
    const std::vector<LayoutEntry> expected = {
        {0, "H", 1, wxEXPAND | wxALL, 5},
        {1, "V", 1, wxEXPAND | wxTOP | wxBOTTOM | wxRIGHT, 5},
        {2, "V", 0, wxEXPAND | wxALL, 5},
        {3, "box 'Upgrade' H", 0, wxEXPAND, 0},
        {4, "V", 0, centreV, 5},
        {5, "H", 0, centreH, 5},
        {6, "Browse 10002", 0, centreV, 5},
        {6, "Start 10006", 0, centreV, 5},
        {6, "Read-> 10018", 0, centreV, 5},
        {6, "combo 10021", 0, centreV, 5},
        {6, "Conv Key 10005", 0, centreV, 5},
        {5, "H", 0, wxALL, 0},
        {6, "spacer 5x5", 0, centreV, 5},
        {6, "text 5105 ''", 0, centreV, 5},
        {2, "box 'COM Port Status' V", 1, wxEXPAND | wxALL, 5},
        // Hidden while there are ports; its text wraps as the font says.
        {3, "text 5105 '" + frame_->NoPortsLabel()->GetLabel().utf8_string() + "'", 0, wxEXPAND | wxALL, 5},
        {3, "grid 10003", 1, wxEXPAND | wxALL, 5},
        {3, "H", 0, wxEXPAND | wxALL, 5},
        {4, "spacer 10x11", 1, centreV, 5},
        {4, "Auto Restart 10007", 0, centreV, 5},
        {4, "spacer 5x5", 0, centreV, 5},
        {4, "text 5105 'Baud Rate: '", 0, centreV, 5},
        {4, "combo 10014", 0, centreV, 5},
    };
    std::vector<LayoutEntry> actual;
    Walk(top, 0, actual);
    EXPECT_EQ(actual, expected);

    EXPECT_EQ(frame_->FileLabel()->GetSize().x, 420);
    EXPECT_EQ(frame_->FileLabel()->GetLabel(), "");
    // As wide as the content, at least as tall, and never smaller than it.
    EXPECT_EQ(frame_->GetClientSize().x, top->GetMinSize().x);
    EXPECT_GE(frame_->GetClientSize().y, top->GetMinSize().y);
    EXPECT_EQ(frame_->GetMinClientSize(), top->GetMinSize());
}

TEST_F(UpgraderFrameLayoutTest, PortGridHasOneRowPerLineAndItsGeometry) {
    wxGrid& grid = Grid();
    EXPECT_EQ(grid.GetId(), 10003);
    ASSERT_EQ(grid.GetNumberRows(), 4);
    ASSERT_EQ(grid.GetNumberCols(), 5);
    // Every column is visible without scrolling.
    int columns = grid.GetRowLabelSize();
    // The sum starts with the row labels because the grid's client area includes them. With the
    // smallest widths accepted below it is 60 + 200 + 180 + 51 + 50 + 35 = 576 pixels.
    for (int c = 0; c < grid.GetNumberCols(); ++c) columns += grid.GetColSize(c);
    EXPECT_GE(grid.GetClientSize().GetWidth(), columns);
    EXPECT_EQ(grid.GetDefaultRowSize(), 19);
    EXPECT_EQ(grid.GetColLabelSize(), 25);
    EXPECT_EQ(grid.GetRowLabelSize(), 60);
    // Dragging is off for rows, columns and grid lines alike, so the sizes checked here stay as
    // the window sets them.
    EXPECT_FALSE(grid.CanDragRowSize(0));
    EXPECT_FALSE(grid.CanDragColSize(0));
    EXPECT_FALSE(grid.CanDragGridSize());
    EXPECT_EQ(grid.GetSelectionMode(), wxGrid::wxGridSelectCells);

    // The status and speed columns are measured from their texts (upgrader_frame_scaling_test).
    EXPECT_GE(grid.GetColSize(kStatusColumn), 200);
    EXPECT_EQ(grid.GetColSize(kProgressColumn), 180);
    EXPECT_GT(grid.GetColSize(kSpeedColumn), 50);
    EXPECT_EQ(grid.GetColSize(kCountColumn), 50);
    EXPECT_EQ(grid.GetColSize(kTickColumn), 35);
    const char* labels[] = {"Upgrade Status", "Upgrade Progress", "Speed / Left", "Count", "Tick"};
    for (int col = 0; col < 5; ++col) EXPECT_EQ(grid.GetColLabelValue(col), labels[col]);
    for (int row = 0; row < 4; ++row) {
        // Labels count from one while rows and lines count from zero: row 0 is "COM1" and row 3 is
        // "COM4".
        EXPECT_EQ(grid.GetRowLabelValue(row), wxString::Format("COM%d", row + 1));
        EXPECT_EQ(grid.GetRowSize(row), 19);
        EXPECT_EQ(Cell(row, kStatusColumn), "");
        EXPECT_EQ(Cell(row, kProgressColumn), "");
        EXPECT_EQ(Cell(row, kSpeedColumn), "");
        // The count starts as the text "0", whereas the other cells start empty; an unticked box
        // is the empty string.
        EXPECT_EQ(Cell(row, kCountColumn), "0");
        EXPECT_EQ(Cell(row, kTickColumn), "");
    }
}

TEST_F(UpgraderFrameLayoutTest, ColumnAttributesSetEditingAlignmentAndDrawing) {
    wxGrid& grid = Grid();
    struct Case {
        int col;
        bool readOnly;
        int horizontal, vertical;
    };
    // Column 1 keeps the default alignment: the renderer centres its own text.
    int defaultH = 0, defaultV = 0;
    // The defaults are read from the grid instead of written as constants, so the progress column
    // is compared with whatever alignment this grid uses.
    grid.GetDefaultCellAlignment(&defaultH, &defaultV);
    const Case cases[] = {
        {0, true, wxALIGN_LEFT, wxALIGN_CENTER},
        {1, true, defaultH, defaultV},
        {2, true, wxALIGN_RIGHT, wxALIGN_CENTER},
        {3, true, wxALIGN_CENTER, wxALIGN_CENTER},
        {4, false, wxALIGN_CENTER, wxALIGN_CENTER},
    };
    for (const Case& c : cases) {
        // One even and one odd row are checked because odd rows get their attribute through the
        // shading provider. Row 1 shows that shading keeps the column's alignment and read-only
        // setting.
        for (int row = 0; row < 2; ++row) {
            EXPECT_EQ(grid.IsReadOnly(row, c.col), c.readOnly) << c.col;
            int h = 0, v = 0;
            grid.GetCellAlignment(row, c.col, &h, &v);
            EXPECT_EQ(h, c.horizontal) << c.col;
            EXPECT_EQ(v, c.vertical) << c.col;
        }
    }

    wxGridCellRenderer* progress = grid.GetCellRenderer(1, kProgressColumn);
    EXPECT_NE(dynamic_cast<wxGridCellProgressRenderer*>(progress), nullptr);
    // GetCellRenderer and GetCellEditor return a counted reference, so each of the three pointers
    // is released after its class has been checked.
    progress->DecRef();
    wxGridCellRenderer* tick = grid.GetCellRenderer(1, kTickColumn);
    EXPECT_NE(dynamic_cast<wxGridCellBoolRenderer*>(tick), nullptr);
    tick->DecRef();
    wxGridCellEditor* tickEditor = grid.GetCellEditor(1, kTickColumn);
    EXPECT_NE(dynamic_cast<wxGridCellBoolEditor*>(tickEditor), nullptr);
    tickEditor->DecRef();

    const wxFont countFont = grid.GetCellFont(0, kCountColumn);
    EXPECT_EQ(countFont.GetPointSize(), 9);
    EXPECT_EQ(countFont.GetFamily(), wxFONTFAMILY_SWISS);
    EXPECT_EQ(countFont.GetWeight(), wxFONTWEIGHT_BOLD);
    EXPECT_EQ(countFont.GetStyle(), wxFONTSTYLE_NORMAL);
}

TEST_F(UpgraderFrameLayoutTest, OddRowsAreShadedInEveryColumn) {
    const wxColour shaded(230, 230, 230);
    const wxColour plain = Grid().GetDefaultCellBackgroundColour();
    // If the default background were this same grey, the loop below would pass without any
    // shading, so the test stops here in that case.
    ASSERT_NE(plain, shaded);
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 5; ++col)
            EXPECT_EQ(Grid().GetCellBackgroundColour(row, col), row % 2 ? shaded : plain) << row << "," << col;
}

// Covers the provider's three cases for odd rows: no stored attribute gives grey 222, a stored one
// without a background gives a copy with grey 230, and a stored one with its own background comes
// back unchanged. For an even row with nothing stored the result is null. The window test above
// sees 230 in all columns.
TEST(GridCellAttrProviderTest, OddRowsGetGreyUnlessTheCellHasItsOwnColour) {
    MyGridCellAttrProvider provider;
    EXPECT_EQ(provider.GetAttr(0, 0, wxGridCellAttr::Any), nullptr);

    wxGridCellAttr* fallback = provider.GetAttr(1, 0, wxGridCellAttr::Any);
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->GetBackgroundColour(), wxColour(222, 222, 222));
    fallback->DecRef();

    auto* plain = new wxGridCellAttr;
    // SetAttr takes over the reference from new, so the test never releases plain or red. Only the
    // pointers returned by GetAttr are released, once each.
    provider.SetAttr(plain, 3, 1);
    wxGridCellAttr* shaded = provider.GetAttr(3, 1, wxGridCellAttr::Any);
    ASSERT_NE(shaded, nullptr);
    // The result has to be another object: colouring the stored attribute itself would change it
    // for every later use.
    EXPECT_NE(shaded, plain);
    EXPECT_EQ(shaded->GetBackgroundColour(), wxColour(230, 230, 230));
    EXPECT_FALSE(plain->HasBackgroundColour());  // the stored attribute is left alone
    shaded->DecRef();

    auto* red = new wxGridCellAttr;
    red->SetBackgroundColour(*wxRED);
    provider.SetAttr(red, 5, 2);
    wxGridCellAttr* own = provider.GetAttr(5, 2, wxGridCellAttr::Any);
    EXPECT_EQ(own, red);
    own->DecRef();
}

TEST_F(UpgraderFrameLayoutTest, NoPortsGiveAGridWithLabelsAndNoRows) {
    // The fixture has already built a window over four lines. It is closed before the lines are
    // replaced, and the new one is built afterwards, because a window makes its first rows from
    // the lines present at that moment.
    CloseFrame();
    sl_test::InstallIdleLines(0);
    frame_ = new UpgraderFrame(nullptr);
    EXPECT_EQ(Grid().GetNumberRows(), 0);
    EXPECT_EQ(Grid().GetNumberCols(), 5);
    EXPECT_EQ(Grid().GetColLabelValue(0), "Upgrade Status");
}

// --- progress bar drawing -----------------------------------------------------------

struct DrawnCell {
    wxImage image;
    wxColour At(int x, int y) const { return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)); }
    // Stops at the first pixel that passes. Tests use it for text, whose exact pixels depend on
    // the font, and with a negated condition to show that the whole cell has one colour.
    bool Any(const std::function<bool(const wxColour&)>& test) const {
        for (int y = 0; y < image.GetHeight(); ++y)
            for (int x = 0; x < image.GetWidth(); ++x)
                if (test(At(x, y))) return true;
        return false;
    }
};

class ProgressRendererTest : public UpgraderFrameFixture {
protected:
    static constexpr int kWidth = 180;
    static constexpr int kHeight = 19;

    // Puts the text into row 0 and lets a renderer draw that cell into a bitmap of its own, so
    // nothing has to be visible on screen. Row 0 is not shaded, which is why the tests expect the
    // grid's default background.
    DrawnCell Draw(const wxString& text) {
        Grid().SetCellValue(0, kProgressColumn, text);
        wxBitmap bitmap(kWidth, kHeight, 24);
        {
            // The inner block ends the context's life before the conversion below, because a
            // bitmap should not be read as an image while it is still selected into a context.
            wxMemoryDC dc(bitmap);
            dc.SetBackground(wxBrush(wxColour(255, 0, 255)));  // whatever the renderer leaves shows
            dc.Clear();
            // The call returns a counted reference, given back by DecRef once the drawing is done.
            wxGridCellAttr* attr = Grid().GetOrCreateCellAttr(0, kProgressColumn);
            wxGridCellProgressRenderer renderer;
            renderer.Draw(Grid(), *attr, dc, wxRect(0, 0, kWidth, kHeight), 0, kProgressColumn, false);
            attr->DecRef();
        }
        return {bitmap.ConvertToImage()};
    }
};

// Thresholds instead of exact colours, because smoothed text blends with what lies behind it. Bar
// blue and the magenta fill fail this test for lack of green, and bar green (117, 195, 55) is
// neither white nor dark.
bool IsWhite(const wxColour& c) { return c.Red() > 200 && c.Green() > 200 && c.Blue() > 200; }
bool IsDark(const wxColour& c) { return c.Red() < 80 && c.Green() < 80 && c.Blue() < 80; }

TEST_F(ProgressRendererTest, FullBarIsBlueWithWhiteText) {
    const DrawnCell cell = Draw("100");
    const wxColour blue(0, 0, 255);
    EXPECT_EQ(cell.At(0, 0), blue);
    EXPECT_EQ(cell.At(kWidth - 1, 0), blue);
    // The opposite corner shows that the bar fills the full height as well as the full width.
    // Corners are used because the centred text does not reach them.
    EXPECT_EQ(cell.At(kWidth - 1, kHeight - 1), blue);
    EXPECT_TRUE(cell.Any(IsWhite)) << "no white text";
}

TEST_F(ProgressRendererTest, HalfBarIsGreenOverHalfTheWidthWithBlackText) {
    const DrawnCell cell = Draw("50");
    const wxColour green(117, 195, 55);
    const wxColour background = Grid().GetDefaultCellBackgroundColour();
    EXPECT_EQ(cell.At(0, 0), green);
    // Half of 180 is 90, so the bar covers columns 0 to 89 and column 90 is the first with the
    // background. The top pixel row is read because the text sits in the middle of the cell.
    EXPECT_EQ(cell.At(kWidth / 2 - 1, 0), green);
    EXPECT_EQ(cell.At(kWidth / 2, 0), background);
    EXPECT_EQ(cell.At(kWidth - 1, kHeight - 1), background);
    EXPECT_TRUE(cell.Any(IsDark)) << "no black text";
}

TEST_F(ProgressRendererTest, EmptyCellDrawsOnlyTheBackgroundAndZeroOnlyItsText) {
    const wxColour background = Grid().GetDefaultCellBackgroundColour();
    const DrawnCell empty = Draw("");
    // Each pixel has to be background, so this also fails if the renderer leaves some of the
    // magenta uncovered.
    EXPECT_FALSE(empty.Any([&](const wxColour& c) { return c != background; }));

    const DrawnCell zero = Draw("0");
    // The left corner is where a bar would begin, so background there means that zero draws no
    // bar, while the dark pixels show that it still draws its text. That is the difference from an
    // empty cell.
    EXPECT_EQ(zero.At(0, 0), background);
    EXPECT_TRUE(zero.Any(IsDark)) << "no text 0 %";
}

}  // namespace
