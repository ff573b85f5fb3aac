// The Oscilloscope window and its panel on the headless backend: the
// layout, freeze and wipe, paging with auto-repeat, the scaling actions and
// the scaling controls, driven by scripted clicks, macro playback of the
// items and the panel's procedures.
#include "display/oscilloscope/OsciDialog.h"

#include <string>
#include <vector>

#include "acquisition/sweeps/TraceBuffer.h"
#include "config/Setup.h"
#include "display/oscilloscope/Display.h"
#include "display/oscilloscope/OsciProcs.h"
#include "platform/HostSystem.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "standins/OnlineRun.h"
#include "tests/records/RecordsTestSupport.h"
#include "tests/ui/dialogs/FrameworkTestSupport.h"
#include "tests/ui/windows/NotebookCapture.h"

namespace {

namespace TE = ToolkitEvents;
using DialogTypes::DialogItem;

struct Framework : frametest::FrameworkFixture {
  void Up() { SetUp(); }
  void Down() { TearDown(); }
  void TestBody() override {}
  using FrameworkFixture::Drain;
  using FrameworkFixture::Middle;
};

// Stored samples: a ramp from -1 to 1 over the trace (id 1), or 0.25 (id 2).
bool StoredRamp(const SweepRecord*, TraceRecord* trace, int32_t count, int32_t offset) {
  if (trace->DataPtr == nullptr || static_cast<int64_t>(count) * 4 > trace->DataCapacity) return false;
  for (int32_t i = 0; i < count; ++i) {
    const double f = static_cast<double>(offset + i) / trace->DataPoints;
    trace->DataPtr[i] = static_cast<float>(trace->TraceID == 1 ? -1.0 + 2.0 * f : 0.25);
  }
  trace->DataCount = count;
  trace->DataFirst = offset;
  return true;
}

// A virtual clock and mouse button for the auto-repeat.
double gClock = 0;
double gReleaseAt = 0;
double VirtualClock() { return gClock; }
void Tick() { gClock += 0.05; }
bool Held() { return gClock < gReleaseAt; }

class OsciTest : public RecordsTest {
 protected:
  void SetUp() override {
    // The framework's start releases the heap a marker tree of an earlier
    // test lives in.
    Tree::Shutdown(StimBase::State.DataFile.MarkerTree);
    StimBase::State.DataFile.MarkerTree = nullptr;
    framework_.Up();
    RecordsTest::SetUp();
    auto& s = Setup::Settings;
    s.DialogFontSize = 9;
    s.OsciWidth = 400;
    s.OsciHeight = 289;
    s.OsciLeft = 40;
    s.OsciTop = 60;
    s.ShownTraces = 2;
    s.OsciBackRGB = {65535, 65535, 65535};
    s.TraceRGB[1] = {65535, 0, 0};
    s.FixedXWidth = true;
    s.FixedXmin = 0;
    s.FixedXmax = 100;
    for (int c = 0; c <= 36; ++c) {
      s.DispGain[c] = 1;
      s.AutoGain[c] = 1;
      s.FixedYmin[c] = -1;
      s.FixedYmax[c] = 1;
    }
    StimBase::State.MaxSamplePoints = 1000;
    StimBase::State.PageNumber = 1;
    StimBase::State.Acquiring = false;
    StimBase::State.DataFile.TargetLevel = 3;
    Display::ModuleInit();
    TraceBuffer::InitModule();
    Display::LoadStored = &StoredRamp;
    Display::FlushTraces();
    Display::Last = {};
    OsciDialog::ModuleInit();
    OsciDialog::InitModule();
    OsciProcs::Clock = &VirtualClock;
    OsciProcs::Wait = &Tick;
    OsciProcs::ButtonHeld = &Held;
    gClock = 0;
    gReleaseAt = 0;
    data = DefineTree(kViveroForm, "OsciData.KD");
    ASSERT_NE(data, nullptr);
    void* root = Tree::Create(data, nullptr);
    group = static_cast<GroupRecord*>(Tree::Create(data, root));
    series = static_cast<SeriesRecord*>(Tree::Create(data, group));
    series->PageWidth = 100;
    sweep = static_cast<SweepRecord*>(Tree::Create(data, series));
    sweep->SweepCount = 1;
    trace = AddTrace(1, 1);
  }
  void TearDown() override {
    OsciDialog::Shutdown();
    Display::LoadStored = nullptr;
    Display::FlushTraces();
    Display::Last = {};
    OsciProcs::Clock = nullptr;
    OsciProcs::ButtonHeld = nullptr;
    TraceBuffer::Shutdown();
    Tree::Shutdown(data);
    // The marker tree lives in the heap the framework's end releases.
    Tree::Shutdown(StimBase::State.DataFile.MarkerTree);
    StimBase::State.DataFile.MarkerTree = nullptr;
    RecordsTest::TearDown();
    framework_.Down();
  }
  TraceRecord* AddTrace(int32_t count, int32_t id) {
    auto* t = static_cast<TraceRecord*>(Tree::Create(data, sweep));
    t->TraceCount = count;
    t->TraceID = id;
    t->DataPoints = 100;
    t->XInterval = 1;
    t->TimeCourse = true;
    t->YRange = 10;
    Tree::SetStore(t, true);
    Setup::Settings.DrawKind[count] = 1 | 4;
    return t;
  }
  void Open() {
    ASSERT_TRUE(OsciDialog::Initialize());
    ModDialog::BringToFront(OsciDialog::Dialog);
    ModDialogLoop::ActiveTerminal = OsciDialog::Dialog.terminal;
    ModDialogLoop::ActiveDialogPtr = &OsciDialog::Dialog;
    ModDialog::DialogPtr = &OsciDialog::Dialog;
  }
  void Draw() { ASSERT_TRUE(Display::Sweep(group, series, sweep, true, false, false)); }
  static DialogItem& Item(int32_t n) { return *DialogTypes::ItemOf(OsciDialog::Dialog, n); }
  void Click(int32_t item, uint16_t modifiers = 0) {
    TE::PostClick(Framework::Middle(OsciDialog::Dialog, Item(item)), modifiers);
    Framework::Drain();
  }
  void PlayReal(int32_t item, double value) {
    DialogTypes::MacroItem step{};
    DialogTypes::ClearMacroItem(step);
    Strings::Assign(step.name, "Oscilloscope");
    step.item = static_cast<int16_t>(item);
    step.value.real = value;
    ModDialog::PlaybackItem(OsciDialog::Dialog, step, true);
  }
  // Inked pixels of the drawing area on the screen.
  int32_t Inked() {
    Graphics::GraphicsWindow* w = Display::GetOnScreenWindow();
    if (w == nullptr) return -1;
    ToolkitDraw::PortRef port = ToolkitWindows::GetWindowPort(OsciDialog::Dialog.macWindow);
    int32_t n = 0;
    for (int v = w->top + 1; v < w->bottom; ++v)
      for (int h = w->left + 1; h < w->right; ++h) n += ToolkitDraw::GetPixel32(port, h, v) != 0xFFFFFF;
    return n;
  }
  bool HasAlert(const std::string& text) {
    for (const auto& l : NotebookCapture::Lines()) {
      if (l.text == text) return true;
    }
    return false;
  }

