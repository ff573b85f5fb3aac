// The Oscilloscope window on the headless backend with a small data tree
// (one sweep, trace count 1 a ramp of 100 one-second samples from -1 to 1,
// stored in a real data file), a virtual clock and mouse button for the auto-repeat, and helpers
// to click and play back items.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "acquisition/sweeps/TraceBuffer.h"
#include "config/Setup.h"
#include "display/oscilloscope/Display.h"
#include "display/oscilloscope/OsciDialog.h"
#include "display/oscilloscope/OsciProcs.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "tests/files/StoredSamples.h"
#include "tests/records/RecordsTestSupport.h"
#include "tests/ui/dialogs/FrameworkTestSupport.h"
#include "tests/ui/windows/NotebookCapture.h"

namespace oscitest {

namespace TE = ToolkitEvents;
using DialogTypes::DialogItem;

using Framework = frametest::HeldFramework;

// Stored samples: a ramp from -1 to 1 over the trace (id 1), or 0.25 (id 2).
inline double RampSample(int32_t id, int32_t i, int32_t n) {
  return id == 1 ? -1.0 + 2.0 * static_cast<double>(i) / n : 0.25;
}

// A virtual clock and mouse button for the auto-repeat. The button is
// either a stand-in held until gReleaseAt, or (gReleaseAt set with
// gReleaseOnTick) the real one, let go by a mouse-up at gReleasePoint that
// the clock posts when it reaches gReleaseAt.
inline double gClock = 0;
inline double gReleaseAt = 0;
inline bool gReleaseOnTick = false;
inline ToolkitTypes::Point gReleasePoint{};
inline double VirtualClock() { return gClock; }
inline void Tick() {
  gClock += 0.05;
  if (gReleaseOnTick && gClock >= gReleaseAt - 1e-9) {
    gReleaseOnTick = false;
    ToolkitEvents::PostMouseUp(gReleasePoint);
  }
}
inline bool Held() { return gClock < gReleaseAt; }
// The program's own auto-repeat procedures, before a fixture replaces them.
inline const OsciProcs::ClockProc kProgramClock = OsciProcs::Clock;
inline const OsciProcs::WaitProc kProgramWait = OsciProcs::Wait;
inline const OsciProcs::ButtonProc kProgramButtonHeld = OsciProcs::ButtonHeld;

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
    StimBase::State.DataFile.RefSeries = nullptr;
    ASSERT_TRUE(stored.Open());
    Display::FlushTraces();
    Display::Last = {};
    OsciDialog::ModuleInit();
    OsciDialog::InitModule();
    OsciProcs::Clock = &VirtualClock;
    OsciProcs::Wait = &Tick;
    OsciProcs::ButtonHeld = &Held;
    gClock = 0;
    gReleaseAt = 0;
    gReleaseOnTick = false;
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
    Display::FlushTraces();
    Display::Last = {};
    OsciProcs::Clock = kProgramClock;
    OsciProcs::Wait = kProgramWait;
    OsciProcs::ButtonHeld = kProgramButtonHeld;
    TraceBuffer::Shutdown();
    Tree::Shutdown(data);
    stored.Close();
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
    Store(t, 100);
    t->XInterval = 1;
    t->TimeCourse = true;
    t->YRange = 10;
    Tree::SetStore(t, true);
    Setup::Settings.DrawKind[count] = 1 | 4;
    return t;
  }
  // Stores the trace's shape (by its identifier) over n points.
  void Store(TraceRecord* t, int32_t n) {
    const int32_t id = t->TraceID;
    EXPECT_TRUE(stored.StoreShape(t, n, [id](int32_t i, int32_t points) { return RampSample(id, i, points); }));
  }
  void Open() {
    ASSERT_TRUE(OsciDialog::Initialize());
    EXPECT_TRUE(ModDialog::BringToFront(OsciDialog::Dialog));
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
  // An item's value set and its procedure run, as a macro step does.
  static void Play(int32_t item, DialogTypes::MacroValue value) {
    DialogTypes::MacroItem step{};
    DialogTypes::ClearMacroItem(step);
    Strings::Assign(step.name, "Oscilloscope");
    step.item = static_cast<int16_t>(item);
    step.value = value;
    ModDialog::PlaybackItem(OsciDialog::Dialog, step, true);
  }
  static void PlayReal(int32_t item, double value) {
    DialogTypes::MacroValue v{};
    v.real = value;
    Play(item, v);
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
  StoredSamples stored;

 private:
  Framework framework_;
};

}  // namespace oscitest
