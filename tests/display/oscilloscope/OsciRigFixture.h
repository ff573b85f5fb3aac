// The Oscilloscope on sweeps recorded on the simulated rig (the model-9/10
// board with the model cell, the real sweep cycle storing into an
// experiment file and drawing through the display route): the window set
// to a fixed X and Y window the test knows, so that what is drawn can be
// read from the window's pixels and compared with the model cell's
// currents placed by the test's own X and Y scaling.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "analysis/OnlineBase.h"
#include "display/oscilloscope/CursorUt.h"
#include "display/oscilloscope/OsciDialog.h"
#include "display/oscilloscope/OsciProcs.h"
#include "display/oscilloscope/TraceProperty.h"
#include "platform/HostSystem.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "platform/toolkit/ToolkitDraw.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "platform/toolkit/ToolkitWindows.h"
#include "shell/MainMenus.h"
#include "tests/protocols/ReplayRigFixture.h"
#include "tests/shell/MenuPickSupport.h"
#include "tests/ui/dialogs/FrameworkTestSupport.h"
#include "ui/dialogs/ModDialog.h"
#include "replay/TreeProcs.h"
#include "ui/windows/ModMenus.h"
#include "ui/windows/Printer.h"
#include "ui/windows/TermWindow.h"
#include "ui/windows/Shell.h"

namespace oscirig {

using namespace rigtest;
using menutest::Pick;
using Framework = frametest::HeldFramework;

inline constexpr double kRInput = kCellInput;
// The fixed display window the user set: the whole 70-ms sweep, and
// -200..+200 pA.
constexpr double kSweep = 0.07;
constexpr double kYMin = -2e-10, kYMax = 2e-10;

// The cursor module's clock while a lasso is held: a second passes between
// two readings.
inline double gHeld = 0;
inline double HeldClock() { return gHeld += 1.0; }
inline const CursorUt::ClockProc kCursorClock = CursorUt::Clock;

// The printing dialogs answered as a user answers them: the page
// properties with one row of two cells, the print dialog with the test's
// PDF file; any other dialog confirmed.
inline std::string gPdf;
inline bool AnswerPrinting(ToolkitDialogs::DialogRef d, int16_t templateId, int16_t& itemHit, void*) {
  if (templateId == 2005) {  // the page properties: rows in item 20, columns in 22
    ToolkitDialogs::SetDialogItemText(d, 20, "1");
    ToolkitDialogs::SetDialogItemText(d, 22, "2");
  }
  if (templateId == 3911) ToolkitDialogs::SetDialogItemText(d, 4, gPdf.c_str());
  itemHit = 1;
  return true;
}

class OsciRigFixture : public ReplayRigFixture {
 protected:
  void SetUp() override {
    ReplayRigFixture::SetUp();
    if (HasFatalFailure()) return;
    auto& s = Setup::Settings;
    s.OsciWidth = 425;
    s.OsciHeight = 307;
    s.OsciLeft = 40;
    s.OsciTop = 60;
    s.OsciBackRGB = {65535, 65535, 65535};
    s.TraceRGB[1] = {65535, 0, 0};
    s.DimmedTraceRGB[1] = {65535, 0xA000, 0xA000};
    s.GridRGB = {0, 65535, 0};
    s.Graph3D = 0;
    s.ZeroLine = false;
    s.DrawKind[1] = 1 | 4;  // shown, with vectors
    s.OverlaySweeps = s.OverlayAll = s.GrayBackTrace = s.AutoYScaling = false;
    // The protocols start without wiping: what stays drawn is the overlay
    // rules' doing.
    s.WipeAtStart = false;
    s.FixedXWidth = true;
    s.FixedXmin = 0;
    s.FixedXmax = kSweep;
    s.FixedYScale = true;
    s.FixedYmin[1] = kYMin;
    s.FixedYmax[1] = kYMax;
    OsciDialog::SelectedTrace = 1;
    ASSERT_TRUE(OsciDialog::Initialize());
    EXPECT_TRUE(ModDialog::BringToFront(OsciDialog::Dialog));
    ModDialogLoop::ActiveTerminal = OsciDialog::Dialog.terminal;
    ModDialogLoop::ActiveDialogPtr = &OsciDialog::Dialog;
    ModDialog::DialogPtr = &OsciDialog::Dialog;
    // The scan cursor follows the analysis' cursors over the whole trace.
    function_ = OnlineFunctionRecord{};
    function_.LBound = 0.25;
    function_.RBound = 0.75;
    function_.CursorSource = 1;
    function_.YTrace = 1;
    OnlineBase::OnlineFunction = &function_;
    StimBase::State.DragCursors = StimBase::State.MeasureCursors = StimBase::State.ScanCursors = false;
  }
  void TearDown() override {
    StimBase::State.DragCursors = StimBase::State.MeasureCursors = StimBase::State.ScanCursors = false;
    OnlineBase::OnlineFunction = nullptr;
    CursorUt::Clock = kCursorClock;
    OsciDialog::Shutdown();
    ReplayRigFixture::TearDown();
  }

  // One series of `sweeps` sweeps of "Step": from -70 mV to `level`, plus
  // `increment` per sweep.
  void Record(int32_t sweeps, double level, double increment) {
    step->NumberSweeps = sweeps;
    auto* seg = static_cast<StimSegmentRecord*>(Tree::Get(Tree::Get(step, 1), 2));
    seg->VoltageSource = 0;
    seg->Voltage = level;
    seg->DeltaVIncrement = increment;
    ClearProtocol();
    Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Step");
    ASSERT_TRUE(RunProtocol()) << Lines();
    Framework::Drain();
  }
  static SeriesRecord* LastSeries() {
    return static_cast<SeriesRecord*>(Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2));
  }
  static TraceRecord* TraceOf(void* series, int32_t w) {
    return static_cast<TraceRecord*>(Tree::Get(Tree::Get(series, w), 1));
  }

