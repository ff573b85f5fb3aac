// The Display menu's toggles, the Oscilloscope's Cursors mode, Trace
// Properties' drawing styles, Show Tree Info and the Windows menu's icon
// configuration on sweeps recorded on the simulated rig (the model-9/10
// board with the model cell, the real sweep cycle storing into an
// experiment file and drawing through the display route). What is drawn
// is read from the window's pixels and placed by the test's own scaling;
// the Y and X windows are compared with the stored samples and with the
// display rules' arithmetic done here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "acquisition/interface/iocontrol/IOControls.h"
#include "platform/toolkit/ToolkitClipboard.h"
#include "platform/toolkit/ToolkitPicture.h"
#include "tests/ui/windows/DialogTestSupport.h"
#include "replay/ShowVivero.h"
#include "replay/TreeDialog.h"
#include "ui/dialogs/CopyToClipboard.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "ui/dialogs/ModDialogTools.h"
#include "tests/display/oscilloscope/OsciRigFixture.h"

namespace oscidisplaymenurig {

using namespace oscirig;

class OsciDisplayMenuRig : public OsciRigFixture {
 protected:
  // The window's Y pixel row of `amps` in the Y window now shown.
  static int32_t RowOf(double amps) {
    const Graphics::GraphicsWindow* w = Display::GetOnScreenWindow();
    const auto& e = StimBase::State.TraceDisplay[1];
    return w->bottom -
           static_cast<int32_t>(std::lround((amps - e.YBottom) / (e.YTop - e.YBottom) * (w->bottom - w->top)));
  }
  // Pixels of `colour` in the drawing area's row `v`.
  static int32_t InRow(int32_t v, uint32_t colour) {
    const Graphics::GraphicsWindow* w = Display::GetOnScreenWindow();
    int32_t n = 0;
    for (int32_t h = w->left + 1; h < w->right; ++h) n += PixelAt(h, v) == colour;
    return n;
  }
  static double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
  static double Max(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }
  static bool Checked(const std::string& title) {
    return ModMenus::GetItemChecked(MainMenus::DisplayMenu, menutest::Item(MainMenus::DisplayMenu, title));
  }
  // An item of the Display menu's "Labeling" submenu.
  static void Label(const std::string& item) {
    ModMenus::ExecuteMenuProc(MainMenus::GridModeMenu, menutest::Item(MainMenus::GridModeMenu, item));
    Framework::Drain();
  }
  // Pressed at `from`, moved to `to`, released there: a drag in the drawing area.
  static void Drag(ToolkitTypes::Point from, ToolkitTypes::Point to) {
    ToolkitEvents::PostMouseDown(from);
    ToolkitEvents::PostMouseMove(to);
    ToolkitEvents::PostMouseUp(to);
    Framework::Drain();
  }
};

// A step from -70 mV to 0 mV (10..60 ms of a 70-ms sweep) under the
// Display menu's page and scaling toggles.
// - Overlay Pages: on a 20-ms page, "->" moves a tenth of a page and
//   erases; with Overlay Pages it moves a whole page and the page before
//   stays drawn under the new one.
// - Fixed X-width off: the X window is the StartTime..EndTime fraction of
//   the sweep; on again, it keeps what is shown as the fixed window.
// - Auto Y-scale on a series of three steps (0, +20, +40 mV): the Y window
//   spans the series' samples with a 2 % band; Fixed Y-scale keeps it as
//   the fixed window; both off, the display gain and offset take it over.
// - Freeze Zero Line keeps the picture: the offset is converted into
//   display fractions and the Y window stays; Show Zero Line draws a line
//   in the grid colour on the row of 0 A.
TEST_F(OsciDisplayMenuRig, PageAndScalingTogglesOnARecordedStep) {
  auto& s = Setup::Settings;
  Record(1, 0.0, 0.0);
  const double hold = kHolding / kRInput;
  const auto& shown = StimBase::State.TraceDisplay[1];

  {
    SCOPED_TRACE("Overlay Pages");
    ASSERT_FALSE(s.OverlayPages);
    s.FixedXmax = 0.02;
    Click(13);  // Repaint: the first 20-ms page
    ASSERT_EQ(DrawnAt(0.005, hold, 0.02), 'r');
    for (int i = 0; i < 10; ++i) Click(32);
    EXPECT_NEAR(StimBase::State.PageNumber, 2.0, 1e-9);
    EXPECT_EQ(DrawnAt(0.005, 0.0, 0.02), 'r') << "25 ms: the step";
    EXPECT_EQ(DrawnAt(0.005, hold, 0.02), '-') << "the first page is erased";
    Click(29);  // the first page
    Pick(MainMenus::DisplayMenu, "Overlay Pages");
    EXPECT_TRUE(s.OverlayPages);
    EXPECT_TRUE(Checked("Overlay Pages"));
    Click(32);
    EXPECT_NEAR(StimBase::State.PageNumber, 2.0, 1e-9) << "one click, one page";
    EXPECT_NEAR(shown.XLeft, 0.02, 1e-9);
    EXPECT_EQ(DrawnAt(0.005, 0.0, 0.02), 'r') << "25 ms: the step";
    EXPECT_NE(DrawnAt(0.005, hold, 0.02), '-') << "5 ms of the first page stays drawn";
    Pick(MainMenus::DisplayMenu, "Overlay Pages");
    EXPECT_FALSE(s.OverlayPages);
    Click(29);
    s.FixedXmax = kSweep;
  }

  {
    SCOPED_TRACE("Fixed X-width");
    s.StartTime = 0.0;
    s.EndTime = 0.5;
    Pick(MainMenus::DisplayMenu, "Fixed X-width");
    EXPECT_FALSE(s.FixedXWidth);
    EXPECT_NEAR(shown.XLeft, 0.0, 1e-12);
    EXPECT_NEAR(shown.XRight, 0.5 * kSweep, 1e-9) << "half the sweep";
    Pick(MainMenus::DisplayMenu, "Fixed X-width");
    EXPECT_TRUE(s.FixedXWidth);
    EXPECT_NEAR(s.FixedXmin, 0.0, 1e-12);
    EXPECT_NEAR(s.FixedXmax, 0.5 * kSweep, 1e-9) << "what was shown becomes the fixed window";
    EXPECT_NEAR(shown.XRight, 0.5 * kSweep, 1e-9);
    s.FixedXmax = kSweep;
    Click(13);
  }

  {
    SCOPED_TRACE("Auto Y-scale, Fixed Y-scale");
    Pick(MainMenus::DisplayMenu, "Auto Y-scale");
    EXPECT_TRUE(s.AutoYScaling);
    EXPECT_FALSE(s.FixedYScale) << "the two exclude each other";
    EXPECT_TRUE(Checked("Auto Y-scale"));
    EXPECT_FALSE(Checked("Fixed Y-scale"));
    Record(3, 0.0, 0.02);
    SeriesRecord* series = LastSeries();
    double lo = 1e300, hi = -1e300;
    for (int32_t w = 1; w <= 3; ++w) {
      TraceRecord* trace = TraceOf(series, w);
      const double zero = s.SubtractZero ? trace->ZeroOffset : 0.0;
      const std::vector<double> v = StoredSamples(trace);
      ASSERT_FALSE(v.empty());
      lo = std::min(lo, Min(v) - zero);
      hi = std::max(hi, Max(v) - zero);
    }
    const double band = 0.02 * (hi - lo);
    EXPECT_NEAR(shown.YBottom, lo - band, 1e-3 * (hi - lo));
    EXPECT_NEAR(shown.YTop, hi + band, 1e-3 * (hi - lo));

    // Fixed Y-scale takes the window shown over as its fixed window; off
    // again, the display gain and offset take it over: the trace's range
    // through a gain of 2R / (hi - lo), centred on the window's middle.
    const double autoLo = shown.YBottom, autoHi = shown.YTop;
    Pick(MainMenus::DisplayMenu, "Fixed Y-scale");
    EXPECT_TRUE(s.FixedYScale);
    EXPECT_FALSE(s.AutoYScaling);
    EXPECT_DOUBLE_EQ(s.FixedYmin[1], autoLo);
    EXPECT_DOUBLE_EQ(s.FixedYmax[1], autoHi);
    EXPECT_DOUBLE_EQ(shown.YBottom, autoLo);
    EXPECT_DOUBLE_EQ(shown.YTop, autoHi);
    s.FreezeZeroLine = false;
    Pick(MainMenus::DisplayMenu, "Fixed Y-scale");
    EXPECT_FALSE(s.FixedYScale || s.AutoYScaling);
    TraceRecord* trace = TraceOf(series, 3);
    const double range = trace->YRange, off = trace->YOffset;
    const double gain = 2 * range / (autoHi - autoLo);
    const double offset = -((autoHi + autoLo) / 2) / (autoHi - autoLo) / gain;
    EXPECT_NEAR(s.DispGain[1], gain, 1e-12 * gain);
    EXPECT_NEAR(s.DispOffset[1], offset, 1e-12);
    EXPECT_NEAR(shown.YTop, autoHi - off / gain, 1e-9 * (autoHi - autoLo));
    EXPECT_NEAR(shown.YBottom, autoLo - off / gain, 1e-9 * (autoHi - autoLo));
  }

  {
    SCOPED_TRACE("Freeze Zero Line, Show Zero Line");
    Click(22);  // "><": centred on the sweep's mean, an offset of its own
    const double top = shown.YTop, bottom = shown.YBottom;
    const double gain = s.DispGain[1], offset = s.DispOffset[1];
    ASSERT_GT(std::fabs(offset), 0.01);
    Pick(MainMenus::DisplayMenu, "Freeze Zero Line");
    EXPECT_TRUE(s.FreezeZeroLine);
    EXPECT_TRUE(Checked("Freeze Zero Line"));
    EXPECT_NEAR(s.DispOffset[1], offset * gain, 1e-12) << "the offset in display fractions";
    Click(13);
    EXPECT_NEAR(shown.YTop, top, 1e-9 * (top - bottom)) << "the picture stays";
    EXPECT_NEAR(shown.YBottom, bottom, 1e-9 * (top - bottom));
    Pick(MainMenus::DisplayMenu, "Freeze Zero Line");
    EXPECT_NEAR(s.DispOffset[1], offset, 1e-12);

    Label("   No Labels");
    const int32_t zeroRow = RowOf(0.0);
    ASSERT_GT(zeroRow, Display::GetOnScreenWindow()->top);
    ASSERT_LT(zeroRow, Display::GetOnScreenWindow()->bottom);
    const int32_t width = Display::GetOnScreenWindow()->right - Display::GetOnScreenWindow()->left;
    EXPECT_EQ(InRow(zeroRow, 0x00FF00), 0);
    Pick(MainMenus::DisplayMenu, "Show Zero Line");
    EXPECT_TRUE(s.ZeroLine);
    EXPECT_TRUE(Checked("Show Zero Line"));
    int32_t line = 0;
    for (int32_t dv = -1; dv <= 1; ++dv) line = std::max(line, InRow(zeroRow + dv, 0x00FF00));
    EXPECT_GT(line, width / 2) << "a line across the window on the row of 0 A";
    Pick(MainMenus::DisplayMenu, "Show Zero Line");
    EXPECT_FALSE(s.ZeroLine);
    EXPECT_EQ(Count(0x00FF00), 0);
  }
}

// The Oscilloscope's Cursors mode with the analysis function's bounds
// at a quarter and three quarters of the 70-ms sweep: a drag nearer the
// right bound moves the right bound onto the mouse, one nearer the left
// bound the left one, as fractions of the whole trace; "<-" steps the left
// bound one pixel. Both bounds are drawn as lines down the window in the
// trace colour; "To Notebook" writes nothing in this mode.
TEST_F(OsciDisplayMenuRig, CursorsModeMovesTheAnalysisBounds) {
  Record(1, 0.0, 0.0);
  // A busy machine: every poll of the event loop comes due at once, so the
  // drag loop's first poll takes the movement and the release together.
  // The drag must end where the button came up all the same.
  struct BusyClock {
    ModDialogLoop::ClockProc saved = ModDialogLoop::Clock;
    BusyClock() {
      ModDialogLoop::Clock = [] {
        static double t = 0;
        return t += 1.0;
      };
    }
    ~BusyClock() { ModDialogLoop::Clock = saved; }
  } busy;
  // The Analysis window's cursor button brings the Oscilloscope forward in
  // Cursors mode; its "Cursors" switch shows then.
  EXPECT_TRUE(ModDialog::BringToFront(OsciDialog::Dialog));
  OsciDialog::SetCursors();
  Framework::Drain();
  ASSERT_TRUE(StimBase::State.DragCursors);
  ASSERT_TRUE(Item(10).visible);
  const Graphics::GraphicsWindow* w = Display::GetOnScreenWindow();
  ASSERT_NE(w, nullptr);
  const double px = kSweep / (w->right - w->left);
  Drag(Global(0.045, 0.0), Global(0.06, 0.0));
  EXPECT_NEAR(function_.RBound, 0.06 / kSweep, 2 * px / kSweep);
  EXPECT_NEAR(function_.LBound, 0.25, 1e-12) << "the left bound stays";
  Drag(Global(0.02, 0.0), Global(0.01, 0.0));
  EXPECT_NEAR(function_.LBound, 0.01 / kSweep, 2 * px / kSweep);
  EXPECT_NEAR(function_.RBound, 0.06 / kSweep, 2 * px / kSweep) << "the right bound stays";
  const double left = function_.LBound;
  Click(1);  // "<-": the left bound one pixel to the left
  EXPECT_NEAR(function_.LBound, left - px / kSweep, 0.01 * px / kSweep);

  // The drawn bounds: a line in the trace colour down most of the window.
  const auto column = [&](double t) {
    const int32_t h = w->left + static_cast<int32_t>(std::lround(t / kSweep * (w->right - w->left)));
    int32_t n = 0;
    for (int32_t dh = -1; dh <= 1; ++dh)
      for (int32_t v = w->top + 1; v < w->bottom; ++v) n += Pure(PixelAt(h + dh, v));
    return n;
  };
  const int32_t height = w->bottom - w->top;
  EXPECT_GT(column(function_.LBound * kSweep), height / 2);
  EXPECT_GT(column(function_.RBound * kSweep), height / 2);
  EXPECT_LT(column(0.03), height / 4) << "no line between the bounds";
  const size_t lines = NotebookCapture::Lines().size();
  Click(3);  // To Notebook
  EXPECT_EQ(NotebookCapture::Lines().size(), lines);
  Click(10);  // the "Cursors" switch off
  EXPECT_FALSE(StimBase::State.DragCursors);
  EXPECT_FALSE(Item(10).visible);
}

// Trace Properties' drawing styles on a step (10..60 ms) recorded once:
// with "Vectors" the samples are joined, so the step's fall at 60 ms is a
// line down from 0 A to the holding current; without, only the samples are
// drawn, a point every 16 columns, and nothing lies between the two
// levels; "Marker Square" draws squares in their place. Then Display >
// Show Tree Info: Replay > Show of the series lists the series' parameters
// in the Notebook before drawing it, and nothing once switched off.
// Windows > Enable Icon Configuration moves the hidden window lists of the
// Oscilloscope and the Replay window to their places, and hides them again
// when picked again, leaving nothing of them behind.
TEST_F(OsciDisplayMenuRig, DrawingStylesTreeInfoAndIconConfiguration) {
  auto& s = Setup::Settings;
  Record(1, 0.0, 0.0);
  const double hold = kHolding / kRInput;

  Pick(MainMenus::DisplayMenu, "Trace Properties");
  ASSERT_TRUE(TraceProperty::Dialog.open);
  const auto click = [](int32_t item) {
    ToolkitEvents::AdvanceTicks(60);
    ToolkitEvents::PostClick(Framework::Middle(TraceProperty::Dialog, *DialogTypes::ItemOf(TraceProperty::Dialog, item)),
                             0);
    Framework::Drain();
  };
  // Red pixels between the two levels' rows (three pixels off each) in the
  // columns around 60 ms.
  const auto between = [&]() {
    const int32_t top = RowOf(0.0) + 3, bottom = RowOf(hold) - 3;
    const Graphics::GraphicsWindow* w = Display::GetOnScreenWindow();
    const int32_t h = w->left + static_cast<int32_t>(std::lround(0.06 / kSweep * (w->right - w->left)));
    int32_t n = 0;
    for (int32_t dh = -2; dh <= 2; ++dh)
      for (int32_t v = top; v <= bottom; ++v) n += Pure(PixelAt(h + dh, v));
    return n;
  };
  // Trace 1's marker list set to its entry `k` (0 "No Marker" .. 6 "Marker
  // Square"), as a macro plays it back.
  const auto marker = [](uint16_t k) {
    DialogTypes::MacroItem entry{};
    DialogTypes::ClearMacroItem(entry);
    Strings::Assign(entry.name, "TrProperties");
    entry.item = 80 + 1;
    entry.value.pair.word = k;
    ModDialog::PlaybackItem(TraceProperty::Dialog, entry, true);
  };
  ASSERT_EQ(s.DrawKind[1] & 0x3F4, 4) << "drawn with vectors, no marker";
  const int32_t fall = RowOf(hold) - RowOf(0.0) - 6;
  const int32_t width = Display::GetOnScreenWindow()->right - Display::GetOnScreenWindow()->left;
  EXPECT_GE(between(), fall) << "the fall is a line";
  EXPECT_GT(TracePixels(), width) << "a line through every column";

  // Markers without vectors: one on every 16th column of the samples.
  marker(1);      // "Marker Point"
  click(44 + 1);  // "Vectors" of trace 1 off
  click(2);       // Repaint
  EXPECT_EQ(s.DrawKind[1] & 0x3F4, 1 << 4) << "points, no vectors";
  EXPECT_EQ(between(), 0) << "nothing between the two levels";
  const int32_t points = TracePixels();
  EXPECT_GT(points, 0);
  EXPECT_LE(points, width / 16 + 2) << "a point every 16 columns";

  marker(6);  // "Marker Square"
  click(2);
  EXPECT_EQ(s.DrawKind[1] & 0x3F4, 1 << 9);
  EXPECT_GT(TracePixels(), 4 * points) << "a square for each point";
  EXPECT_EQ(between(), 0);

  marker(0);
  click(44 + 1);
  click(2);
  EXPECT_EQ(s.DrawKind[1] & 0x3F4, 4);
  EXPECT_GE(between(), fall);
  click(1);  // Done

  {
    SCOPED_TRACE("Show Tree Info");
    ASSERT_FALSE(s.ShowTreeInfo);
    const auto shownLines = [&]() {
      NotebookCapture::ClearLines();
      TreeProcs::NewSelection(LastSeries(), false);
      Pick(MainMenus::ReplayMenu, "Show");
      std::vector<std::string> lines;
      for (const auto& l : NotebookCapture::Lines()) lines.push_back(l.text);
      return lines;
    };
    // The Parameters window, as start-up makes it, holds what the listing
    // writes.
    ShowVivero::InitModule();
    ASSERT_TRUE(ShowVivero::Initialize());
    struct Closed {
      ~Closed() { ShowVivero::Shutdown(); }
    } closed;
    const std::vector<std::string> plain = shownLines();
    Pick(MainMenus::DisplayMenu, "Show Tree Info");
    EXPECT_TRUE(s.ShowTreeInfo);
    EXPECT_TRUE(Checked("Show Tree Info"));
    const std::vector<std::string> info = shownLines();
    // An empty line, the series' row of the Parameters window's default
    // columns (its label, the sequence's name, ...) and the row of the
    // amplifier state stored with it (the rig's model-10 USB amplifier in
    // voltage clamp): written by the Show of a series and again by the
    // series' display, as the route has it.
    ASSERT_EQ(info.size(), plain.size() + 6) << ::testing::PrintToString(info);
    for (size_t at : {size_t{0}, size_t{3}}) {
      EXPECT_EQ(info[at], "");
      EXPECT_EQ(info[at + 1].rfind("SERIES_1_", 0), 0u) << info[at + 1];
      EXPECT_NE(info[at + 1].find("\"Step\""), std::string::npos) << info[at + 1];
      EXPECT_EQ(info[at + 2].rfind("QOR10_USB, V-Clamp, ", 0), 0u) << info[at + 2];
    }
    Pick(MainMenus::DisplayMenu, "Show Tree Info");
    EXPECT_FALSE(s.ShowTreeInfo);
    EXPECT_EQ(shownLines(), plain);
  }

  {
    SCOPED_TRACE("Enable Icon Configuration");
    // The window lists of the Oscilloscope and of the Replay window.
    struct Window {
      DialogTypes::DialogRecord* dialog;
      int32_t list;
    };
    const Window windows[] = {{&OsciDialog::Dialog, 43}, {&TreeDialog::Dialog, TreeDialog::kWindowSwitch}};
    // Pixels of the list's place, inside the window, that are not the
    // window's background. Both lists lie at the right edge of their
    // windows, mostly beyond it.
    const auto drawn = [](const Window& w, const ToolkitTypes::Rect& r) {
      const auto port = ToolkitWindows::GetWindowPort(w.dialog->macWindow);
      const ToolkitTypes::Rect bounds = ToolkitWindows::GetWindowPortBounds(w.dialog->macWindow);
      const DialogTypes::RGBColor c = DialogTypes::ItemOf(*w.dialog, 0)->backColor;
      const uint32_t back = (c.red >> 8) << 16 | (c.green >> 8) << 8 | (c.blue >> 8);
      int32_t n = 0;
      for (int32_t v = std::max(r.top, bounds.top); v < std::min(r.bottom, bounds.bottom); ++v)
        for (int32_t h = std::max(r.left, bounds.left); h < std::min(r.right, bounds.right); ++h)
          n += ToolkitDraw::GetPixel32(port, static_cast<int16_t>(h), static_cast<int16_t>(v)) != back;
      return n;
    };
    std::vector<int32_t> before;
    for (const Window& w : windows) {
      ASSERT_TRUE(w.dialog->open && w.dialog->visible);
      const ToolkitTypes::Rect hidden = DialogTypes::ItemOf(*w.dialog, w.list)->rect;
      ASSERT_LT(hidden.left, 0) << "hidden while not configuring";
      ToolkitTypes::Rect place = hidden;
      place.left = static_cast<int16_t>(-hidden.right);
      place.right = static_cast<int16_t>(-hidden.left);
      before.push_back(drawn(w, place));
    }
    Pick(MainMenus::MainMenu, "Enable Icon Configuration");
    Framework::Drain();
    EXPECT_EQ(ModDialogTools::ConfigMode, 1);
    std::vector<ToolkitTypes::Rect> places;
    for (const Window& w : windows) {
      const ToolkitTypes::Rect r = DialogTypes::ItemOf(*w.dialog, w.list)->rect;
      EXPECT_GT(r.left, 0) << "moved into the window";
      places.push_back(r);
    }
    Pick(MainMenus::MainMenu, "Enable Icon Configuration");
    Framework::Drain();
    EXPECT_EQ(ModDialogTools::ConfigMode, 0);
    for (size_t k = 0; k < 2; ++k) {
      SCOPED_TRACE(k == 0 ? "Oscilloscope" : "Replay");
      EXPECT_LT(DialogTypes::ItemOf(*windows[k].dialog, windows[k].list)->rect.left, 0);
      EXPECT_EQ(drawn(windows[k], places[k]), before[k]) << "nothing of the list is left in the window";
    }
  }
}

// Edit > Copy with the Oscilloscope in front after a recording puts the
// picture of its drawing area on the clipboard: framed by the area and
// drawing in the trace colour (red, as the settings give it); the window
// on the screen keeps the trace.
TEST_F(OsciDisplayMenuRig, EditCopyPutsTheDrawingAreasPictureOnTheClipboard) {
  Record(1, 0.0, 0.0);
  EXPECT_TRUE(ModDialog::BringToFront(OsciDialog::Dialog));
  Framework::Drain();
  (void)ToolkitClipboard::ClearCurrentScrap();  // clearing cannot fail: always noErr
  Pick(ModMenus::EditMenu, "Copy");
  int32_t size = 0;
  ASSERT_EQ(ToolkitClipboard::GetScrapFlavorSize(ToolkitClipboard::kPictFlavor, size), 0);
  ASSERT_GT(size, 10);
  std::vector<uint8_t> picture(static_cast<size_t>(size));
  ASSERT_EQ(ToolkitClipboard::GetScrapFlavorData(ToolkitClipboard::kPictFlavor, size, picture.data()), 0);
  ToolkitTypes::Rect frame{};
  ASSERT_TRUE(ToolkitPicture::ReadFrame(picture, frame));
  const ToolkitTypes::Rect area = Item(6).rect;  // the drawing area
  EXPECT_EQ(frame.right - frame.left, area.right - area.left);
  EXPECT_EQ(frame.bottom - frame.top, area.bottom - area.top);
  // The foreground colour opcode (0x001A) with the trace colour 65535, 0, 0.
  const uint8_t red[] = {0x00, 0x1A, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00};
  EXPECT_NE(std::search(picture.begin(), picture.end(), std::begin(red), std::end(red)), picture.end());
  EXPECT_EQ(DrawnAt(0.005, kHolding / kRInput), 'r') << "the screen keeps the trace";
}

// Edit > Copy with the option key held copies the whole Oscilloscope
// window instead of its drawing area: a picture as large as the window,
// holding its buttons' titles and a frame around the whole window; so does
// a plain Copy of the I/O Control window, which has no copy of its own. With
// shift held as well the picture goes into a file the user names: the
// chooser proposes "Dialog_Oscilloscope.Pict" in the experiment's folder,
// and the file holds 512 empty bytes and then the same picture.
std::vector<dialogtest::Snapshot> gChoosers;
TEST_F(OsciDisplayMenuRig, OptionCopyPutsTheWholeWindowsPictureOnTheClipboardOrInAFile) {
  // No picture folder yet, as the program starts.
  CopyToClipboard::InitModule();
  Record(1, 0.0, 0.0);
  EXPECT_TRUE(ModDialog::BringToFront(OsciDialog::Dialog));
  Framework::Drain();
  const ToolkitTypes::Rect window = ToolkitWindows::GetWindowContentRect(OsciDialog::Dialog.macWindow);
  const int32_t width = window.right - window.left, height = window.bottom - window.top;
  const auto has = [](const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& part) {
    return std::search(bytes.begin(), bytes.end(), part.begin(), part.end()) != bytes.end();
  };
  const auto text = [](const std::string& t) { return std::vector<uint8_t>(t.begin(), t.end()); };
  // A frame (opcode 0x0030) around the whole picture: each of its sides
  // on the picture's edge or one pixel inside it.
  const auto framed = [](const std::vector<uint8_t>& picture, const ToolkitTypes::Rect& f) {
    const auto word = [&](size_t k) { return static_cast<int16_t>(picture[k] << 8 | picture[k + 1]); };
    for (size_t i = 0; i + 10 <= picture.size(); i += 2) {
      if (picture[i] != 0 || picture[i + 1] != 0x30) continue;
      if (std::abs(word(i + 2) - f.top) <= 1 && std::abs(word(i + 4) - f.left) <= 1 &&
          std::abs(word(i + 6) - f.bottom) <= 1 && std::abs(word(i + 8) - f.right) <= 1)
        return true;
    }
    return false;
  };
  // The whole window on the clipboard: from the Oscilloscope with the
  // option key held; from the I/O Control window, which has no copy of its
  // own, without.
  const struct {
    const char* what;
    DialogTypes::DialogRecord* dialog;
    uint16_t modifiers;
    std::vector<std::string> titles;
  } copies[] = {{"Oscilloscope", &OsciDialog::Dialog, ToolkitTypes::optionKey, {"Repaint", "Wipe"}},
                {"I/O Control", &IOControls::Dialog, 0, {"DA-Channels", "AD-Channels"}}};
  for (const auto& c : copies) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(ModDialog::BringToFront(*c.dialog));
    Framework::Drain();
    (void)ToolkitClipboard::ClearCurrentScrap();  // clearing cannot fail: always noErr
    Pick(ModMenus::EditMenu, "Copy", c.modifiers);
    int32_t size = 0;
    ASSERT_EQ(ToolkitClipboard::GetScrapFlavorSize(ToolkitClipboard::kPictFlavor, size), 0);
    std::vector<uint8_t> picture(static_cast<size_t>(size));
    ASSERT_EQ(ToolkitClipboard::GetScrapFlavorData(ToolkitClipboard::kPictFlavor, size, picture.data()), 0);
    ToolkitTypes::Rect frame{};
    ASSERT_TRUE(ToolkitPicture::ReadFrame(picture, frame));
    const ToolkitTypes::Rect shown = ToolkitWindows::GetWindowContentRect(c.dialog->macWindow);
    EXPECT_EQ(frame.right - frame.left, shown.right - shown.left);
    EXPECT_EQ(frame.bottom - frame.top, shown.bottom - shown.top);
    for (const std::string& title : c.titles) EXPECT_TRUE(has(picture, text(title))) << title;
    EXPECT_TRUE(framed(picture, frame));
  }
  const ToolkitTypes::Rect area = Item(6).rect;
  EXPECT_GT(width, area.right - area.left) << "more than the Oscilloscope's drawing area";
  EXPECT_EQ(DrawnAt(0.005, kHolding / kRInput), 'r') << "the screen keeps the trace";

