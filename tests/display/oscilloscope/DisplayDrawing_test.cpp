// Drawing sweeps into the Oscilloscope's drawing area on the headless
// backend: traces of known shape in each Y mode, overlays and erasing,
// stacked channels, parametric and colour plots, trace buffers on top, the
// grid's rules and the test dovur's surface. Pixels are read from the
// offscreen picture and from the screen after the update.
#include "display/oscilloscope/Display.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "acquisition/sweeps/TraceBuffer.h"
#include "base/Buffer.h"
#include "config/Setup.h"
#include "files/DataFile.h"
#include "files/MarkerProcs.h"
#include "display/oscilloscope/OsciDialog.h"
#include "platform/toolkit/ToolkitDraw.h"
#include "platform/toolkit/ToolkitScreen.h"
#include "platform/toolkit/ToolkitWindows.h"
#include "records/Digitizer.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "tests/files/StoredSamples.h"
#include "tests/records/RecordsTestSupport.h"
#include "ui/windows/FastGraph.h"
#include "ui/windows/Graphics.h"
#include "ui/windows/ModMenus.h"

namespace {

using Graphics::GraphicsWindow;

// Stored samples by trace identifier: 1 sine (amplitude 0.8, one period
// over the trace), 2 step (-0.5, then +0.5 from the middle), 3 ramp
// (-1..1), 4 constant 0.25, 5 the X axis of a parametric plot (-0.9..0.9),
// 6 constant 2, 7 constant -2.
double Shape(int32_t id, int32_t i, int32_t n) {
  const double f = static_cast<double>(i) / n;
  switch (id) {
    case 1: return 0.8 * std::sin(2 * M_PI * f);
    case 2: return i < n / 2 ? -0.5 : 0.5;
    case 3: return -1.0 + 2.0 * f;
    case 4: return 0.25;
    case 5: return -0.9 + 1.8 * f;
    case 6: return 2.0;
    case 7: return -2.0;
    default: return 0.0;
  }
}

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kBlue = 0x0000FF;
constexpr uint32_t kGreen = 0x00FF00;

class DrawingFixture : public RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    ToolkitScreen::ScreenConfig config;
    config.width = 800;
    config.height = 600;
    ASSERT_EQ(ToolkitScreen::Start(config, ToolkitScreen::Backend::Headless), 0);
    Graphics::InitModule();
    ASSERT_TRUE(Graphics::Initialize());
    macWindow = ToolkitWindows::NewCWindow(ToolkitTypes::MakeRect(50, 60, 350, 260), "Osci", true,
                                           ToolkitTypes::noGrowDocProc, ToolkitWindows::InFront, false, 0);
    ASSERT_NE(macWindow, nullptr);
    program = Graphics::NewProgramWindow(macWindow, nullptr, 1);
    ASSERT_NE(program, nullptr);
    // 200 x 100 drawable pixels: columns 1..200, rows 1..100.
    area = Graphics::CreateWindowInt(program->root, 0, 0, 201, 101);
    ASSERT_NE(area, nullptr);
    Graphics::SetRGBBackColor(area, Graphics::RGBColor{65535, 65535, 65535});
    Graphics::ClearWindow(area);
    offscreen = FastGraph::CreateOffscreenWindow(area);
    ASSERT_NE(offscreen, nullptr);
    Display::ModuleInit();
    TraceBuffer::InitModule();
    Display::SetDrawingArea(area, offscreen);
    Display::FlushTraces();
    Display::Last = {};
    Display::DisplayWiped = false;
    OsciDialog::SelectedTrace = 1;
    auto& s = Setup::Settings;
    s.OsciBackRGB = {65535, 65535, 65535};
    s.GridRGB = {0, 0, 0};
    s.TraceRGB[1] = {65535, 0, 0};
    s.TraceRGB[2] = {0, 0, 65535};
    s.TraceRGB[3] = {0, 65535, 0};
    s.TraceRGB[33] = {0, 0, 0};
    for (int c = 1; c <= 36; ++c) {
      s.DimmedTraceRGB[c] = {30000, 30000, 30000};
      s.DispGain[c] = 1;
      s.AutoGain[c] = 1;
    }
    s.GridMode = 3;  // no labels unless a test asks
    s.FixedXWidth = true;
    s.FixedXmin = 0;
    s.FixedXmax = 100;
    s.FixedYScale = true;
    StimBase::State.MaxSamplePoints = 1000;
    StimBase::State.PageNumber = 1;
    StimBase::State.DataFile.TargetLevel = 3;
    StimBase::State.DataFile.RefSeries = nullptr;
    ASSERT_TRUE(stored.Open());
    data = DefineTree(kViveroForm, "DrawData.KD");
    ASSERT_NE(data, nullptr);
    root = Tree::Create(data, nullptr);
    group = static_cast<GroupRecord*>(Tree::Create(data, root));
    series = NewSeries();
  }
  void TearDown() override {
    for (int32_t n = 0; n < TraceBuffer::Count; ++n) TraceBuffer::Set(n, nullptr, nullptr);
    Display::SetDrawingArea(nullptr, nullptr);
    Display::FlushTraces();
    Display::Last = {};
    TraceBuffer::Shutdown();
    Tree::Shutdown(data);
    stored.Close();
    Graphics::DisposeProgramWindow(program);
    ToolkitWindows::DisposeWindow(macWindow);
    ToolkitScreen::Stop();
    RecordsTest::TearDown();
  }

  SeriesRecord* NewSeries() {
    auto* s = static_cast<SeriesRecord*>(Tree::Create(data, group));
    s->PageWidth = 100;
    return s;
  }
  SweepRecord* NewSweep(SeriesRecord* in) {
    auto* w = static_cast<SweepRecord*>(Tree::Create(data, in));
    w->SweepCount = Tree::Entries(in);
    return w;
  }
  // A stored 100-point trace of 1-s samples of a shape (its identifier),
  // shown with lines.
  TraceRecord* AddTrace(SweepRecord* sweep, int32_t count, int32_t shape, int32_t points = 100) {
    auto* t = static_cast<TraceRecord*>(Tree::Create(data, sweep));
    t->TraceCount = count;
    t->TraceID = shape;
    EXPECT_TRUE(stored.StoreShape(t, points, [shape](int32_t i, int32_t n) { return Shape(shape, i, n); }));
    t->XInterval = 1.0;
    t->TimeCourse = true;
    t->YRange = 1.0;
    Strings::Assign(t->XUnit, "s");
    Strings::Assign(t->YUnit, "A");
    Tree::SetStore(t, true);
    Setup::Settings.DrawKind[count] = 1 | 4;
    return t;
  }
  // The offscreen pixel at a world point of trace count c's scaling.
  uint32_t At(int32_t c, double x, double y) {
    const StimBase::TraceDisplayEntry& e = StimBase::State.TraceDisplay[c];
    Graphics::SetScaling(offscreen, e.XLeft, e.YBottom, e.XRight, e.YTop);
    int32_t h = 0, v = 0;
    Graphics::WindowToLocal(offscreen, x, y, h, v);
    return Px(offscreen->offscreenPixels, h, v);
  }
  // Whether a colour lies within one pixel of a world point.
  bool Near(int32_t c, double x, double y, uint32_t colour) {
    const StimBase::TraceDisplayEntry& e = StimBase::State.TraceDisplay[c];
    Graphics::SetScaling(offscreen, e.XLeft, e.YBottom, e.XRight, e.YTop);
    int32_t h = 0, v = 0;
    Graphics::WindowToLocal(offscreen, x, y, h, v);
    for (int dv = -1; dv <= 1; ++dv)
      for (int dh = -1; dh <= 1; ++dh)
        if (Px(offscreen->offscreenPixels, h + dh, v + dv) == colour) return true;
    return false;
  }
  int32_t Count(ToolkitDraw::PortRef port, uint32_t colour) {
    int32_t n = 0;
    for (int v = 1; v <= 100; ++v)
      for (int h = 1; h <= 200; ++h) n += Px(port, h, v) == colour;
    return n;
  }
  static uint32_t Px(ToolkitDraw::PortRef port, int h, int v) {
    return ToolkitDraw::GetPixel32(port, static_cast<int16_t>(h), static_cast<int16_t>(v));
  }
  ToolkitDraw::PortRef Screen() const { return ToolkitWindows::GetWindowPort(macWindow); }

  ToolkitWindows::WindowRef macWindow = nullptr;
  Graphics::ProgramWindow* program = nullptr;
  GraphicsWindow* area = nullptr;
  GraphicsWindow* offscreen = nullptr;
  Tree::TreeDescriptor* data = nullptr;
  void* root = nullptr;
  GroupRecord* group = nullptr;
  SeriesRecord* series = nullptr;
  StoredSamples stored;
};