  static DialogTypes::DialogItem& Item(int32_t n) { return *DialogTypes::ItemOf(OsciDialog::Dialog, n); }
  static void Click(int32_t item) {
    ToolkitEvents::PostClick(Framework::Middle(OsciDialog::Dialog, Item(item)), 0);
    Framework::Drain();
  }

  static uint32_t PixelAt(int32_t h, int32_t v) {
    return ToolkitDraw::GetPixel32(ToolkitWindows::GetWindowPort(OsciDialog::Dialog.macWindow),
                                   static_cast<int16_t>(h), static_cast<int16_t>(v));
  }
  static bool Pure(uint32_t p) { return p == 0xFF0000; }
  static bool Dim(uint32_t p) { return p == 0xFFA0A0; }
  // The colours drawn within three pixels of where a current of `amps` at
  // `t` seconds lies in the window the test set (X 0..xSpan from the
  // page's start, Y kYMin..kYMax): 'r' the trace colour, 'd' its dimmed
  // colour, '-' neither.
  static char DrawnAt(double t, double amps, double xSpan = kSweep) {
    // The drawing area's place, kept from when the display last had one
    // (a frozen display has none).
    static Graphics::GraphicsWindow area{};
    if (Graphics::GraphicsWindow* shown = Display::GetOnScreenWindow()) area = *shown;
    const Graphics::GraphicsWindow* w = &area;
    if (w->right <= w->left) return '?';
    const int32_t h = w->left + static_cast<int32_t>(std::lround(t / xSpan * (w->right - w->left)));
    const int32_t v = w->bottom - static_cast<int32_t>(std::lround((amps - kYMin) / (kYMax - kYMin) *
                                                                    (w->bottom - w->top)));
    char found = '-';
    for (int32_t dv = -3; dv <= 3; ++dv) {
      const uint32_t p = PixelAt(h, v + dv);
      if (Pure(p)) return 'r';
      if (Dim(p)) found = 'd';
    }
    return found;
  }
  // The screen point where `amps` at `t` seconds lies in the window the test set.
  static ToolkitTypes::Point Global(double t, double amps) {
    DrawnAt(t, amps);  // keeps the area
    Graphics::GraphicsWindow* w = Display::GetOnScreenWindow();
    const int32_t h = w->left + static_cast<int32_t>(std::lround(t / kSweep * (w->right - w->left)));
    const int32_t v = w->bottom - static_cast<int32_t>(std::lround((amps - kYMin) / (kYMax - kYMin) *
                                                                    (w->bottom - w->top)));
    return Framework::Global(OsciDialog::Dialog, h, v);
  }
  // The last number of the last Notebook line with its unit prefix
  // ("-41.61pA", "1.040e-10A").
  double LastValue() const {
    std::string text = LastLine();
    while (!text.empty() && (text.back() == ' ' || text.back() == 'A')) text.pop_back();
    double scale = 1;
    const std::string prefixes = "fpnum kMG";
    const double factors[] = {1e-15, 1e-12, 1e-9, 1e-6, 1e-3, 1, 1e3, 1e6, 1e9};
    if (!text.empty() && prefixes.find(text.back()) != std::string::npos && text.back() != ' ') {
      scale = factors[prefixes.find(text.back())];
      text.pop_back();
    }
    const size_t start = text.find_last_of(" ,\t");
    return std::strtod(text.c_str() + (start == std::string::npos ? 0 : start + 1), nullptr) * scale;
  }
  // Pixels of the trace's colours anywhere in the drawing area.
  static int32_t TracePixels() {
    Graphics::GraphicsWindow* w = Display::GetOnScreenWindow();
    if (w == nullptr) return -1;
    int32_t n = 0;
    for (int32_t v = w->top + 1; v < w->bottom; ++v)
      for (int32_t h = w->left + 1; h < w->right; ++h) n += Pure(PixelAt(h, v)) || Dim(PixelAt(h, v));
    return n;
  }
  // The drawing area's column at `t` seconds: the first row of each run
  // of pixels for which `is` holds, top to bottom.
  template <class Is>
  static std::vector<int32_t> RunsAt(double t, Is&& is) {
    Graphics::GraphicsWindow* w = Display::GetOnScreenWindow();
    std::vector<int32_t> runs;
    if (w == nullptr) return runs;
    const int32_t h = w->left + static_cast<int32_t>(std::lround(t / kSweep * (w->right - w->left)));
    bool in = false;
    for (int32_t v = w->top + 1; v < w->bottom; ++v) {
      const bool hit = is(PixelAt(h, v));
      if (hit && !in) runs.push_back(v);
      in = hit;
    }
    return runs;
  }
  // Pixels of a colour in the drawing area.
  static int32_t Count(uint32_t colour) {
    Graphics::GraphicsWindow* w = Display::GetOnScreenWindow();
    if (w == nullptr) return -1;
    int32_t n = 0;
    for (int32_t v = w->top + 1; v < w->bottom; ++v)
      for (int32_t h = w->left + 1; h < w->right; ++h) n += PixelAt(h, v) == colour;
    return n;
  }
  std::string LastLine() const {
    const auto& lines = NotebookCapture::Lines();
    return lines.empty() ? "" : lines.back().text;
  }

  OnlineFunctionRecord function_;
};

}  // namespace oscirig