  Tree::TreeDescriptor* data = nullptr;
  GroupRecord* group = nullptr;
  SeriesRecord* series = nullptr;
  SweepRecord* sweep = nullptr;
  TraceRecord* trace = nullptr;

 private:
  Framework framework_;
};

TEST_F(OsciTest, TheWindowLaysOutItsItemsAndDrawsIntoItsArea) {
  Open();
  EXPECT_TRUE(OsciDialog::Dialog.open);
  // 400 x 289: every item at its design position (top = bottom - height).
  struct Place {
    int32_t item;
    int left, top;
  };
  for (Place p : {Place{6, 4, 20}, Place{13, 345, 3}, Place{16, 345, 19}, Place{18, 346, 58}, Place{19, 346, 89},
                  Place{21, 346, 120}, Place{31, 357, 276}}) {
    EXPECT_EQ(Item(p.item).rect.left, p.left) << p.item;
    EXPECT_EQ(Item(p.item).rect.top, p.top) << p.item;
  }
  EXPECT_STREQ(Item(13).text, "Repaint");
  EXPECT_EQ(Item(6).kind, DialogTypes::KindOffscreen);
  ASSERT_NE(Display::GetOnScreenWindow(), nullptr);
  EXPECT_EQ(Inked(), 0);
  Draw();
  EXPECT_GT(Inked(), 50);  // the ramp reached the screen
}

TEST_F(OsciTest, WithStackedChannelsTheTraceListGoesAndTheColumnMovesUp) {
  Setup::Settings.MultiChannels = 2;
  Open();
  EXPECT_EQ(DialogTypes::ItemOf(OsciDialog::Dialog, 18) == nullptr || Item(18).kind == DialogTypes::KindNotKnown,
            true);
  EXPECT_EQ(Item(19).rect.top, 89 - 23);
  EXPECT_EQ(OsciDialog::SelectedIndex(), 0);
}

TEST_F(OsciTest, FreezeStopsDrawingAndWipeClearsEverything) {
  Open();
  Draw();
  OsciDialog::UpdateStatistics(group, series, sweep, trace, 3);
  EXPECT_STRNE(Item(11).text, "");
  Click(12);  // Freeze
  EXPECT_TRUE(OsciDialog::Frozen());
  EXPECT_EQ(Display::GetOffScreenSurface(), nullptr);
  Click(12);  // and off again: erased and redrawn
  EXPECT_FALSE(OsciDialog::Frozen());
  EXPECT_GT(Inked(), 50);
  const int32_t clears = OnlineRun::GraphClears;
  Click(14);  // Wipe
  EXPECT_EQ(Inked(), 0);
  EXPECT_STREQ(Item(11).text, "");
  EXPECT_EQ(OnlineRun::GraphClears, clears + 1);
  EXPECT_TRUE(Display::DisplayWiped);
}

TEST_F(OsciTest, PagingStepsRepeatsAndStopsAtTheEnds) {
  Open();
  auto& s = Setup::Settings;
  s.FixedXmax = 25;  // four pages of the 100-s trace
  Draw();
  const int64_t beeps = HostSystem::BeepCount();
  // One click: a tenth of a page.
  OsciProcs::MoveRight();
  EXPECT_NEAR(StimBase::State.PageNumber, 1.1, 1e-9);
  // Held for 0.5 s: a step at once, then one every 0.2 s while held.
  StimBase::State.PageNumber = 1;
  StimBase::State.PageNumber = 1;
  gClock = 0;
  gReleaseAt = 0.5;
  OsciProcs::MoveRight();
  EXPECT_NEAR(StimBase::State.PageNumber, 1.3, 1e-9);
  // Left from 1.05: to 1 and stop.
  StimBase::State.PageNumber = 1.05;
  gClock = 0;
  gReleaseAt = 100;
  OsciProcs::MoveLeft();
  EXPECT_DOUBLE_EQ(StimBase::State.PageNumber, 1);
  // Right on the last page: a beep, the page stays.
  StimBase::State.PageNumber = 4;
  gReleaseAt = 0;
  OsciProcs::MoveRight();
  EXPECT_DOUBLE_EQ(StimBase::State.PageNumber, 4);
  EXPECT_EQ(HostSystem::BeepCount(), beeps + 1);
  // Whole pages with OverlayPages, no repeat.
  s.OverlayPages = true;
  StimBase::State.PageNumber = 1;
  gClock = 0;
  gReleaseAt = 100;
  OsciProcs::MoveRight();
  EXPECT_DOUBLE_EQ(StimBase::State.PageNumber, 2);
  // Refused while acquiring.
  StimBase::State.Acquiring = true;
  OsciProcs::MoveRight();
  OsciProcs::SetPage();
  EXPECT_DOUBLE_EQ(StimBase::State.PageNumber, 2);
  EXPECT_TRUE(HasAlert("Cannot move page while acquiring!"));
  EXPECT_TRUE(HasAlert("Cannot set page while acquiring!"));
  StimBase::State.Acquiring = false;
}

TEST_F(OsciTest, MinMaxAndAutomaticScaling) {
  auto& s = Setup::Settings;
  OsciProcs::SetTraceMinMax(trace, 10, 0, 1);
  EXPECT_DOUBLE_EQ(s.FixedYmin[1], -0.5);
  EXPECT_DOUBLE_EQ(s.FixedYmax[1], 10.5);
  EXPECT_DOUBLE_EQ(s.DispGain[1], 2 * 10 / 11.0);
  // All three modes show 0..10 with 5 % margins.
  s.FixedYScale = false;
  s.DispOffset[1] = s.DispOffset[1];
  Display::SetYScaling(series, trace, true, false);
  EXPECT_NEAR(StimBase::State.TraceDisplay[1].YBottom, -0.5, 1e-9);
  EXPECT_NEAR(StimBase::State.TraceDisplay[1].YTop, 10.5, 1e-9);
  s.FreezeZeroLine = true;
  OsciProcs::SetTraceMinMax(trace, 10, 0, 1);
  Display::SetYScaling(series, trace, true, false);
  EXPECT_NEAR(StimBase::State.TraceDisplay[1].YBottom, -0.5, 1e-9);
  EXPECT_NEAR(StimBase::State.TraceDisplay[1].YTop, 10.5, 1e-9);

  // Auto scale of the sweep: the ramp's page range -1..0.98 with margins.
  s.FreezeZeroLine = false;
  s.FixedYScale = true;
  Open();
  Draw();
  OsciProcs::AutoYScaleSweep();
  EXPECT_NEAR(s.FixedYmin[1], -1 - 0.05 * 1.98, 1e-6);
  EXPECT_NEAR(s.FixedYmax[1], 0.98 + 0.05 * 1.98, 1e-6);
  EXPECT_NEAR(StimBase::State.TraceDisplay[1].YTop, s.FixedYmax[1], 1e-9);
}

TEST_F(OsciTest, ResetYWithShiftResetsEveryTraceCount) {
  auto& s = Setup::Settings;
  s.FixedYScale = false;
  for (int c = 0; c <= 36; ++c) {
    s.DispGain[c] = 3;
    s.DispOffset[c] = 0.2;
  }
  Open();
  Draw();
  Click(20);  // "R" without Shift: the selected trace only
  EXPECT_EQ(s.DispGain[1], 1);
  EXPECT_EQ(s.DispGain[2], 3);
  Click(20, ToolkitTypes::shiftKey);
  for (int c = 0; c <= 36; ++c) {
    EXPECT_EQ(s.DispGain[c], 1) << c;
    EXPECT_EQ(s.DispOffset[c], 0) << c;
  }
}

TEST_F(OsciTest, StackedChannelsShareTheMasterScaling) {
  auto& s = Setup::Settings;
  s.MultiChannels = 3;
  s.FreezeZeroLine = true;
  s.DispGain[0] = 1;
  s.DispOffset[0] = 0;
  s.FixedYmin[0] = -1;
  s.FixedYmax[0] = 1;
  s.DigBandwidth[0] = 5000;
  OsciDialog::HandleMultiChannels();
  EXPECT_DOUBLE_EQ(s.DispGain[1], 1.0 / 3);
  EXPECT_NEAR(s.DispOffset[1], 1.0 / 3, 1e-12);
  EXPECT_NEAR(s.DispOffset[2], 0, 1e-12);
  EXPECT_NEAR(s.DispOffset[3], -1.0 / 3, 1e-12);
  EXPECT_DOUBLE_EQ(s.FixedYmin[1], -5);
  EXPECT_DOUBLE_EQ(s.FixedYmax[1], 1);
  EXPECT_DOUBLE_EQ(s.FixedYmin[3], -1);
  EXPECT_DOUBLE_EQ(s.FixedYmax[3], 5);
  EXPECT_EQ(s.DigBandwidth[2], 5000);
  // Without FreezeZeroLine the shift is in data units of the gain.
  s.FreezeZeroLine = false;
  OsciDialog::HandleMultiChannels();
  EXPECT_NEAR(s.DispOffset[1], 1.0, 1e-12);
  // A master gain of 0 from a settings file counts as 1.
  s.DispGain[0] = 0;
  s.AutoGain[0] = 0;
  OsciDialog::HandleMultiChannels();
  EXPECT_DOUBLE_EQ(s.DispGain[2], 1.0 / 3);
  EXPECT_DOUBLE_EQ(s.AutoGain[2], 1.0 / 3);
}

TEST_F(OsciTest, StepCommandsAndTheirRefusal) {
  auto& s = Setup::Settings;
  Open();
  Draw();
  s.FixedYScale = true;
  s.FixedYmin[1] = -2;
  s.FixedYmax[1] = 6;
  OsciDialog::ConfigureTrace();
  OsciDialog::YScaleInc();  // range halved about its centre
  EXPECT_DOUBLE_EQ(s.FixedYmax[1], 4);
  EXPECT_DOUBLE_EQ(s.FixedYmin[1], 0);
  OsciDialog::YScaleDec();  // and back
  EXPECT_DOUBLE_EQ(s.FixedYmax[1], 6);
  EXPECT_DOUBLE_EQ(s.FixedYmin[1], -2);
  OsciDialog::YOffsetInc();  // both down by a tenth of the range
  EXPECT_DOUBLE_EQ(s.FixedYmax[1], 5.2);
  EXPECT_DOUBLE_EQ(s.FixedYmin[1], -2.8);
  EXPECT_NEAR(StimBase::State.TraceDisplay[1].YTop, 5.2, 1e-9);  // redrawn

  s.FixedYScale = false;
  s.DispGain[1] = 2;
  s.DispOffset[1] = 0;
  OsciDialog::ConfigureTrace();
  OsciDialog::YScaleInc();
  EXPECT_DOUBLE_EQ(s.DispGain[1], 4);
  OsciDialog::YOffsetDec();
  EXPECT_DOUBLE_EQ(s.DispOffset[1], -0.1 / 4);

  // A trace buffer that shares a trace's scaling cannot be rescaled here.
  OsciDialog::SelectedTrace = 34;
  s.TBufScale[1] = 1;
  s.DispGain[34] = 7;
  OsciDialog::ConfigureTrace();
  EXPECT_FALSE(Item(21).enabled);
  OsciDialog::YScaleInc();
  OsciDialog::YOffsetInc();
  EXPECT_EQ(s.DispGain[34], 7);
}

TEST_F(OsciTest, TheXWindowItems) {
  auto& s = Setup::Settings;
  s.FixedXWidth = false;
  s.StartTime = 0.2;
  s.EndTime = 0.6;
  Open();
  EXPECT_STREQ(Item(38).text, "Start Time");
  EXPECT_STREQ(Item(37).text, "End");
  EXPECT_EQ(Item(27).scale, 100);
  // An X maximum equal to the minimum is refused.
  PlayReal(28, 0.2);
  EXPECT_TRUE(HasAlert("StartTime cannot be after EndTime!"));
  EXPECT_DOUBLE_EQ(s.StartTime, 0.2);
  EXPECT_DOUBLE_EQ(s.EndTime, 0.2 + 0.01);
  PlayReal(28, 0.8);
  EXPECT_DOUBLE_EQ(s.EndTime, 0.8);
  EXPECT_DOUBLE_EQ(StimBase::State.DisplayEnd, 0.8);

  s.FixedXWidth = true;
  OsciDialog::ConfigureXWidth();
  EXPECT_STREQ(Item(38).text, "X-min");
  PlayReal(27, 5);
  PlayReal(28, 30);
  EXPECT_DOUBLE_EQ(s.FixedXmin, 5);
  EXPECT_DOUBLE_EQ(s.FixedXmax, 30);
}

TEST_F(OsciTest, SwitchingScalingModesKeepsWhatIsShown) {
  auto& s = Setup::Settings;
  s.FixedYScale = false;
  s.DispGain[1] = 2;
  s.DispOffset[1] = 0.1;
  Open();
  Draw();
  const double lo = StimBase::State.TraceDisplay[1].YBottom;
  const double hi = StimBase::State.TraceDisplay[1].YTop;
  s.FixedYScale = true;
  OsciDialog::ConfigureFixedYScale();
  EXPECT_DOUBLE_EQ(s.FixedYmin[1], lo);
  EXPECT_DOUBLE_EQ(s.FixedYmax[1], hi);
  s.FixedYScale = false;
  OsciDialog::ConfigureFixedYScale();
  Display::SetYScaling(series, trace, false, false);
  EXPECT_NEAR(StimBase::State.TraceDisplay[1].YBottom, lo, 1e-9);
  EXPECT_NEAR(StimBase::State.TraceDisplay[1].YTop, hi, 1e-9);
  // Freezing the zero line converts every offset and keeps the picture.
  s.FreezeZeroLine = true;
  OsciDialog::ConfigureFreezeZero();
  Display::SetYScaling(series, trace, false, false);
  EXPECT_NEAR(StimBase::State.TraceDisplay[1].YBottom, lo, 1e-9);
  EXPECT_NEAR(StimBase::State.TraceDisplay[1].YTop, hi, 1e-9);
}

TEST_F(OsciTest, CentringMovesTheDisplayCentreOntoTheMean) {
  auto& s = Setup::Settings;
  s.FixedYScale = false;
  Open();
  Draw();
  OsciProcs::AutoCenter();  // the ramp's page mean
  Display::SetYScaling(series, trace, false, false);
  const StimBase::TraceDisplayEntry& e = StimBase::State.TraceDisplay[1];
  EXPECT_NEAR(0.5 * (e.YBottom + e.YTop), Display::CenterOffset(trace, 1.0), 1e-6);
  s.FixedYScale = true;
  OsciProcs::SetTraceCenter(trace, 3.0, 1);
  EXPECT_DOUBLE_EQ(0.5 * (s.FixedYmin[1] + s.FixedYmax[1]), 3.0);
  EXPECT_DOUBLE_EQ(s.FixedYmax[1] - s.FixedYmin[1], 2.0);
}

}  // namespace