TEST_F(DrawingFixture, KnownTracesLandOnTheirRowsInEveryYMode) {
  struct Case {
    const char* name;
    int mode;  // 0 fixed, 1 oscilloscope, 2 automatic
    double gain;
    int32_t shape;
    double ymin, ymax;
  };
  const Case cases[] = {
      {"fixed range, sine", 0, 1, 1, -1.0, 1.0},
      {"oscilloscope, gain 2, step", 1, 2, 2, -0.5, 0.5},
      {"oscilloscope, gain 0 counts as 1, ramp", 1, 0, 3, -1.0, 1.0},
      // automatic: the series range -1..1 of the ramp with 2 % margins
      {"automatic, ramp", 2, 1, 3, -1.04, 1.04},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto& s = Setup::Settings;
    s.FixedYScale = c.mode == 0;
    s.AutoYScaling = c.mode == 2;
    s.FixedYmin[1] = -1;
    s.FixedYmax[1] = 1;
    s.DispGain[1] = c.gain;
    s.DispOffset[1] = 0;
    SeriesRecord* ser = NewSeries();
    SweepRecord* sw = NewSweep(ser);
    TraceRecord* t = AddTrace(sw, 1, c.shape);
    t->YMin = -1;
    t->YMax = 1;
    t->YRangeKnown = true;
    Display::Last = {};
    StimBase::State.TraceDisplay[1].YBottom = StimBase::State.TraceDisplay[1].YTop = 0;
    ASSERT_TRUE(Display::Sweep(group, ser, sw, true, false, false));
    const StimBase::TraceDisplayEntry& e = StimBase::State.TraceDisplay[1];
    EXPECT_NEAR(e.YBottom, c.ymin, 1e-9);
    EXPECT_NEAR(e.YTop, c.ymax, 1e-9);
    EXPECT_DOUBLE_EQ(e.XLeft, 0);
    EXPECT_DOUBLE_EQ(e.XRight, 100);
    for (int i : {10, 25, 60, 90}) {
      EXPECT_TRUE(Near(1, i, Shape(c.shape, i, 100), kRed)) << "sample " << i;
    }
    // Nothing red far from the trace: at sample 25 the opposite value.
    EXPECT_NE(At(1, 25, -Shape(c.shape, 25, 100)), kRed);
    EXPECT_TRUE(Display::Last.Valid);
    EXPECT_TRUE(Display::Last.SweepComplete);
    EXPECT_EQ(Display::Last.Trace, t);
    // The screen shows the same picture.
    int32_t h = 0, v = 0;
    Graphics::WindowToLocal(offscreen, 25, Shape(c.shape, 25, 100), h, v);
    EXPECT_EQ(Px(Screen(), h, v), Px(offscreen->offscreenPixels, h, v));
  }
}

