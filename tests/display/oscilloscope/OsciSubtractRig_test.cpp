// The Display menu's subtractions on sweeps recorded on the simulated rig
// (the model-9/10 board with the model cell, the real sweep cycle storing
// into an experiment file): "Subtract Ref. Series" with the reference set
// from the Replay menu and the trace's "Ref. Series Corr." ticked in Trace
// Properties, and "Subtract Leak Traces" on a sweep recorded with P/n leak
// pulses. What the Oscilloscope holds for the shown sweep is compared with
// the stored samples read back from the data file and with the model cell's
// input resistance.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/amplifier/q9window/AmplifierWindowSupport.h"
#include "amplifier/q9core/Qor9Base.h"
#include "amplifier/q9window/BravikQor9.h"
#include "acquisition/sweeps/TraceBuffer.h"
#include "display/oscilloscope/Display.h"
#include "display/oscilloscope/TraceProperty.h"
#include "shell/MainMenus.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/windows/Alert.h"
#include "ui/windows/ModMenus.h"
#include "ui/windows/Shell.h"
#include "tests/protocols/ReplayRigFixture.h"
#include "tests/shell/MenuPickSupport.h"
#include "tests/ui/dialogs/FrameworkTestSupport.h"

namespace {

using namespace rigtest;
using menutest::Pick;
using Samples = std::vector<double>;

// The cell: seal 10 GOhm, access 5 MOhm, membrane 20 pF and 500 MOhm.
constexpr double kSeal = 10e9, kAccess = 5e6, kMembrane = 500e6;
// Seen from the pipette at steady state: the seal beside access and membrane.
constexpr double kInput = 1.0 / (1.0 / kSeal + 1.0 / (kAccess + kMembrane));
constexpr double kStep = -0.03;  // the step's level; the holding is -70 mV

class OsciSubtractRig : public ReplayRigFixture {
 protected:
  void SetUp() override {
    ReplayRigFixture::SetUp();
    if (HasFatalFailure()) return;
    // The step's level typed into the sequence: 40 mV above the holding.
    auto* seg = static_cast<StimSegmentRecord*>(Tree::Get(Tree::Get(step, 1), 2));
    seg->VoltageSource = 0;
    seg->Voltage = kStep;
    // The Amplifier window opened, as start-up opens it: the protocol's
    // amplifier event sets the holding through it.
    ASSERT_TRUE(amplwin::OpenOnTheRig());
    Alert::ClearMessages();
  }
  void TearDown() override {
    if (Qor9Base::Dialog.open) ModDialog::Shutdown(Qor9Base::Dialog);
    ModDialogLoop::ActiveTerminal = nullptr;
    ModDialogLoop::ActiveDialogPtr = nullptr;
    TraceProperty::Shutdown();
    ReplayRigFixture::TearDown();
  }

  // One series of `sweeps` sweeps; the step rises by `increment` a sweep.
  // The amplifier event first sets the holding to the sequence's holding
  // level, as a user does before recording: the leak pulses are built
  // around the amplifier's holding.
  void Record(int32_t sweeps, double increment) {
    step->NumberSweeps = sweeps;
    static_cast<StimSegmentRecord*>(Tree::Get(Tree::Get(step, 1), 2))->DeltaVIncrement = increment;
    ClearProtocol();
    ProtBase::AmplifierParams& a = Add(ProtBase::Amplifier)->Params.Amplifier;
    a.AmplSetHolding = true;
    a.AmplHolding = kHolding;
    Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Step");
    ASSERT_TRUE(RunProtocol()) << Lines();
  }

  static TreeHandle& H() { return StimBase::State.DataFile; }
  static SeriesRecord* SeriesAt(int32_t n) {
    return static_cast<SeriesRecord*>(Tree::Get(Tree::Get(H().ViveroRoot, 1), n));
  }
  static SweepRecord* SweepOf(SeriesRecord* series, int32_t w) {
    return static_cast<SweepRecord*>(Tree::Get(series, w));
  }
  static TraceRecord* TraceOf(SeriesRecord* series, int32_t w) {
    return static_cast<TraceRecord*>(Tree::Get(SweepOf(series, w), 1));
  }

  // The sweep chosen in the Replay tree and shown with Replay > Show; the
  // samples the Oscilloscope then holds for its first trace.
  Samples Shown(SeriesRecord* series, int32_t w) {
    TreeProcs::NewSelection(TraceOf(series, w), false);
    Pick(MainMenus::ReplayMenu, "Show");
    return Held(series, w);
  }
  // The samples the Oscilloscope holds for sweep w's first trace.
  Samples Held(SeriesRecord* series, int32_t w) const {
    int32_t first = -1, count = 0;
    const float* data = Display::GetTraceData(series, SweepOf(series, w), TraceOf(series, w), false, first, count);
    EXPECT_NE(data, nullptr) << Lines();
    EXPECT_EQ(first, 0);
    return data == nullptr ? Samples{} : Samples(data, data + count);
  }