  EXPECT_TRUE(ModDialog::BringToFront(OsciDialog::Dialog));
  Framework::Drain();
  gChoosers.clear();
  ToolkitDialogs::SetResponder(
      [](ToolkitDialogs::DialogRef d, int16_t templateId, int16_t& itemHit, void*) {
        if (templateId != 3901) return false;
        gChoosers.push_back(dialogtest::Take(d));
        itemHit = 1;  // the proposal taken
        return true;
      },
      nullptr);
  (void)ToolkitClipboard::ClearCurrentScrap();  // clearing cannot fail: always noErr
  Pick(ModMenus::EditMenu, "Copy", ToolkitTypes::optionKey | ToolkitTypes::shiftKey);
  ToolkitDialogs::SetResponder(nullptr, nullptr);
  ASSERT_EQ(gChoosers.size(), 1u);
  const std::vector<std::string>& fields = gChoosers[0].texts;
  EXPECT_NE(std::find(fields.begin(), fields.end(), "Dialog_Oscilloscope.Pict"), fields.end())
      << ::testing::PrintToString(fields);
  ASSERT_TRUE(std::filesystem::exists(P("Dialog_Oscilloscope.Pict")));
  const std::string file = Get("Dialog_Oscilloscope.Pict");
  ASSERT_GT(file.size(), 512u);
  EXPECT_EQ(file.substr(0, 512), std::string(512, '\0'));
  const std::vector<uint8_t> stored(file.begin() + 512, file.end());
  ToolkitTypes::Rect storedFrame{};
  ASSERT_TRUE(ToolkitPicture::ReadFrame(stored, storedFrame));
  EXPECT_EQ(storedFrame.right - storedFrame.left, width);
  EXPECT_EQ(storedFrame.bottom - storedFrame.top, height);
  EXPECT_TRUE(has(stored, text("Wipe")));
  EXPECT_TRUE(framed(stored, storedFrame));
  int32_t size = 0;
  EXPECT_NE(ToolkitClipboard::GetScrapFlavorSize(ToolkitClipboard::kPictFlavor, size), 0) << "nothing on the clipboard";
}