TEST_F(DrawingFixture, OverlaysDecideWhatIsErased) {
  struct Case {
    const char* name;
    bool traces, sweeps, all;
    bool sameSeries;
    int32_t targetLevel;
    bool firstKept;
  };
  const Case cases[] = {
      {"no overlay: every new sweep erases", false, false, false, true, 3, false},
      {"overlay sweeps: same series overlays", true, true, false, true, 3, true},
      {"overlay sweeps: a new series erases", true, true, false, false, 3, false},
      {"overlay all: nothing erases", true, true, true, false, 3, true},
      {"overlay traces: a new sweep erases", true, false, false, true, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto& s = Setup::Settings;
    s.OverlayTraces = c.traces;
    s.OverlaySweeps = c.sweeps;
    s.OverlayAll = c.all;
    s.FixedYmin[1] = -1;
    s.FixedYmax[1] = 1;
    StimBase::State.DataFile.TargetLevel = c.targetLevel;
    Display::Last = {};
    Display::Erase(true, true);
    SeriesRecord* first = NewSeries();
    SweepRecord* a = NewSweep(first);
    AddTrace(a, 1, 2);  // step
    ASSERT_TRUE(Display::Sweep(group, first, a, true, false, false));
    SweepRecord* b = NewSweep(c.sameSeries ? first : NewSeries());
    AddTrace(b, 1, 4);  // constant 0.25
    ASSERT_TRUE(Display::Sweep(group, static_cast<SeriesRecord*>(Tree::GetParent(b)), b, true, false, false));
    EXPECT_TRUE(Near(1, 50, 0.25, kRed));
    EXPECT_EQ(Near(1, 20, -0.5, kRed), c.firstKept);
  }
}

TEST_F(DrawingFixture, ASelectedTraceErasesForEveryTraceWithoutOverlay) {
  Setup::Settings.FixedYmin[1] = Setup::Settings.FixedYmin[2] = -1;
  Setup::Settings.FixedYmax[1] = Setup::Settings.FixedYmax[2] = 1;
  SweepRecord* w = NewSweep(series);
  TraceRecord* one = AddTrace(w, 1, 2);
  TraceRecord* two = AddTrace(w, 2, 4);
  StimBase::State.DataFile.TargetLevel = 4;
  ASSERT_TRUE(Display::Trace(group, series, w, one, true));
  EXPECT_TRUE(Near(1, 20, -0.5, kRed));
  ASSERT_TRUE(Display::Trace(group, series, w, two, true));
  EXPECT_FALSE(Near(1, 20, -0.5, kRed));
  EXPECT_TRUE(Near(2, 20, 0.25, kBlue));
}

TEST_F(DrawingFixture, StackedChannelsGetBandsAndSeparators) {
  auto& s = Setup::Settings;
  s.MultiChannels = 3;
  for (int c = 1; c <= 3; ++c) {
    s.FixedYmin[c] = -3;
    s.FixedYmax[c] = 3;
  }
  SweepRecord* w = NewSweep(series);
  AddTrace(w, 1, 6);  // 2: inside band 1
  AddTrace(w, 2, 4);  // 0.25: band 2
  AddTrace(w, 3, 7);  // -2: band 3
  ASSERT_TRUE(Display::Sweep(group, series, w, true, false, false));
  double lo = 0, hi = 0;
  Display::GetViewportRange(1, lo, hi);
  EXPECT_DOUBLE_EQ(lo, 1);
  EXPECT_DOUBLE_EQ(hi, 3);
  Display::GetViewportRange(3, lo, hi);
  EXPECT_DOUBLE_EQ(lo, -3);
  EXPECT_DOUBLE_EQ(hi, -1);
  EXPECT_TRUE(Near(1, 50, 2.0, kRed));
  EXPECT_TRUE(Near(2, 50, 0.25, kBlue));
  EXPECT_TRUE(Near(3, 50, -2.0, kGreen));
  // Black separators at the tops of bands 2 and 3, none above band 1.
  EXPECT_EQ(At(1, 30, 1.0), kBlack);
  EXPECT_EQ(At(1, 30, -1.0), kBlack);
  EXPECT_NE(At(1, 30, 2.9), kBlack);
}

TEST_F(DrawingFixture, AParametricTraceIsDrawnAgainstItsXTrace) {
  auto& s = Setup::Settings;
  s.FixedXmin = -1;
  s.FixedXmax = 1;
  s.FixedYmin[2] = -1;
  s.FixedYmax[2] = 1;
  SweepRecord* w = NewSweep(series);
  TraceRecord* x = AddTrace(w, 1, 5, 50);  // X axis: -0.9..0.9
  TraceRecord* y = AddTrace(w, 2, 3, 50);  // the ramp against it
  x->TimeCourse = y->TimeCourse = false;
  y->ParamLink = 5;
  EXPECT_TRUE(Display::IsParametricXTrace(x));
  EXPECT_TRUE(Display::IsParametricYTrace(y));
  EXPECT_FALSE(Display::IsVisible(x));
  EXPECT_EQ(Display::GetParametricXTrace(w, y), x);
  EXPECT_EQ(Display::GetParametricYTrace(w, x), y);
  ASSERT_TRUE(Display::Sweep(group, series, w, true, false, false));
  // (x_i, y_i) pairs: x = -0.9 + 1.8 f, y = -1 + 2 f.
  for (int i : {5, 25, 45}) {
    const double f = i / 50.0;
    EXPECT_TRUE(Near(2, -0.9 + 1.8 * f, -1 + 2 * f, kBlue)) << i;
  }
  EXPECT_EQ(Count(offscreen->offscreenPixels, kRed), 0);  // the X trace itself is not drawn
}

TEST_F(DrawingFixture, ThreeDOffsetsShiftLaterSweepsUpAndRight) {
  auto& s = Setup::Settings;
  s.Graph3D = 1;
  s.OverlaySweeps = s.OverlayTraces = true;
  s.GraphdX = 0.1;
  s.GraphdY = 0.1;
  s.FixedYmin[1] = -1;
  s.FixedYmax[1] = 1;
  SweepRecord* sweeps[3] = {};
  for (auto& w : sweeps) {
    w = NewSweep(series);
    AddTrace(w, 1, 4);  // 0.25
  }
  for (SweepRecord* w : sweeps) ASSERT_TRUE(Display::Sweep(group, series, w, true, false, false));
  // Three sweeps: the window grows by 20 % in X and Y.
  const StimBase::TraceDisplayEntry& e = StimBase::State.TraceDisplay[1];
  EXPECT_DOUBLE_EQ(StimBase::State.Shift3DX, 0.2);
  EXPECT_DOUBLE_EQ(e.XRight, 120);
  EXPECT_DOUBLE_EQ(e.YTop, 1.4);
  // Sweep k (row k - 1) is drawn up by (k - 1) x 0.1 x 2.4 and right by
  // (k - 1) x 0.1 x 120 / 1.2.
  for (int k = 1; k <= 3; ++k) {
    const double dy = (k - 1) * 0.1 * 2.4, dx = (k - 1) * 0.1 * 100;
    EXPECT_TRUE(Near(1, 50 + dx, 0.25 + dy, kRed)) << k;
  }
  EXPECT_FALSE(Near(1, 10, 0.25 + 0.48, kRed));  // the third sweep starts at 20 s
}

TEST_F(DrawingFixture, TheColourPlotGivesEachSweepARowAndATraceBufferTheTop) {
  auto& s = Setup::Settings;
  s.Graph3D = 2;
  s.FixedYmin[1] = 0;
  s.FixedYmax[1] = 1;
  SweepRecord* sweeps[10] = {};
  for (auto& w : sweeps) {
    w = NewSweep(series);
    AddTrace(w, 1, 3);  // ramp -1..1
  }
  TraceRecord held{};
  held.DataPoints = held.DataCount = 100;
  held.XInterval = 1;
  held.TimeCourse = true;
  std::vector<float> samples(100, 0.9f);
  TraceBuffer::Set(0, &held, samples.data());
  s.DrawKind[33] = 1;
  s.FixedYmin[33] = 0;
  s.FixedYmax[33] = 1;
  EXPECT_EQ(Display::PositionOffset(series, sweeps[3], TraceBuffer::Trace(0)), 10);
  ASSERT_TRUE(Display::Sweep(group, series, sweeps[3], true, false, false));
  // 11 rows of 1/11: sweep 4 is row 3. Its samples below 0 and up to one
  // fifth of the span are black; 0.9 is red-ish.
  const double row = 1.0 / 11;
  EXPECT_EQ(At(1, 20, 3.5 * row), kBlack);  // value -0.6
  const Display::Rgb16 high = Display::CurrentToColor(Shape(3, 95, 100), 0, 1);
  const uint32_t expected = ((high.Red >> 8) << 16) | ((high.Green >> 8) << 8) | (high.Blue >> 8);
  EXPECT_EQ(At(1, 95.5, 3.5 * row), expected);
  EXPECT_EQ(At(1, 50, 2.5 * row), kWhite);  // other rows untouched
  // The buffer (0.9 throughout) fills the top row.
  const Display::Rgb16 top = Display::CurrentToColor(0.9, 0, 1);
  EXPECT_EQ(At(33, 50, 1.0 - 0.5 * row), ((top.Red >> 8) << 16) | ((top.Green >> 8) << 8) | (top.Blue >> 8));
}

TEST_F(DrawingFixture, VisibleTraceBuffersAreDrawnOnTopOfTheData) {
  auto& s = Setup::Settings;
  s.FixedYmin[1] = s.FixedYmin[33] = -1;
  s.FixedYmax[1] = s.FixedYmax[33] = 1;
  SweepRecord* w = NewSweep(series);
  AddTrace(w, 1, 2);
  TraceRecord held{};
  held.DataPoints = held.DataCount = 100;
  held.XInterval = 1;
  held.TimeCourse = true;
  std::vector<float> samples(100, -0.75f);
  TraceBuffer::Set(0, &held, samples.data());
  s.DrawKind[33] = 1 | 4;
  s.TraceRGB[33] = {0, 65535, 0};
  ASSERT_TRUE(Display::Sweep(group, series, w, true, false, false));
  EXPECT_TRUE(Near(33, 30, -0.75, kGreen));
  EXPECT_TRUE(Near(1, 30, -0.5, kRed));
  // Wiping one buffer paints it out in the background colour.
  Display::DrawTBuffer(series, w, 33, true);
  EXPECT_FALSE(Near(33, 30, -0.75, kGreen));
  EXPECT_TRUE(Near(1, 30, -0.5, kRed));
}

// The "Buffer" menu over a drawn sweep: buffer 1 is the target, the Replay
// selection is the step trace (count 1) of a sweep on screen, and the buffer
// is drawn in green on a Y scale of its own (-3..3), so that its picture
// (of the step or of twice the step) never lies on the trace's rows.
class BufferMenuDrawing : public DrawingFixture {
 protected:
  void SetUp() override {
    DrawingFixture::SetUp();
    heap = StimBase::State.ScratchHeap;
    StimBase::State.ScratchHeap = Buffer::Create("BufferMenuScratch.KD", Buffer::OrgHeap);
    ASSERT_NE(StimBase::State.ScratchHeap, nullptr);
    scratch.assign(1 << 14, 0.0F);
    StimBase::State.ScratchVector = scratch.data();
    StimBase::State.ScratchSize = static_cast<int32_t>(scratch.size() * sizeof(float));
    auto& s = Setup::Settings;
    s.TBufFullTrace = true;
    s.FixedYmin[1] = -1;
    s.FixedYmax[1] = 1;
    s.FixedYmin[33] = -3;
    s.FixedYmax[33] = 3;
    s.DrawKind[33] = 1 | 4;
    s.TraceRGB[33] = {0, 65535, 0};
    s.DigBandwidth[33] = 0;
    ASSERT_TRUE(TraceBuffer::InstallMenu());
    sweep = NewSweep(series);
    step = AddTrace(sweep, 1, 2);
    ASSERT_TRUE(Display::Sweep(group, series, sweep, true, false, false));
    TreeDefs::TreeHandle& h = StimBase::State.DataFile;
    h.Group = group;
    h.Series = series;
    h.Sweep = sweep;
    h.Trace = step;
    h.TargetLevel = 4;
  }
  void TearDown() override {
    for (int32_t* menu : {&TraceBuffer::BufferMenu, &TraceBuffer::ImportMenu, &TraceBuffer::ExportMenu,
                          &TraceBuffer::SourceMenu}) {
      if (*menu != 0) ModMenus::DeleteMenu(*menu);
    }
    TreeDefs::TreeHandle& h = StimBase::State.DataFile;
    h.Group = nullptr;
    h.Series = nullptr;
    h.Sweep = nullptr;
    h.Trace = nullptr;
    Setup::Settings.DigBandwidth[33] = 0;
    TraceBuffer::gBlockDrawing = false;
    StimBase::State.ScratchVector = nullptr;
    StimBase::State.ScratchSize = 0;
    DrawingFixture::TearDown();
    Buffer::Delete(StimBase::State.ScratchHeap);
    StimBase::State.ScratchHeap = heap;
  }
  static void Choose(int32_t item) { ModMenus::ExecuteMenuProc(TraceBuffer::BufferMenu, item); }
  int32_t Green() { return Count(offscreen->offscreenPixels, kGreen); }
  // Whether green lies on column x anywhere between the buffer values lo
  // and hi.
  bool GreenBetween(double x, double lo, double hi) {
    for (double y = lo; y <= hi; y += 0.01) {
      if (At(33, x, y) == kGreen) return true;
    }
    return false;
  }

  Buffer::NamedBuffer heap = nullptr;
  std::vector<float> scratch;
  SweepRecord* sweep = nullptr;
  TraceRecord* step = nullptr;
};

TEST_F(BufferMenuDrawing, AddTraceDrawsTheBufferAndClearPaintsItOut) {
  ASSERT_EQ(Green(), 0);
  Choose(TraceBuffer::gAddItem);
  EXPECT_GT(offscreen->polylines[33].count, 0) << "the buffer's picture is stored under its trace count";
  EXPECT_TRUE(Near(33, 25, -0.5, kGreen));
  EXPECT_TRUE(Near(33, 75, 0.5, kGreen));
  EXPECT_TRUE(Near(1, 25, -0.5, kRed)) << "drawn over the data, not instead of it";

  // A second add doubles the step: the old picture goes, the new one comes.
  Choose(TraceBuffer::gAddItem);
  EXPECT_FALSE(Near(33, 25, -0.5, kGreen));
  EXPECT_TRUE(Near(33, 25, -1.0, kGreen));
  EXPECT_TRUE(Near(33, 75, 1.0, kGreen));

  Choose(TraceBuffer::gClearItem);
  EXPECT_EQ(offscreen->polylines[33].count, 0);
  EXPECT_EQ(Green(), 0) << "painted out in the background colour";
  EXPECT_TRUE(Near(1, 25, -0.5, kRed));
}

// Each command that takes the selected trace into the buffer draws that
// trace when it is shown: after the screen was erased, the step is on it
// again in its own colour.
TEST_F(BufferMenuDrawing, TheCommandsThatTakeATraceDrawIt) {
  for (int32_t item : {TraceBuffer::gAddItem, TraceBuffer::gSubtractItem, TraceBuffer::gAccumItem,
                       TraceBuffer::gDeaccuItem}) {
    SCOPED_TRACE(item);
    Display::Erase(true, true);
    ASSERT_FALSE(Near(1, 25, -0.5, kRed));
    Choose(item);
    EXPECT_TRUE(Near(1, 25, -0.5, kRed));
    EXPECT_TRUE(Near(1, 75, 0.5, kRed));
  }
}

// With a display filter on the buffer's trace count the picture is the
// filtered copy: the step's edges are smoothed, its flat ends stay. While
// the buffer is hidden a redraw of the sweep leaves it out.
TEST_F(BufferMenuDrawing, TheBufferIsDrawnFilteredAndNotWhileHidden) {
  Choose(TraceBuffer::gAddItem);
  ASSERT_TRUE(Near(33, 45, -0.5, kGreen));
  // Samples 1 s apart: a corner of 0.02 Hz is 1/50 of the sample rate, a
  // Gaussian of about 6.6 samples' width; 4.5 samples before the edge (at
  // 49.5 s) it reads about -0.25, far from the raw -0.5.
  Setup::Settings.DigBandwidth[33] = 0.02;
  ASSERT_TRUE(Display::Sweep(group, series, sweep, true, false, false));
  EXPECT_FALSE(Near(33, 45, -0.5, kGreen)) << "the raw step is not drawn";
  EXPECT_FALSE(Near(33, 55, 0.5, kGreen));
  EXPECT_TRUE(GreenBetween(45, -0.4, -0.1));
  EXPECT_TRUE(GreenBetween(55, 0.1, 0.4));
  EXPECT_TRUE(Near(33, 5, -0.5, kGreen)) << "far from the edge the filter leaves the step";
  EXPECT_TRUE(Near(33, 95, 0.5, kGreen));
  EXPECT_TRUE(TraceBuffer::Data(0)[45] == -0.5F) << "the buffer's own samples stay raw";

  // Hidden (as the marked commands and the protocol event hide it while
  // they work): painted out, and a redraw of the sweep does not bring it
  // back; Show does.
  TraceBuffer::Hide();
  EXPECT_EQ(Green(), 0);
  ASSERT_TRUE(Display::Sweep(group, series, sweep, true, false, false));
  EXPECT_EQ(Green(), 0);
  EXPECT_TRUE(Near(1, 25, -0.5, kRed));
  Choose(TraceBuffer::gShowItem);
  EXPECT_TRUE(GreenBetween(45, -0.4, -0.1));
}

// "Replace Target Trace" over an overlaid picture with the dimmed
// background on: the trace's old picture is painted out and the trace drawn
// again from its new samples; the old picture neither stays nor comes back
// dimmed (a flushed trace count keeps no stored picture).
TEST_F(BufferMenuDrawing, ReplacingATraceShowsItsNewSamplesAndNothingOfTheOld) {
  auto& s = Setup::Settings;
  s.OverlayTraces = true;
  s.OverlaySweeps = false;
  s.OverlayAll = false;
  s.GrayBackTrace = true;
  s.FileFlush = 0;
  StimBase::State.GlpMode = false;
  TreeDefs::TreeHandle& h = StimBase::State.DataFile;
  const bool writable = h.Writable;
  h.Writable = true;
  ASSERT_TRUE(Near(1, 20, -0.5, kRed));
  // Buffer 1 := the step x 0 + 0.25, written over the step trace.
  Choose(TraceBuffer::gAddItem);
  TraceBuffer::ScaleTarget(0.0, 0.25);
  Choose(TraceBuffer::gReplaceTrgItem);
  h.Writable = writable;
  EXPECT_TRUE(Near(1, 20, 0.25, kRed)) << "drawn from its new samples";
  EXPECT_TRUE(Near(1, 80, 0.25, kRed));
  int32_t red = 0, other = 0;
  for (double x = 5; x < 45; x += 1) {
    const uint32_t px = At(1, x, -0.5);
    red += px == kRed;
    other += px != kRed && px != kWhite;
  }
  EXPECT_EQ(red, 0) << "the old step is still drawn";
  EXPECT_EQ(other, 0) << "the old step comes back dimmed";
}

TEST_F(DrawingFixture, GridLinesAndLabelText) {
  auto& s = Setup::Settings;
  s.GridMode = 1;
  // A Y span of 1.4: 10 lines of 0.14 become a step of 0.1 and 14 lines,
  // too many: the step doubles and 7 lines are drawn.
  s.FixedYmin[1] = -0.7;
  s.FixedYmax[1] = 0.7;
  SweepRecord* w = NewSweep(series);
  AddTrace(w, 1, 4);
  ASSERT_TRUE(Display::Sweep(group, series, w, true, false, false));
  EXPECT_NEAR(Display::Grid.yStep, 0.2, 1e-12);
  EXPECT_EQ(Display::Grid.yCount, 7);
  EXPECT_NEAR(Display::Grid.xStep, 10, 1e-12);
  EXPECT_EQ(Display::Grid.xCount, 10);
  EXPECT_NEAR(Display::Grid.yFraction, 0.2 / 1.4, 1e-12);
  EXPECT_TRUE(StimBase::State.TraceDisplay[1].LabelsDrawn);
  EXPECT_FALSE(Display::DisplayWiped);
  EXPECT_GT(Count(offscreen->offscreenPixels, kBlack), 0);

  struct Digits {
    int16_t digits;
    int expected;
  };
  for (Digits d : {Digits{3, 5}, Digits{40, 27}, Digits{8, 8}}) {
    s.GridYdigits = d.digits;
    char text[40] = {};
    Display::AppendLabel(-1.0 / 3.0, false, text);
    EXPECT_EQ(static_cast<int>(std::string(text).size()), d.expected) << d.digits;
  }
  char number[40] = "1.5m";
  Display::AppendUnit(number, "V");
  EXPECT_STREQ(number, "1.5 mV");
}

// Every line of the dotted grid shows, the vertical ones as well as the
// horizontal ones, wherever the X range puts them: between two horizontal
// lines each vertical line at 10, 20, ... 90 s has grid pixels in its
// column. The range is shifted by half a second (a pixel) at a time, so
// that the lines fall on every column of the line pattern.
TEST_F(DrawingFixture, EveryVerticalGridLineShowsWhereverItFalls) {
  auto& s = Setup::Settings;
  s.GridMode = 1;
  s.GridRGB = {0, 0, 65535};
  s.FixedYmin[1] = -0.7;
  s.FixedYmax[1] = 0.7;
  SweepRecord* w = NewSweep(series);
  AddTrace(w, 1, 4);
  for (int32_t shift = 0; shift < 8; ++shift) {
    SCOPED_TRACE(testing::Message() << "X range from " << -0.5 * shift << " s");
    s.FixedXmin = -0.5 * shift;
    s.FixedXmax = 100 - 0.5 * shift;
    Display::Erase(false, true);
    ASSERT_TRUE(Display::Sweep(group, series, w, true, false, false));
    ASSERT_NEAR(Display::Grid.xStep, 10, 1e-12);
    const StimBase::TraceDisplayEntry& e = StimBase::State.TraceDisplay[1];
    Graphics::SetScaling(offscreen, e.XLeft, e.YBottom, e.XRight, e.YTop);
    for (int32_t k = 1; k <= 9; ++k) {
      int32_t h = 0, top = 0, bottom = 0, ignored = 0;
      Graphics::WindowToLocal(offscreen, 10.0 * k, 0.58, h, top);
      Graphics::WindowToLocal(offscreen, 10.0 * k, 0.42, ignored, bottom);
      int32_t shown = 0;
      for (int32_t v = top; v <= bottom; ++v)
        for (int32_t dh = -1; dh <= 1; ++dh) shown += Px(offscreen->offscreenPixels, h + dh, v) == kBlue;
      EXPECT_GT(shown, 0) << "the line at " << 10 * k << " s";
    }
  }
}

TEST_F(DrawingFixture, EventMarkersInTheWindowGetALineAndTheirText) {
  auto& s = Setup::Settings;
  s.GridMode = 1;
  s.FixedYmin[1] = -1;
  s.FixedYmax[1] = 1;
  ResetMarkers(true);
  SweepRecord* w = NewSweep(series);
  w->Time = 1000;
  AddTrace(w, 1, 4);
  int32_t index = 0;
  char error[128] = {};
  ASSERT_TRUE(MarkerProcs::AddMarker(0, 0, 1000.2, "edge", index, error)) << error;  // within a pixel of Xmin
  ASSERT_TRUE(MarkerProcs::AddMarker(0, 3, 1050, "wash", index, error)) << error;
  ASSERT_TRUE(MarkerProcs::AddMarker(0, 0, 1200, "later", index, error)) << error;  // outside the window
  ASSERT_TRUE(Display::Sweep(group, series, w, true, false, false));
  // A blue line at 50 s from top to bottom.
  int32_t h = 0, v = 0;
  Graphics::SetScaling(offscreen, 0, -1, 100, 1);
  Graphics::WindowToLocal(offscreen, 50, -0.5, h, v);
  EXPECT_EQ(Px(offscreen->offscreenPixels, h, v), kBlue);
  // The first text starts at the left edge, in the top line.
  int32_t blue = 0;
  for (int row = 1; row <= 20; ++row)
    for (int col = 1; col <= 12; ++col) blue += Px(offscreen->offscreenPixels, col, row) == kBlue;
  EXPECT_GT(blue, 0);
  EXPECT_EQ(StimBase::State.MarkerCursor, 1);  // the last marker found
  ResetMarkers(false);
  char label[81] = {};
  Display::MarkerLabel(1, 3, "wash", label);
  EXPECT_STREQ(label, "[2] 3: wash");
  Display::MarkerLabel(11, 0, "edge", label);
  EXPECT_STREQ(label, "[12] edge");
}

TEST_F(DrawingFixture, OverlaidTracesLabelTheirValuesOnOppositeEdges) {
  auto& s = Setup::Settings;
  s.GridMode = 2;
  s.OverlayTraces = true;
  s.GridRGB = {0, 0, 0};
  s.DimmedTraceRGB[1] = {65535, 0, 0};
  s.DimmedTraceRGB[2] = {0, 0, 65535};
  for (int c : {1, 2}) {
    s.FixedYmin[c] = -1;
    s.FixedYmax[c] = 1;
  }
  SweepRecord* w = NewSweep(series);
  AddTrace(w, 1, 7);  // -2: held at the bottom edge
  AddTrace(w, 2, 6);  // 2: held at the top edge
  StimBase::State.FirstFlaggedTrace = 1;
  ASSERT_TRUE(Display::Sweep(group, series, w, true, false, false));
  auto inked = [&](uint32_t colour, int from, int to) {
    int32_t n = 0;
    for (int row = 4; row <= 97; ++row)  // the labels, not the traces along the edges
      for (int col = from; col <= to; ++col) n += Px(offscreen->offscreenPixels, col, row) == colour;
    return n;
  };
  EXPECT_GT(inked(kRed, 1, 60), 0);
  EXPECT_EQ(inked(kRed, 141, 200), 0);
  EXPECT_GT(inked(kBlue, 141, 200), 0);
  EXPECT_EQ(inked(kBlue, 1, 60), 0);
}

TEST_F(DrawingFixture, AnEraseWhileDrawingToTheClipboardKeepsTheScreen) {
  Graphics::SetScaling(area, 0, 0, 1, 1);
  Graphics::SetRGBForeColor(area, Graphics::RGBColor{65535, 0, 0});
  Graphics::Line(area, 0, 0.5, 1, 0.5);
  const int32_t before = Count(Screen(), kRed);
  ASSERT_GT(before, 0);
  StimBase::State.DrawingToClipboard = true;
  Display::Erase(true, false);
  EXPECT_EQ(Count(Screen(), kRed), before);
  StimBase::State.DrawingToClipboard = false;
  Display::Erase(true, true);
  EXPECT_EQ(Count(Screen(), kRed), 0);
  EXPECT_TRUE(Display::DisplayWiped);
}

// The texts of a recorded picture, in order: its long-text opcodes (0x0028:
// location, length byte, the characters) on the opcodes' even offsets, after
// the 10-byte size and frame.
std::vector<std::string> PictureTexts(const std::vector<uint8_t>& d) {
  std::vector<std::string> texts;
  for (size_t i = 10; i + 7 <= d.size(); i += 2) {
    if (d[i] != 0x00 || d[i + 1] != 0x28) continue;
    const size_t n = d[i + 6];
    if (i + 7 + n > d.size()) break;
    if (n == 0) continue;  // no text is recorded empty
    texts.emplace_back(d.begin() + static_cast<std::ptrdiff_t>(i + 7),
                       d.begin() + static_cast<std::ptrdiff_t>(i + 7 + n));
  }
  return texts;
}

TEST_F(DrawingFixture, TheTestDovurDrawsItsPolylinesAndTheCurrentScaleWarning) {
  Setup::SettingsRecord& s = Setup::Settings;
  s.GridMode = 0;  // scale bars
  s.GridXdigits = 6;
  s.GridYdigits = 6;
  const Digitizer::DigitizerRecord savedIO = Digitizer::IO;
  Strings::Assign(Digitizer::IO.Adc[0].Unit, "A");
  Display::Surface* surface = Display::GetOffScreenWindow();
  Display::ClearSurface(surface);
  Display::DrawLabels(surface, 0, 1);
  std::vector<float> y(200);
  for (int i = 0; i < 200; ++i) y[i] = i < 100 ? -0.5f : 0.5f;
  // Recorded as a picture of the drawing area: the labels come with the
  // polyline, a tenth of its 20 ms and of its 2 A.
  ToolkitDraw::PortRef saved = ToolkitDraw::GetPort();
  ToolkitDraw::SetPort(offscreen->offscreenPixels);
  ToolkitDraw::PicHandle pic = ToolkitDraw::OpenPicture(ToolkitTypes::MakeRect(0, 0, 101, 201));
  ASSERT_NE(pic, nullptr);
  Display::DrawPolyline(surface, 1, y.data(), 200, 0, 0.02, -1, 1, 1);
  ToolkitDraw::ClosePicture();
  ToolkitDraw::SetPort(saved);
  EXPECT_EQ(PictureTexts(pic->data), (std::vector<std::string>{"2.00ms", "200.mA"}));
  ToolkitDraw::KillPicture(pic);
  Digitizer::IO = savedIO;
  // The first and the last samples reach the pixels at their times.
  Graphics::SetScaling(offscreen, 0, -1, 0.02, 1);
  int32_t h = 0, v = 0;
  Graphics::WindowToLocal(offscreen, 0.005, -0.5, h, v);
  EXPECT_EQ(Px(offscreen->offscreenPixels, h, v), kRed);
  Graphics::WindowToLocal(offscreen, 0.0199, 0.5, h, v);
  EXPECT_EQ(Px(offscreen->offscreenPixels, h, v), kRed);
  EXPECT_TRUE(StimBase::State.TestViverOrawn);

  struct Case {
    double scale;
    bool shown;
  };
  for (Case c : {Case{1.05, false}, Case{0.5, true}}) {
    Graphics::SetRGBBackColor(area, Graphics::RGBColor{65535, 65535, 65535});
    Graphics::ClearWindow(area);
    StimBase::State.TestDovurState = 1;
    Display::IScale = c.scale;
    Display::TestDovurWarning();
    EXPECT_EQ(Count(Screen(), kRed) > 0, c.shown) << c.scale;
  }
  StimBase::State.TestDovurState = 0;
}

// Pages drawn from samples a real data file holds, on a display whose
// largest single file load (MaxSamplePoints, 1000) is smaller than the page.
class StoredPageTest : public DrawingFixture {
 protected:
  void SetUp() override {
    DrawingFixture::SetUp();
    auto& s = Setup::Settings;
    s.FixedYmin[1] = -1;
    s.FixedYmax[1] = 1;
    s.DispGain[1] = 1;
    s.DispOffset[1] = 0;
    s.SubtractLeak = true;
    s.SubtractZero = false;
    s.SubRefSeries = false;
    s.SubTBuffers = false;
    s.ShowLeak = false;
    s.DigBandwidth[1] = 0;
  }
  void TearDown() override {
    StimBase::State.DataFile.RefSeries = nullptr;
    Setup::Settings.SubtractLeak = false;
    Setup::Settings.SubRefSeries = false;
    Setup::Settings.DigBandwidth[1] = 0;
    Setup::Settings.DrawKind[1] = 1 | 4;
    DrawingFixture::TearDown();
  }
  void Store(TraceRecord* t, std::vector<float> values) { ASSERT_TRUE(stored.Store(t, std::move(values))); }
  // A reference series whose sweep of the same count holds n samples of
  // `value`, chosen as the one to subtract.
  void ChooseReferenceSeries(const SweepRecord* sw, int32_t n, float value) {
    SeriesRecord* ref = NewSeries();
    SweepRecord* refSweep = NewSweep(ref);
    refSweep->SweepCount = sw->SweepCount;
    Store(AddTrace(refSweep, 1, 4, n), Constant(n, value));
    StimBase::State.DataFile.RefSeries = ref;
  }
  // The ramp from -1 towards 1 over n samples, plus a constant.
  static float Ramp(int32_t i, int32_t n, double plus = 0) { return static_cast<float>(-1.0 + 2.0 * i / n + plus); }
  static std::vector<float> Ramped(int32_t n, double plus = 0) {
    std::vector<float> v(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) v[static_cast<size_t>(i)] = Ramp(i, n, plus);
    return v;
  }
  static std::vector<float> Constant(int32_t n, float value) { return std::vector<float>(static_cast<size_t>(n), value); }
  // How many held samples of trace count 1 differ from the ramp by more than
  // tolerance, skipping `margin` samples at both ends of the trace.
  int32_t OffTheRamp(SeriesRecord* ser, SweepRecord* sw, const TraceRecord* t, double tolerance, int32_t margin = 0) {
    int32_t first = 0, count = 0;
    const float* held = Display::GetTraceData(ser, sw, t, false, first, count);
    if (held == nullptr) return -1;
    int32_t off = 0;
    for (int32_t i = 0; i < count; ++i) {
      const int32_t k = first + i;
      if (k < margin || k >= t->DataPoints - margin) continue;
      off += std::fabs(held[i] - Ramp(k, t->DataPoints)) > tolerance;
    }
    return off;
  }

};

TEST_F(StoredPageTest, APageWiderThanOneFileLoadIsDrawnFromAllItsSamples) {
  struct Case {
    const char* name;
    int32_t points;
    double xmin, xmax;  // the fixed page 1
    double page;        // the page drawn last (after page 1)
    int32_t first, count;
  };
  const Case cases[] = {
      {"a whole trace on one page of 1500 samples", 1500, 0, 1500, 1, 0, 1500},
      {"a page of 1500 samples further into a long trace", 3000, 1200, 2700, 1, 1200, 1500},
      // pages 1 and 2 end within the first 1000 samples: the trace is loaded
      // whole, and the buffer holds all of it
      {"the second page of a trace loaded whole", 1500, 0, 500, 2, 0, 1500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Setup::Settings.FixedXmin = c.xmin;
    Setup::Settings.FixedXmax = c.xmax;
    StimBase::State.PageNumber = 1;
    SeriesRecord* ser = NewSeries();
    SweepRecord* sw = NewSweep(ser);
    TraceRecord* t = AddTrace(sw, 1, 3, c.points);
    Store(t, Ramped(c.points));
    Display::Last = {};
    ASSERT_TRUE(Display::Sweep(group, ser, sw, true, false, false));
    StimBase::State.PageNumber = c.page;
    ASSERT_TRUE(Display::Sweep(group, ser, sw, true, false, false));
    int32_t first = -1, count = -1;
    ASSERT_NE(Display::GetTraceData(ser, sw, t, false, first, count), nullptr);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(OffTheRamp(ser, sw, t, 1e-6), 0);
    // The drawn line follows the ramp over the whole page, its last part too.
    const double width = c.xmax - c.xmin;
    const double start = c.xmin + width * (c.page - 1);
    for (double f : {0.05, 0.4, 0.8, 0.97}) {
      const double x = start + f * width;
      EXPECT_TRUE(Near(1, x, Ramp(static_cast<int32_t>(x), c.points), kRed)) << "at " << x;
    }
  }
}

TEST_F(StoredPageTest, CorrectionsReachEverySampleOfAWidePage) {
  constexpr int32_t n = 1500;
  Setup::Settings.FixedXmin = 0;
  Setup::Settings.FixedXmax = n;
  struct Case {
    const char* name;
    int32_t margin;  // samples at each end of the trace not compared
    double tolerance;
  };
  const Case cases[] = {
      // stored with its leak (0.25) subtracted; shown with the leak added back
      {"leak added back", 0, 1e-6},
      // stored 0.25 above the ramp; the reference series holds 0.25
      {"reference series subtracted", 0, 1e-6},
      // a Gaussian filter leaves a straight line as it is, away from the
      // trace's ends, which are extended by copies of their end samples
      {"digital filter", 60, 1e-4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = c.name;
    auto& s = Setup::Settings;
    SeriesRecord* ser = NewSeries();
    SweepRecord* sw = NewSweep(ser);
    TraceRecord* t = AddTrace(sw, 1, 3, n);
    if (name == "leak added back") {
      TraceRecord* leak = AddTrace(sw, 2, 4, n);
      leak->DataKind = 2;
      leak->TraceID = 7;
      leak->LeakCount = t->TraceID;
      t->LeakCount = 7;
      t->LeakTraces = 1;
      Store(t, Ramped(n, -0.25));
      Store(leak, Constant(n, 0.25f));
      s.SubtractLeak = false;
    } else if (name == "reference series subtracted") {
      Store(t, Ramped(n, 0.25));
      ChooseReferenceSeries(sw, n, 0.25f);
      s.SubRefSeries = true;
      s.DrawKind[1] = static_cast<uint16_t>(1 | 4 | (1u << 10));
    } else {
      Store(t, Ramped(n));
      s.DigBandwidth[1] = 0.05;  // 0.05 cycles per 1-s sample
    }
    Display::Last = {};
    StimBase::State.PageNumber = 1;
    ASSERT_TRUE(Display::Sweep(group, ser, sw, true, false, false));
    int32_t first = -1, count = -1;
    EXPECT_NE(Display::GetTraceData(ser, sw, t, false, first, count), nullptr);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(count, n);
    EXPECT_EQ(OffTheRamp(ser, sw, t, c.tolerance, c.margin), 0);
    s.SubtractLeak = true;
    s.SubRefSeries = false;
    s.DrawKind[1] = 1 | 4;
    s.DigBandwidth[1] = 0;
    StimBase::State.DataFile.RefSeries = nullptr;
  }
}

TEST_F(StoredPageTest, AFailedLoadLeavesNoOtherTracesSamplesBehindTheHeldOne) {
  // Sweep 1's ramp is drawn and held; sweep 2's trace of the same count is
  // read into the same buffer, but its corrections fail (no reference
  // series chosen). Drawing sweep 1 again must show its ramp, not what the
  // failed load left in the buffer.
  SeriesRecord* ser = NewSeries();
  SweepRecord* first = NewSweep(ser);
  SweepRecord* second = NewSweep(ser);
  TraceRecord* ramp = AddTrace(first, 1, 3, 100);
  TraceRecord* other = AddTrace(second, 1, 4, 100);
  Store(ramp, Ramped(100));
  Store(other, Constant(100, 0.25f));
  ASSERT_TRUE(Display::Sweep(group, ser, first, true, false, false));
  EXPECT_EQ(OffTheRamp(ser, first, ramp, 1e-6), 0);
  Setup::Settings.SubRefSeries = true;
  ASSERT_TRUE(Display::Sweep(group, ser, second, true, false, false));
  EXPECT_NE(StimBase::State.TraceDisplay[1].Trace, other);
  Setup::Settings.SubRefSeries = false;
  ASSERT_TRUE(Display::Sweep(group, ser, first, true, false, false));
  EXPECT_EQ(OffTheRamp(ser, first, ramp, 1e-6), 0);
  for (int i : {10, 50, 90}) EXPECT_TRUE(Near(1, i, Ramp(i, 100), kRed)) << "sample " << i;
}

TEST_F(StoredPageTest, SamplesReadForOtherModulesAreCorrectedAsOneRange) {
  // A whole 1500-sample trace read at once, as a trace buffer's full-trace
  // accumulation reads it: the file gives at most 1000 samples per read.
  constexpr int32_t n = 1500;
  SeriesRecord* ser = NewSeries();
  SweepRecord* sw = NewSweep(ser);
  TraceRecord* t = AddTrace(sw, 1, 3, n);
  Store(t, Ramped(n, 0.25));
  ChooseReferenceSeries(sw, n, 0.25f);
  struct Case {
    const char* name;
    bool reference, filter, raw;
    double plus;     // expected: the ramp plus this
    int32_t margin;  // samples at each end not compared
    double tolerance;
  };
  const Case cases[] = {
      {"reference series subtracted", true, false, false, 0, 0, 1e-6},
      {"filtered and reference subtracted", true, true, false, 0, 60, 1e-4},
      {"raw: as stored", true, true, true, 0.25, 0, 1e-6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto& s = Setup::Settings;
    s.SubRefSeries = c.reference;
    s.DrawKind[1] = static_cast<uint16_t>(1 | 4 | (c.reference ? 1u << 10 : 0u));
    s.DigBandwidth[1] = c.filter ? 0.05 : 0;
    std::vector<float> got(n, -9.0f);
    ASSERT_TRUE(Display::ReadSamples(sw, t, 0, n, got.data(), c.raw));
    int32_t off = 0;
    for (int32_t i = c.margin; i < n - c.margin; ++i) off += std::fabs(got[i] - Ramp(i, n, c.plus)) > c.tolerance;
    EXPECT_EQ(off, 0);
    EXPECT_EQ(t->DataPtr, nullptr);  // the trace record is left as it was
  }
}

}  // namespace
