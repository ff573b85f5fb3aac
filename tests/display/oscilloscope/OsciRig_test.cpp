// The Oscilloscope window and the Display menu on sweeps recorded on the
// simulated rig (the model-9/10 board with the model cell, the real sweep
// cycle storing into an experiment file and drawing through the display
// route): the panel's buttons clicked with the mouse (Freeze, Wipe, the
// page arrows, Auto Swp, Reset Y, centring), the scan and measure cursors
// placed with the mouse in the drawing area and their Notebook lines (in
// either number form of Notebook > Scientific Notation), and the Display
// menu's overlay toggles, Labeling, 3D Mode and Trace Properties. What is
// drawn is read from the window's pixels and compared with the model
// cell's currents placed by the test's own X and Y scaling.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "replay/TreeDialog.h"
#include "sim/amplifier/AmplCell.h"
#include "tests/display/oscilloscope/OsciRigFixture.h"

namespace {

using namespace oscirig;

class OsciRig : public OsciRigFixture {};

// One sweep stepping from -70 mV to 0 mV. The drawn trace lies at the
// cell's currents; the scan cursor read at the holding level and on the
// step gives the step's amplitude as V/R; the measure cursor's line names
// the dragged difference; a lasso dragged over the step becomes the window; the page arrows walk a 20-ms page through the sweep
// to its end and "R" goes back to the first page; Freeze keeps the picture
// while a second series is recorded and draws it when released; Auto Swp,
// centring and Reset Y scale the page from its samples; Wipe clears it.
TEST_F(OsciRig, PanelButtonsAndScanOnARecordedStep) {
  constexpr double kLevel = -0.02;
  Record(1, kLevel, 0.0);
  SeriesRecord* series = LastSeries();
  ASSERT_NE(series, nullptr);
  const double hold = kHolding / kRInput;  // the cell sits at the holding potential
  EXPECT_EQ(DrawnAt(0.005, hold), 'r') << "the holding current before the step";
  EXPECT_EQ(DrawnAt(0.04, kLevel / kRInput), 'r') << "the step's current";
  EXPECT_EQ(DrawnAt(0.04, hold), '-');

  {
    SCOPED_TRACE("scan");
    Click(9);  // Scan
    ASSERT_TRUE(StimBase::State.ScanCursors);
    // A click in the drawing area puts the scan on the sample under the
    // mouse (a pixel spans about two samples); "->>" clicked three times
    // quickly steps three times ten samples.
    const auto clickAt = [&](double t) {
      const ToolkitTypes::Point at = Global(t, hold);
      ToolkitEvents::PostMouseDown(at);
      ToolkitEvents::PostMouseUp(at);
      Framework::Drain();
    };
    clickAt(0.002);
    const int32_t first = CursorUt::ScanIndex;
    EXPECT_NEAR(first, 20, 3);
    for (int i = 0; i < 3; ++i) Click(5);  // ->> : ten samples each
    ASSERT_EQ(CursorUt::ScanIndex, first + 30);
    const double before = CursorUt::MeasureYpos;
    Click(3);  // To Notebook
    EXPECT_NE(LastLine().find("[" + std::to_string(first + 30) + "]:"), std::string::npos) << LastLine();
    clickAt(0.059);
    EXPECT_NEAR(CursorUt::ScanIndex, 590, 3);
    const double amplitude = CursorUt::MeasureYpos - before;
    EXPECT_NEAR(amplitude, (kLevel - kHolding) / kRInput, 0.05 * std::fabs(kLevel - kHolding) / kRInput);
    Click(3);
    EXPECT_EQ(LastLine().rfind("Trace 1[" + std::to_string(CursorUt::ScanIndex) + "]:   ", 0), 0u) << LastLine();
    EXPECT_NEAR(LastValue(), kLevel / kRInput, 0.05 * std::fabs(kLevel) / kRInput) << LastLine();
  }

  {
    SCOPED_TRACE("measure");
    // Measure: pressed on the holding current at 5 ms, dragged onto the
    // step at 40 ms: the Notebook line ends with the difference, in
    // engineering form, then in scientific form once Notebook > Scientific
    // Notation is picked.
    Click(8);
    ASSERT_TRUE(StimBase::State.MeasureCursors);
    const double step = (kLevel - kHolding) / kRInput;
    for (bool scientific : {false, true}) {
      if (scientific) Pick(TermWindow::Menu, "Scientific Notation");
      ASSERT_EQ(Setup::Settings.ScientUnits, scientific);
      const ToolkitTypes::Point from = Global(0.005, hold), to = Global(0.04, kLevel / kRInput);
      ToolkitEvents::PostMouseDown(from);
      ToolkitEvents::PostMouseMove(to);
      ToolkitEvents::PostMouseUp(to);
      Framework::Drain();
      Click(3);
      EXPECT_NE(LastLine().find(" diff: "), std::string::npos) << LastLine();
      EXPECT_EQ(LastLine().find("E-") != std::string::npos, scientific) << LastLine();
      // Within two pixels of the window the test set.
      const Graphics::GraphicsWindow* w = Display::GetOnScreenWindow();
      ASSERT_NE(w, nullptr);
      EXPECT_NEAR(LastValue(), step, 2 * (kYMax - kYMin) / (w->bottom - w->top)) << LastLine();
    }
    Click(8);  // Measure off
    EXPECT_FALSE(StimBase::State.MeasureCursors || StimBase::State.ScanCursors);
  }

  {
    SCOPED_TRACE("page arrows");
    Setup::Settings.FixedXmax = 0.02;  // a 20-ms page of the 70-ms sweep
    const auto& shown = StimBase::State.TraceDisplay[1];
    Click(32);  // page right: a tenth of a page
    EXPECT_NEAR(StimBase::State.PageNumber, 1.1, 1e-9);
    EXPECT_NEAR(shown.XLeft, 0.002, 1e-9);
    EXPECT_NEAR(shown.XRight, 0.022, 1e-9);
    // The holding current drawn from 0.002 s on: at 3 ms it is 1 ms into the page.
    EXPECT_EQ(DrawnAt(0.001, hold, 0.02), 'r');
    const int64_t beeps = HostSystem::BeepCount();
    for (int i = 0; i < 30; ++i) Click(32);
    // The last page ends with the sweep: page 3.5 of 20-ms pages, and a
    // beep for each click beyond it.
    EXPECT_NEAR(StimBase::State.PageNumber, 3.5, 1e-9);
    EXPECT_NEAR(shown.XRight, kSweep, 1e-9);
    EXPECT_EQ(HostSystem::BeepCount(), beeps + 6);
    // 0.05..0.07 s: the step ends at 60 ms, 10 ms into the page.
    EXPECT_EQ(DrawnAt(0.005, kLevel / kRInput, 0.02), 'r');
    EXPECT_EQ(DrawnAt(0.015, hold, 0.02), 'r');
    Click(29);  // "R": the first page
    EXPECT_DOUBLE_EQ(StimBase::State.PageNumber, 1.0);
    EXPECT_NEAR(shown.XLeft, 0.0, 1e-12);
    Setup::Settings.FixedXmax = kSweep;
    Click(13);  // Repaint
  }

  {
    SCOPED_TRACE("freeze");
    Click(12);  // Freeze
    ASSERT_TRUE(OsciDialog::Frozen());
    Record(1, 0.05, 0.0);
    EXPECT_EQ(DrawnAt(0.04, kLevel / kRInput), 'r') << "the first series' step stays";
    EXPECT_EQ(DrawnAt(0.04, 0.05 / kRInput), '-') << "the new series is not drawn";
    Click(12);  // released: the last sweep drawn
    EXPECT_FALSE(OsciDialog::Frozen());
    EXPECT_EQ(DrawnAt(0.04, 0.05 / kRInput), 'r');
  }

  {
    SCOPED_TRACE("lasso");
    // Pressed on the drawing area away from any cursor, dragged across the
    // step and held (a second on the cursor clock), released: the
    // rectangle becomes the fixed X and Y window, within a pixel.
    CursorUt::Clock = &HeldClock;
    const double t0 = 0.01, t1 = 0.05, y0 = -1.5e-10, y1 = 0.5e-10;
    const ToolkitTypes::Point from = Global(t0, y1), to = Global(t1, y0);
    ToolkitEvents::PostMouseDown(from);
    ToolkitEvents::PostMouseMove(Global(0.03, 0.0));
    ToolkitEvents::PostMouseMove(to);
    ToolkitEvents::PostMouseUp(to);
    Framework::Drain();
    const auto& s = Setup::Settings;
    const Graphics::GraphicsWindow* w = Display::GetOnScreenWindow();
    ASSERT_NE(w, nullptr);
    const double px = kSweep / (w->right - w->left), py = (kYMax - kYMin) / (w->bottom - w->top);
    EXPECT_NEAR(s.FixedXmin, t0, 2 * px);
    EXPECT_NEAR(s.FixedXmax, t1, 2 * px);
    EXPECT_NEAR(s.FixedYmin[1], y0, 2 * py);
    EXPECT_NEAR(s.FixedYmax[1], y1, 2 * py);
    EXPECT_NEAR(StimBase::State.TraceDisplay[1].XRight, s.FixedXmax, 1e-12) << "redrawn in the new window";
    Setup::Settings.FixedXmin = 0;
    Setup::Settings.FixedXmax = kSweep;
  }

  {
    SCOPED_TRACE("auto, centre, reset");
    TraceRecord* trace = TraceOf(LastSeries(), 1);
    const std::vector<double> samples = StoredSamples(trace);
    ASSERT_EQ(samples.size(), 700u);
    const auto [lo, hi] = std::minmax_element(samples.begin(), samples.end());
    const auto& shown = StimBase::State.TraceDisplay[1];
    Click(25);  // Auto Swp: min..max of the page with 5 % margins
    EXPECT_NEAR(shown.YBottom, *lo - 0.05 * (*hi - *lo), 1e-3 * (*hi - *lo));
    EXPECT_NEAR(shown.YTop, *hi + 0.05 * (*hi - *lo), 1e-3 * (*hi - *lo));
    const double span = shown.YTop - shown.YBottom;
    double mean = 0;
    for (double v : samples) mean += v / static_cast<double>(samples.size());
    Click(22);  // "><": centred on the page's mean, the span kept
    EXPECT_NEAR((shown.YTop + shown.YBottom) / 2, mean, 1e-3 * span);
    EXPECT_NEAR(shown.YTop - shown.YBottom, span, 1e-6 * span);
    Click(20);  // "R": the full recording range
    EXPECT_NEAR(shown.YTop, trace->YRange, 1e-6 * trace->YRange);
    EXPECT_NEAR(shown.YBottom, -trace->YRange, 1e-6 * trace->YRange);
  }

  Click(14);  // Wipe
  EXPECT_EQ(TracePixels(), 0);
  EXPECT_STREQ(Item(11).text, "");
}

// Three sweeps stepping to 0, +20 and +40 mV, recorded after the Display
// menu's toggles are picked: without overlay only the last sweep stays
// drawn; Overlay Sweeps keeps all three in the trace colour; Dimmed Overlay
// draws the earlier ones dimmed; Overlay Series keeps the previous
// series' sweeps under the next series.
TEST_F(OsciRig, OverlayTogglesFromTheDisplayMenu) {
  const double levels[3] = {0.0, 0.02, 0.04};
  struct Case {
    const char* name;
    std::vector<const char*> picks;
    const char* drawn;  // at each level, first sweep first
  };
  const Case cases[] = {
      {"no overlay", {}, "--r"},
      {"Overlay Sweeps", {"Overlay Sweeps"}, "rrr"},
      {"Dimmed Overlay", {"Dimmed Overlay"}, "ddr"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* item : c.picks) Pick(MainMenus::DisplayMenu, item);
    Record(3, levels[0], 0.02);
    std::string drawn;
    for (double level : levels) drawn += DrawnAt(0.04, level / kRInput);
    EXPECT_EQ(drawn, c.drawn);
  }
  ASSERT_TRUE(Setup::Settings.OverlaySweeps && Setup::Settings.GrayBackTrace);
  Pick(MainMenus::DisplayMenu, "Dimmed Overlay");
  Pick(MainMenus::DisplayMenu, "Overlay Series");
  EXPECT_TRUE(Setup::Settings.OverlayAll);
  Record(1, -0.03, 0.0);
  EXPECT_EQ(DrawnAt(0.04, -0.03 / kRInput), 'r') << "the new series";
  EXPECT_EQ(DrawnAt(0.04, 0.04 / kRInput), 'r') << "the previous series' last sweep stays";
  // Overlay Sweeps off takes Overlay Series with it: the next series is drawn alone.
  Pick(MainMenus::DisplayMenu, "Overlay Sweeps");
  EXPECT_FALSE(Setup::Settings.OverlayAll);
  Record(1, 0.04, 0.0);
  EXPECT_EQ(DrawnAt(0.04, 0.04 / kRInput), 'r');
  EXPECT_EQ(DrawnAt(0.04, -0.03 / kRInput), '-');
}

// "Step" records the voltage monitor beside the current (cabled to the
// configured voltage input, the board's 10 V/V), as a channel added in the
// Dovur Generator's AD list makes it: a copy of channel 1 without a DA, on
// that input, in volts. Two sweeps stepping to 0 and +40 mV; trace 2 drawn
// in blue within -200..+50 mV. The recording leaves both traces of its last
// sweep drawn. The Replay window, Auto Show on, steps from
// sweep 1's current (trace 1, shown with Replay > Show) to its potential
// (trace 2) and then to sweep 2's current:
// - Overlay Traces off: each trace shown alone;
// - on: sweep 1's potential joins its current; sweep 2, a new sweep, is
//   shown alone again.
TEST_F(OsciRig, OverlayTracesKeepsASweepsTracesTogetherAsTheReplayStepsThroughThem) {
  auto& s = Setup::Settings;
  const int32_t input = s.VoltageIn;
  AmplCell::AttachVmon(input, 10.0);
  ASSERT_TRUE(Tree::Copy(stimTree, Tree::Get(step, 1), step, 2));
  auto* vmon = static_cast<ChannelRecord*>(Tree::Get(step, 2));
  Strings::Assign(vmon->AdcUnit, "V");
  vmon->AdcKind = 1;
  vmon->AdcChannel = static_cast<int16_t>(input);
  vmon->DacKind = 0;
  vmon->DacChannel = 0;
  vmon->StimToDacFlags = 0;
  vmon->LinkedChannel = 1;
  constexpr double kVMin = -0.2, kVMax = 0.05;
  s.TraceRGB[2] = {0, 0, 65535};
  s.DimmedTraceRGB[2] = {0xA000, 0xA000, 65535};
  s.DrawKind[2] = 1 | 4;
  s.FixedYmin[2] = kVMin;
  s.FixedYmax[2] = kVMax;
  s.AutoShow = true;
  Record(2, 0.0, 0.04);
  SeriesRecord* series = LastSeries();
  ASSERT_EQ(Tree::Entries(series), 2);
  ASSERT_EQ(Tree::Entries(Tree::Get(series, 1)), 2) << "a trace a channel";

  // Whether a value at 40 ms of the trace's Y window is drawn in `colour`
  // (within three pixels).
  const auto at = [](double value, double low, double high, uint32_t colour) {
    const Graphics::GraphicsWindow* w = Display::GetOnScreenWindow();
    if (w == nullptr) return false;
    const int32_t h = w->left + static_cast<int32_t>(std::lround(0.04 / kSweep * (w->right - w->left)));
    const int32_t v = w->bottom - static_cast<int32_t>(std::lround((value - low) / (high - low) * (w->bottom - w->top)));
    for (int32_t dv = -3; dv <= 3; ++dv)
      if (PixelAt(h, v + dv) == colour) return true;
    return false;
  };
  // What is drawn: "I1" sweep 1's current (0 A), "V1" its potential
  // (0 V), "I2" and "V2" sweep 2's (+40 mV over the input resistance, +40
  // mV).
  const auto drawn = [&] {
    std::string d;
    if (at(0.0, kYMin, kYMax, 0xFF0000)) d += "I1 ";
    if (at(0.0, kVMin, kVMax, 0x0000FF)) d += "V1 ";
    if (at(0.04 / kRInput, kYMin, kYMax, 0xFF0000)) d += "I2 ";
    if (at(0.04, kVMin, kVMax, 0x0000FF)) d += "V2 ";
    return d;
  };
  EXPECT_EQ(drawn(), "I2 V2 ") << "the recording leaves the last sweep's traces";
  const auto down = [] {
    EXPECT_TRUE(ModDialog::BringToFront(TreeDialog::Dialog));
    ModDialogLoop::ActiveTerminal = TreeDialog::Dialog.terminal;
    ModDialogLoop::ActiveDialogPtr = &TreeDialog::Dialog;
    ToolkitEvents::AdvanceTicks(60);
    ToolkitEvents::PostClick(Framework::Middle(TreeDialog::Dialog, *TreeDialog::ItemVector[TreeDialog::kScrollDown]));
    Framework::Drain();
  };
  const struct {
    bool overlay;
    const char* drawn[3];  // trace 1, then trace 2 of sweep 1, then sweep 2's trace 1
  } cases[] = {{false, {"I1 ", "V1 ", "I2 "}}, {true, {"I1 ", "I1 V1 ", "I2 "}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.overlay ? "Overlay Traces" : "no overlay");
    if (s.OverlayTraces != c.overlay) Pick(MainMenus::DisplayMenu, "Overlay Traces");
    ASSERT_EQ(s.OverlayTraces, c.overlay);
    ASSERT_FALSE(s.OverlaySweeps);
    const void* traces[3] = {Tree::Get(Tree::Get(series, 1), 1), Tree::Get(Tree::Get(series, 1), 2),
                             Tree::Get(Tree::Get(series, 2), 1)};
    TreeProcs::NewSelection(const_cast<void*>(traces[0]), false);
    Click(14);  // Wipe
    Pick(MainMenus::ReplayMenu, "Show");
    Framework::Drain();
    for (int k = 0; k < 3; ++k) {
      if (k > 0) down();
      ASSERT_EQ(StimBase::State.DataFile.Target, traces[k]) << k;
      EXPECT_EQ(drawn(), c.drawn[k]) << "step " << k;
    }
  }
}

// Three equal sweeps, overlaid, under the Display menu's Labeling and 3D
// Mode submenus and the Trace Properties window. "Grid + Labels" draws the
// grid in its colour, "No Labels" none. "3D Graph - On" shifts each later
// sweep up by the same step, so the equal steps lie on three rows;
// "3D Graph - Color" paints each sample in the colour of its value on the
// black-blue-cyan-green-yellow-red scale over the Y window. Trace
// Properties' "Show" unticked and Repaint leaves the trace undrawn. A
// mode picked redraws the last sweep alone: each is looked at on the next
// series recorded.
TEST_F(OsciRig, LabelingThreeDAndTracePropertiesOnARecordedSeries) {
  auto& s = Setup::Settings;
  Pick(MainMenus::DisplayMenu, "Overlay Sweeps");
  ASSERT_TRUE(s.OverlaySweeps);
  Record(3, 0.0, 0.0);
  const auto red = [](uint32_t p) { return p == 0xFF0000; };
  EXPECT_EQ(RunsAt(0.04, red).size(), 1u) << "the equal sweeps on one another";

  const auto label = [](const std::string& item) {
    ModMenus::ExecuteMenuProc(MainMenus::GridModeMenu, menutest::Item(MainMenus::GridModeMenu, item));
    Framework::Drain();
  };
  label("   Grid + Labels");
  EXPECT_EQ(s.GridMode, 1);
  EXPECT_GT(Count(0x00FF00), 100) << "grid lines";
  label("   No Labels");
  EXPECT_EQ(Count(0x00FF00), 0);
  EXPECT_EQ(RunsAt(0.04, red).size(), 1u) << "the traces are still drawn";

  const auto mode = [](const std::string& item) {
    ModMenus::ExecuteMenuProc(MainMenus::GrafModeMenu, menutest::Item(MainMenus::GrafModeMenu, item));
    Framework::Drain();
  };
  s.GraphdX = 0.0;
  s.GraphdY = 0.1;
  mode("3D Graph - On");
  ASSERT_EQ(s.Graph3D & 1, 1);
  Record(3, 0.0, 0.0);
  std::vector<int32_t> rows = RunsAt(0.04, red);
  ASSERT_EQ(rows.size(), 3u) << "one row per sweep";
  EXPECT_NEAR(rows[1] - rows[0], rows[2] - rows[1], 1) << "equal steps";
  EXPECT_GT(rows[1] - rows[0], 5);
  // The first sweep (row 0 of the series) keeps its place: 0 A at 40 ms.
  EXPECT_EQ(DrawnAt(0.04, 0.0), 'r');

  mode("3D Graph - Color");
  ASSERT_EQ(s.Graph3D & 3, 3);
  Record(3, 0.0, 0.0);
  // 0 A in -200..+200 pA: x = 327675 / 4e-10 * 2e-10 = 163837.5, band 2:
  // green trunc(x - 65535) modulo 65536 = 32766, blue 65535, red 0.
  const uint32_t zeroColour = (32766u >> 8) << 8 | 0xFFu;
  EXPECT_EQ(RunsAt(0.04, red).size(), 0u) << "no sample in the trace colour";
  EXPECT_FALSE(RunsAt(0.04, [&](uint32_t p) { return p == zeroColour; }).empty());
  mode("3D Graph - Color");
  mode("3D Graph - On");
  EXPECT_EQ(s.Graph3D & 3, 0);

  Pick(MainMenus::DisplayMenu, "Trace Properties");
  ASSERT_TRUE(TraceProperty::Dialog.open);
  const auto click = [](int32_t item) {
    ToolkitEvents::PostClick(Framework::Middle(TraceProperty::Dialog, *DialogTypes::ItemOf(TraceProperty::Dialog, item)),
                             0);
    Framework::Drain();
  };
  click(8 + 1);  // "Show" of trace 1 off
  click(2);      // Repaint
  EXPECT_EQ(s.DrawKind[1] & 1, 0);
  EXPECT_EQ(TracePixels(), 0) << "trace 1 is not drawn";
  click(8 + 1);
  click(2);
  EXPECT_EQ(RunsAt(0.04, red).size(), 1u) << "drawn again";
  click(1);  // Done
}

// Page Properties Traces... asks for rows and columns of cells; Replay >
// Print of a recorded series of three sweeps then prints a cell per sweep,
// two to a page: two US Letter pages.
TEST_F(OsciRig, PrintedPagesOfARecordedSeries) {
  Record(3, 0.0, 0.02);
  TreeProcs::NewSelection(LastSeries(), false);
  StimBase::State.ShowAlerts = true;
  gPdf = P("traces.pdf");
  ToolkitDialogs::SetResponder(&AnswerPrinting, nullptr);
  Pick(ModMenus::FileMenu, "Page Properties Traces...");
  const auto& p = Setup::Settings.PrinterParams;
  EXPECT_EQ(p.Values[0], 1);
  EXPECT_EQ(p.Values[1], 2);
  Pick(MainMenus::ReplayMenu, "Print");
  ToolkitDialogs::SetResponder(nullptr, nullptr);
  StimBase::State.ShowAlerts = false;
  const std::string pdf = Get("traces.pdf");
  size_t pages = 0;
  for (size_t at = pdf.find("/Type /Page"); at != std::string::npos; at = pdf.find("/Type /Page", at + 1)) {
    pages += pdf.compare(at, 12, "/Type /Pages") != 0;
  }
  EXPECT_EQ(pages, 2u);
  Printer::Initialize();  // the print job's record goes with the buffer heap
}

}  // namespace