  // A click in the middle of an item of the front window, run through the
  // main loop (the window active, as its activation leaves it).
  static void ClickIn(DialogTypes::DialogRecord& d, int32_t item) {
    ModDialogLoop::ActiveTerminal = d.terminal;
    ModDialogLoop::ActiveDialogPtr = &d;
    ToolkitEvents::AdvanceTicks(60);
    ToolkitEvents::PostClick(frametest::HeldFramework::Middle(d, *DialogTypes::ItemOf(d, item)));
    frametest::HeldFramework::Drain();
  }

  // The menu's check mark of a Display item.
  static bool Checked(const std::string& title) {
    return ModMenus::GetItemChecked(MainMenus::DisplayMenu, menutest::Item(MainMenus::DisplayMenu, title));
  }

  // The mean over samples [from, to).
  static double Mean(const Samples& s, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += s[i];
    return sum / static_cast<double>(to - from);
  }
  // The steady current of the step against the holding before it: 1-9 ms
  // of the holding segment, 30-59 ms of the 50 ms step (at 100 us).
  static double StepAmplitude(const Samples& s) { return Mean(s, 300, 590) - Mean(s, 10, 90); }

};

// Series 1 steps to -30 and then -25 mV; series 2 to -30 and then -20 mV.
// With series 1 as the reference, series 2's sweeps are shown less series
// 1's sweeps of the same count: the first is left with no step, the second
// with the current of 5 mV through the cell's input resistance. With the
// reference switched off (Replay > Reference Series > Off), or the
// reference series deleted, a sweep is shown whole again.
TEST_F(OsciSubtractRig, TheReferenceSeriesIsSubtractedFromTheShownSweeps) {
  Record(2, 0.005);
  Record(2, 0.01);
  SeriesRecord* reference = SeriesAt(1);
  SeriesRecord* series = SeriesAt(2);
  ASSERT_NE(series, nullptr);
  ASSERT_EQ(Tree::Entries(series), 2);

  // Without a reference the item refuses and stays unchecked.
  Pick(MainMenus::DisplayMenu, "Subtract Ref. Series");
  EXPECT_FALSE(Setup::Settings.SubRefSeries);
  EXPECT_FALSE(Checked("Subtract Ref. Series"));
  EXPECT_EQ(Alert::LastShown(), "No Reference Series selected to be subtracted!");

  TreeProcs::NewSelection(reference, false);
  ModMenus::ExecuteMenuProc(MainMenus::RefSeriesMenu, menutest::Item(MainMenus::RefSeriesMenu, "Set"));
  ASSERT_EQ(H().RefSeries, reference);
  Pick(MainMenus::DisplayMenu, "Subtract Ref. Series");
  EXPECT_TRUE(Setup::Settings.SubRefSeries);
  EXPECT_TRUE(Checked("Subtract Ref. Series"));

  // Trace 1's "Ref. Series Corr." in Trace Properties is ticked by default:
  // each sweep is shown less the reference's sweep of the same count.
  ASSERT_NE(Setup::Settings.DrawKind[1] & (1u << 10), 0u);
  ASSERT_TRUE(Setup::Settings.SubtractZero);
  for (int32_t w = 1; w <= 2; ++w) {
    SCOPED_TRACE("sweep " + std::to_string(w));
    const Samples stored = StoredSamples(TraceOf(series, w));
    const Samples ref = StoredSamples(TraceOf(reference, w));
    const double zero = TraceOf(series, w)->ZeroOffset;
    const Samples shown = Shown(series, w);
    ASSERT_EQ(shown.size(), stored.size());
    int32_t wrong = 0;
    for (size_t i = 0; i < shown.size() && wrong < 5; ++i) {
      const double want = stored[i] - zero - ref[i];
      if (std::fabs(shown[i] - want) > 1e-6 * (std::fabs(stored[i]) + std::fabs(ref[i])) + 1e-18) {
        ADD_FAILURE() << "point " << i << ": " << shown[i] << " expected " << want;
        ++wrong;
      }
    }
    const double delta = w == 1 ? 0.0 : 0.005;
    EXPECT_NEAR(StepAmplitude(shown), delta / kInput, 1e-12) << "the steps' difference through the cell";
  }

  // With sweep 2 on show, the correction unticked in the dialog and the
  // dialog's Repaint pressed: the Oscilloscope shows the sweep's own whole
  // step; ticked again and Done pressed, the difference again.
  Pick(MainMenus::DisplayMenu, "Trace Properties");
  ASSERT_TRUE(TraceProperty::Dialog.open);
  const double whole = (kStep + 0.01 - kHolding) / kInput;
  const struct {
    const char* what;
    int32_t button;  // 2 Repaint, 1 Done
    bool ticked;
    double amplitude;
  } cases[] = {{"unticked, Repaint", 2, false, whole}, {"ticked again, Done", 1, true, 0.005 / kInput}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ClickIn(TraceProperty::Dialog, 116 + 1);  // "Ref. Series Corr." of trace 1
    ASSERT_EQ((Setup::Settings.DrawKind[1] & (1u << 10)) != 0, c.ticked);
    ClickIn(TraceProperty::Dialog, c.button);
    const Samples held = Held(series, 2);
    ASSERT_EQ(held.size(), StoredSamples(TraceOf(series, 2)).size());
    EXPECT_NEAR(StepAmplitude(held), c.amplitude, 2e-12);
  }
  EXPECT_FALSE(TraceProperty::Dialog.visible) << "Done hides the dialog";

  // Series 2 itself made the reference: the sweep shown again is itself
  // less itself, with no step and no holding current left.
  TreeProcs::NewSelection(series, false);
  ModMenus::ExecuteMenuProc(MainMenus::RefSeriesMenu, menutest::Item(MainMenus::RefSeriesMenu, "Set"));
  ASSERT_EQ(H().RefSeries, series);
  const Samples self = Shown(series, 2);
  ASSERT_FALSE(self.empty());
  EXPECT_NEAR(StepAmplitude(self), 0.0, 1e-13);
  EXPECT_NEAR(self[50], -TraceOf(series, 2)->ZeroOffset, 1e-16);

  // Reference Series > Off: no reference is left to subtract, the
  // subtraction goes off with it, and the sweep shown again has its own
  // whole step.
  ModMenus::ExecuteMenuProc(MainMenus::RefSeriesMenu, menutest::Item(MainMenus::RefSeriesMenu, "Off"));
  EXPECT_EQ(H().RefSeries, nullptr);
  EXPECT_FALSE(Setup::Settings.SubRefSeries);
  EXPECT_FALSE(Checked("Subtract Ref. Series"));
  const Samples own = Shown(series, 2);
  ASSERT_EQ(own.size(), StoredSamples(TraceOf(series, 2)).size());
  EXPECT_NEAR(StepAmplitude(own), whole, 2e-12);
  EXPECT_NEAR(own[50], StoredSamples(TraceOf(series, 2))[50] - TraceOf(series, 2)->ZeroOffset, 1e-15);

  // Series 1 the reference and subtracted again, then deleted from the
  // file (Replay > With Marked Target and Children > Delete Target): the
  // subtraction goes with it, and the remaining series shows whole.
  TreeProcs::NewSelection(reference, false);
  ModMenus::ExecuteMenuProc(MainMenus::RefSeriesMenu, menutest::Item(MainMenus::RefSeriesMenu, "Set"));
  Pick(MainMenus::DisplayMenu, "Subtract Ref. Series");
  ASSERT_TRUE(Setup::Settings.SubRefSeries);
  Tree::SetMark(reference, true);
  for (int32_t w = 1; w <= Tree::Entries(reference); ++w) {
    Tree::SetMark(SweepOf(reference, w), true);
    Tree::SetMark(TraceOf(reference, w), true);
  }
  TreeProcs::NewSelection(reference, false);
  Alert::QueueAnswers({1});  // "Yes" to the question
  Pick(MainMenus::ReplayMenu, "  Delete Target");
  ASSERT_EQ(Tree::Entries(Tree::Get(H().ViveroRoot, 1)), 1) << Lines();
  EXPECT_EQ(H().RefSeries, nullptr);
  EXPECT_FALSE(Setup::Settings.SubRefSeries);
  EXPECT_FALSE(Checked("Subtract Ref. Series"));
  SeriesRecord* left = SeriesAt(1);
  const Samples kept = Shown(left, 2);
  ASSERT_EQ(kept.size(), StoredSamples(TraceOf(left, 2)).size());
  EXPECT_NEAR(StepAmplitude(kept), whole, 2e-12);
  EXPECT_TRUE(Alert::Messages().size() <= 1) << ::testing::PrintToString(Alert::Messages());
}

// A sweep recorded with four leak pulses of a quarter of the step around a
// leak holding of -80 mV (the amplifier held at -70 mV, so each pulse goes
// from -80 to -70 mV and its currents stay inside the amplifier's output
// range): on the linear model cell the stored, leak-subtracted step has no
// current left; "Subtract Leak Traces" switched off in the Display menu adds
// the leak trace back and the step's current through the cell shows.
TEST_F(OsciSubtractRig, LeakTracesAreAddedBackWhenTheirSubtractionIsSwitchedOff) {
  step->NumberLeaks = 4;
  step->LeakDelay = 0.05;
  auto* ch = static_cast<ChannelRecord*>(Tree::Get(step, 1));
  ch->LeakSize = 0.25;
  ch->LeakHolding = -0.08;
  ch->LeakHoldMode = 0;
  ch->LeakDovurOn = true;
  ch->LeakStoreMode = 1;  // the leak trace stored beside the main trace
  // The holding segment gives the zero offsets: the leak pulses' holding
  // current, four times over, leaves the leak trace with it.
  ch->ZeroSegment = 1;
  if (!Setup::Settings.SubtractLeak) Pick(MainMenus::DisplayMenu, "Subtract Leak Traces");
  ASSERT_TRUE(Setup::Settings.SubtractLeak);
  Record(1, 0.0);
  SeriesRecord* series = SeriesAt(1);
  ASSERT_NE(series, nullptr);
  ASSERT_GE(Tree::Entries(SweepOf(series, 1)), 2) << "the leak trace is stored";
  TraceRecord* leak = nullptr;
  ASSERT_TRUE(Display::GetLeakTrace(SweepOf(series, 1), TraceOf(series, 1), leak));

  const double full = (kStep - kHolding) / kInput;
  const Samples subtracted = Shown(series, 1);
  const Samples stored = StoredSamples(TraceOf(series, 1));
  ASSERT_EQ(subtracted.size(), stored.size());
  EXPECT_NEAR(StepAmplitude(subtracted), 0.0, 0.02 * full) << "a linear cell leaves no current";

  Pick(MainMenus::DisplayMenu, "Subtract Leak Traces");
  EXPECT_FALSE(Setup::Settings.SubtractLeak);
  EXPECT_FALSE(Checked("Subtract Leak Traces"));
  const Samples whole = Shown(series, 1);
  ASSERT_EQ(whole.size(), stored.size());
  EXPECT_NEAR(StepAmplitude(whole), full, 0.02 * full) << "the step's current through the cell";
  // The leak trace as stored, less its own zero offset, is what came back.
  const Samples leakStored = StoredSamples(leak);
  ASSERT_EQ(leakStored.size(), stored.size());
  for (size_t i = 0; i < whole.size(); i += 50) {
    // Both shown traces are single floats of the main trace's size.
    const double within = 1e-6 * (std::fabs(stored[i]) + std::fabs(leakStored[i])) + 1e-18;
    EXPECT_NEAR(whole[i] - subtracted[i], leakStored[i] - leak->ZeroOffset, within) << "point " << i;
  }
}

// Sweep 1 (a step to -30 mV) added to trace buffer 1, which trace 1's row
// of Trace Properties subtracts; "Subtract Trace Buffers" on in the Display
// menu: sweep 2 (to -20 mV) is shown less sweep 1, with the current of
// 10 mV through the cell. The buffer cleared from the Buffer menu, the
// sweep shown again has its whole step.
TEST_F(OsciSubtractRig, ATraceBufferSubtractedFromTheShownSweepFollowsTheBuffer) {
  Record(2, 0.01);
  SeriesRecord* series = SeriesAt(1);
  ASSERT_NE(series, nullptr);
  Shown(series, 1);
  Pick(TraceBuffer::BufferMenu, "Add Trace");

  Pick(MainMenus::DisplayMenu, "Trace Properties");
  DialogTypes::MacroItem entry{};
  DialogTypes::ClearMacroItem(entry);
  Strings::Assign(entry.name, "TrProperties");
  entry.item = 180 + 1;  // trace 1's trace-buffer list: "TBuffer1 Corr."
  entry.value.pair.word = 1;
  ModDialog::PlaybackItem(TraceProperty::Dialog, entry, true);
  ASSERT_EQ((Setup::Settings.DrawKind[1] >> 11) & 7u, 1u);
  ClickIn(TraceProperty::Dialog, 1);  // Done
  if (!Setup::Settings.SubTBuffers) Pick(MainMenus::DisplayMenu, "Subtract Trace Buffers");
  ASSERT_TRUE(Setup::Settings.SubTBuffers);

  EXPECT_NEAR(StepAmplitude(Shown(series, 2)), 0.01 / kInput, 2e-12) << "less the buffer";
  Pick(TraceBuffer::BufferMenu, "Clear");
  EXPECT_NEAR(StepAmplitude(Shown(series, 2)), (kStep + 0.01 - kHolding) / kInput, 2e-12) << "the buffer cleared";
}

}  // namespace