// Display > Auto Show: with it off, stepping the Replay window's selection
// from sweep 1 to sweep 2 of a recorded series (its "down" button) draws
// nothing in the wiped Oscilloscope; with it on, stepping back up draws
// sweep 1's step (0 mV), and down again sweep 2's (+40 mV) alone.
TEST_F(OsciDisplayMenuRig, AutoShowDrawsTheSweepTheReplayWindowStepsTo) {
  Record(2, 0.0, 0.04);
  SeriesRecord* series = LastSeries();
  const auto step = [](int32_t button) {
    EXPECT_TRUE(ModDialog::BringToFront(TreeDialog::Dialog));
    ModDialogLoop::ActiveTerminal = TreeDialog::Dialog.terminal;
    ModDialogLoop::ActiveDialogPtr = &TreeDialog::Dialog;
    ToolkitEvents::AdvanceTicks(60);
    ToolkitEvents::PostClick(Framework::Middle(TreeDialog::Dialog, *TreeDialog::ItemVector[button]));
    Framework::Drain();
  };
  TreeProcs::NewSelection(Tree::Get(series, 1), false);
  Click(14);  // Wipe
  ASSERT_EQ(TracePixels(), 0);
  if (Setup::Settings.AutoShow) Pick(MainMenus::DisplayMenu, "Auto Show");
  ASSERT_FALSE(Setup::Settings.AutoShow);
  step(TreeDialog::kScrollDown);
  ASSERT_EQ(StimBase::State.DataFile.Target, Tree::Get(series, 2));
  EXPECT_EQ(TracePixels(), 0) << "nothing shown";
  Pick(MainMenus::DisplayMenu, "Auto Show");
  EXPECT_TRUE(Setup::Settings.AutoShow);
  EXPECT_TRUE(Checked("Auto Show"));
  step(TreeDialog::kScrollUp);
  ASSERT_EQ(StimBase::State.DataFile.Target, Tree::Get(series, 1));
  EXPECT_EQ(DrawnAt(0.04, 0.0), 'r') << "sweep 1's step";
  step(TreeDialog::kScrollDown);
  EXPECT_EQ(DrawnAt(0.04, 0.04 / kRInput), 'r') << "sweep 2's step";
  EXPECT_EQ(DrawnAt(0.04, 0.0), '-');
}

}  // namespace oscidisplaymenurig
