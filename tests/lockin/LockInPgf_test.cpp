// The sine/square-wave panel of the template editor on the headless
// screen: frequency, points per cycle and sample-interval adaptation,
// the clamps of the cycle counts, the square wave's duration factor,
// Cancel, the refusals while acquiring, and a channel the editor deletes
// while the panel is open.
#include "lockin/LockInPgf.h"

#include <cmath>
#include <string>

#include "acquisition/sweeps/StimGen.h"
#include "lockin/LockIn.h"
#include "lockin/LockInCalc.h"
#include "platform/toolkit/ToolkitMenus.h"
#include "platform/toolkit/ToolkitWindows.h"
#include "protocols/ProtRun.h"
#include "tests/stimulus/PgfEditorTestSupport.h"
#include "ui/windows/Alert.h"

namespace {

using namespace pgftest;
using DialogTypes::DialogItem;

class LockInPgfTest : public PgfEditorTest {
 protected:
  void SetUp() override {
    PgfEditorTest::SetUp();
    LockIn::InitModules();
    Setup::Settings.LockInOn = true;
    Open();
    seq_ = Sequence(1);
    seq_->SampleInterval = 1e-5;
    chan_ = Channel(seq_, 1);
    chan_->DacKind = 1;
    chan_->SineCycle = chan_->SquareCycle = 1e-3;
    chan_->SineAmplitude = chan_->SquarePosAmplitude = 0.01;
    chan_->LockInAverage = 1;
    // 2 ms holding, a 6 ms sine, 2 ms holding: 10 cycles of 1 ms.
    while (Tree::Entries(chan_) < 3) AddSegment(seq_, chan_);
    const double durations[3] = {0.002, 0.006, 0.002};
    for (int32_t k = 1; k <= 3; ++k) {
      Seg(chan_, k)->SegmentClass = k == 2 ? Stim::Sine : Stim::Constant;
      Seg(chan_, k)->Duration = durations[k - 1];
    }
    PgfBase::ActiveSeqIndex = 1;
    PgfBase::ActiveChnIndex = 1;
    Alert::ClearMessages();
    Alert::ClearQuestions();
  }
  void TearDown() override {
    LockIn::Shutdown();
    LockIn::InitModules();
    PgfEditorTest::TearDown();
  }
  static DialogTypes::DialogRecord& P() { return LockInPgf::Dialog; }
  static DialogItem& PItem(int32_t n) { return *DialogTypes::ItemOf(P(), n); }
  // The user's change of a panel item: the item check, the old value kept
  // for a restore, the new value and the item's procedure.
  static void Set(int32_t item, double value) {
    if (P().helpProc(item)) return;
    ModDialog::StoreItemValue(P(), item, P().lastValue, false);
    ASSERT_TRUE(DialogTypes::StoreReal(PItem(item), value)) << item;
    ModDialog::LastSelectedItem = item;
    ModDialog::Execute(P(), item);
  }
  // "Use as LockIn Sinewave" chosen with the mouse: the wave-use list opens
  // with entry 1 ("Use as Simple Sinewave: common frequency") under the
  // press; the mouse moves two entries lower and is released there.
  static void ChooseLockInWithTheMouse() {
    const ToolkitTypes::Point down = Framework::Middle(P(), PItem(LockInPgf::kWaveMode));
    const ToolkitTypes::Point over{static_cast<int16_t>(down.v + 2 * ToolkitMenus::MenuItemHeight()), down.h};
    ToolkitEvents::AdvanceTicks(60);
    const uint32_t t = ToolkitEvents::TickCount();
    ToolkitEvents::PostMouseDown(down, 0, t);
    ToolkitEvents::PostMouseMove(over, t + 10);
    ToolkitEvents::PostMouseUp(over, 0, t + 30);
    Framework::Drain();
  }
  void OpenLockInSine() {
    ASSERT_TRUE(LockInPgf::PgfExtension(false));
    LockInPgf::CheckingOn = true;
    Set(LockInPgf::kWaveMode, 2);
    ASSERT_EQ(chan_->SineKind, 2);
  }

  StimulationRecord* seq_ = nullptr;
  ChannelRecord* chan_ = nullptr;
};

TEST_F(LockInPgfTest, FrequencyAndPointsAdaptTheSampleInterval) {
  const struct {
    bool stimulusTrace;
    double frequency;
    int32_t points, usedPoints;
  } cases[] = {
      {false, 1000.0, 100, 100},
      {false, 500.0, 100, 100},
      {true, 1000.0, 101, 100},  // a stimulus trace wants a multiple of 4
      {true, 1000.0, 102, 104},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.frequency) + " Hz, " + std::to_string(c.points) + " points");
    LockInCalc::LockInPtr->Calibration = c.stimulusTrace ? LockInCalc::CalManual : LockInCalc::CalMeasured;
    seq_->SampleInterval = 1e-5;
    chan_->LockInVChannel = c.stimulusTrace ? 1 : 0;
    OpenLockInSine();
    Set(LockInPgf::kReqFreq, c.frequency);
    EXPECT_DOUBLE_EQ(chan_->SineCycle, 1.0 / c.frequency);
    // The realisable interval nearest to a cycle of the points used.
    const double before = seq_->SampleInterval;
    seq_->SampleInterval = 1.0 / c.frequency / c.usedPoints;
    const double realisable = StimGen::NearestSampleInterval(seq_);
    seq_->SampleInterval = before;
    Set(LockInPgf::kPoints, c.points);
    EXPECT_DOUBLE_EQ(seq_->SampleInterval, realisable);
    EXPECT_NEAR(LockInPgf::ActualFreq, c.frequency, 1e-9);
    EXPECT_EQ(LockInPgf::PointsPerCycle, static_cast<int32_t>(std::lround(chan_->SineCycle / seq_->SampleInterval)));
    LockInPgf::DoCancel();
  }
}

TEST_F(LockInPgfTest, SecondLockInStimulusAsksBeforeTheIntervalChanges) {
  ChannelRecord* second = AddChannel(seq_, 3);
  second->DacKind = 1;
  OpenLockInSine();
  ASSERT_EQ(LockInPgf::LockInCount, 2);
  Alert::QueueAnswers({2});  // "Keep"
  Set(LockInPgf::kPoints, 50);
  ASSERT_EQ(Alert::Questions().size(), 1u);
  EXPECT_NE(Alert::Questions()[0].text.find("there are 2 LockIn stimuli"), std::string::npos);
  EXPECT_DOUBLE_EQ(seq_->SampleInterval, 1e-5);
  EXPECT_EQ(LockInPgf::PointsPerCycle, 100) << "the edited item gets its previous value back";
  Alert::QueueAnswers({1});  // "Modify"
  Set(LockInPgf::kPoints, 50);
  EXPECT_DOUBLE_EQ(seq_->SampleInterval, StimGen::NearestSampleInterval(seq_));
  EXPECT_NEAR(seq_->SampleInterval, 2e-5, 1e-9);
}

// With "Checking" clicked off the sample interval stays at 10 us, and a
// typed frequency whose cycle is no whole number of samples plays the
// nearest whole count: the panel's actual frequency and total cycles are
// those of the wave played (4900 Hz plays 20 samples, 5000 Hz, 50 cycles
// in the 2, 6 and 2 ms segments; 4700 Hz plays 21, 4762 Hz, 49 cycles),
// beside the requested frequency as typed.
TEST_F(LockInPgfTest, WithoutCheckingTheActualFrequencyAndCyclesAreThoseThePanelsWavePlays) {
  OpenLockInSine();
  ToolkitEvents::AdvanceTicks(60);
  ToolkitEvents::PostClick(Framework::Middle(P(), PItem(LockInPgf::kChecking)));
  Framework::Drain();
  ASSERT_FALSE(LockInPgf::CheckingOn);
  const struct {
    double typed, played;
    int32_t points, cycles;
  } cases[] = {{4900, 5000, 20, 50}, {4700, 1 / 2.1e-4, 21, 49}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    Set(LockInPgf::kReqFreq, c.typed);
    ASSERT_DOUBLE_EQ(seq_->SampleInterval, 1e-5) << "the interval stays";
    EXPECT_DOUBLE_EQ(chan_->SineCycle, 1 / c.typed);
    EXPECT_DOUBLE_EQ(LockInPgf::RequestedFreq, c.typed);
    EXPECT_EQ(LockInPgf::PointsPerCycle, c.points);
    EXPECT_NEAR(LockInPgf::ActualFreq, c.played, 1e-6);
    EXPECT_EQ(LockInPgf::TotalCycles, c.cycles);
  }
}

TEST_F(LockInPgfTest, CycleCountsAndShortSegments) {
  OpenLockInSine();
  EXPECT_EQ(LockInPgf::TotalCycles, 10);
  Set(LockInPgf::kSkip, 12);
  EXPECT_EQ(chan_->LockInSkip, 9);
  Set(LockInPgf::kAverage, 0);
  EXPECT_EQ(chan_->LockInAverage, 1);
  // A segment shorter than a cycle is lengthened; one of duration 0 stays.
  Seg(chan_, 2)->Duration = 0.0005;
  Seg(chan_, 3)->Duration = 0.0;
  Set(LockInPgf::kReqFreq, 1000.0);
  EXPECT_DOUBLE_EQ(Seg(chan_, 2)->Duration, 0.001);
  EXPECT_EQ(Seg(chan_, 3)->Duration, 0.0);
  EXPECT_EQ(NotebookCapture::Lines().back().text, "Increased segment length to cycle length!");
}

TEST_F(LockInPgfTest, SquareWaveDurationFactorAndLockInMode) {
  Seg(chan_, 2)->SegmentClass = Stim::Square;
  chan_->SquareKind = 0;
  chan_->SquareDurFactor = 0.0005;
  chan_->SquarePosAmplitude = 0.02;
  chan_->SquareNegAmplitude = -0.05;
  chan_->SquareStep = 0.001;
  ASSERT_TRUE(LockInPgf::PgfExtension(true));
  EXPECT_STREQ(DialogTypes::ItemOf(P(), 0)->text, "Squarewave Parameters");
  EXPECT_EQ(chan_->SquareDurFactor, 0.0);
  EXPECT_EQ(chan_->SquareNegAmplitude, 0.02);
  EXPECT_TRUE(PItem(LockInPgf::kNegAmpl).visible);
  EXPECT_FALSE(PItem(LockInPgf::kNegAmpl).enabled);
  Set(LockInPgf::kDurFactor, 0.3);
  EXPECT_TRUE(PItem(LockInPgf::kNegAmpl).enabled);
  Set(LockInPgf::kDurFactor, 1.0);
  EXPECT_FALSE(PItem(LockInPgf::kNegAmpl).enabled);
  // Lock-in mode: no base increment.
  Set(LockInPgf::kWaveMode, 2);
  EXPECT_EQ(chan_->SquareKind, 2);
  EXPECT_TRUE(chan_->SquareWave);
  EXPECT_EQ(chan_->SquareStep, 0.0);
  EXPECT_FALSE(PItem(LockInPgf::kBaseIncr).visible);
  EXPECT_NE(chan_->StimToDacFlags & 8, 0);
  LockInPgf::HandleDone();
  // The lock-in entry needs the lock-in option.
  Setup::Settings.LockInOn = false;
  ASSERT_TRUE(LockInPgf::PgfExtension(true));
  EXPECT_FALSE(ModDialogUt::ItemEnabled(P(), LockInPgf::kWaveMode, 3));
}

// A second analog output on the same timing: a new frequency that needs
// another sample interval asks first. "Keep" keeps the interval, and with
// it the cycle the sequence had: a 1300 Hz cycle is 15.4 samples of 50 us,
// which the wave would play as 15 (1333 Hz) while the lock-in took 1300 Hz.
TEST_F(LockInPgfTest, KeptSampleIntervalKeepsTheCycleWhole) {
  ChannelRecord* second = AddChannel(seq_, 3);
  second->DacKind = 1;
  seq_->SampleInterval = 5e-5;
  OpenLockInSine();
  ASSERT_EQ(LockInPgf::LockInCount, 2);
  const double durations[3] = {0.002, 0.006, 0.002};
  Alert::QueueAnswers({2});  // "Keep"
  Set(LockInPgf::kReqFreq, 1300.0);
  ASSERT_EQ(Alert::Questions().size(), 1u);
  EXPECT_NEAR(seq_->SampleInterval, 5e-5, 1e-12);
  EXPECT_DOUBLE_EQ(chan_->SineCycle, 1e-3);
  for (int32_t k = 1; k <= 3; ++k) EXPECT_DOUBLE_EQ(Seg(chan_, k)->Duration, durations[k - 1]) << "segment " << k;
  EXPECT_DOUBLE_EQ(LockInPgf::RequestedFreq, 1000.0);
  EXPECT_NEAR(LockInPgf::ActualFreq, 1000.0, 1e-9);
  EXPECT_EQ(LockInPgf::PointsPerCycle, 20);
  EXPECT_EQ(chan_->SineKind, 2);
}

TEST_F(LockInPgfTest, CancelRestoresTheChannelAndTheInterval) {
  chan_->StimToDacFlags = 0;
  ASSERT_TRUE(LockInPgf::PgfExtension(false));
  LockInPgf::CheckingOn = true;
  Set(LockInPgf::kWaveMode, 2);
  Set(LockInPgf::kPosAmpl, 0.05);
  EXPECT_EQ(chan_->SineAmplitude, 0.05);
  EXPECT_NE(chan_->StimToDacFlags & 8, 0);
  Set(LockInPgf::kPoints, 50);
  EXPECT_NE(seq_->SampleInterval, 1e-5);
  LockInPgf::DoCancel();
  EXPECT_FALSE(LockInPgf::InPgfExtension);
  EXPECT_TRUE(P().cancelled);
  EXPECT_EQ(chan_->SineKind, 0);
  EXPECT_EQ(chan_->SineAmplitude, 0.01);
  EXPECT_EQ(chan_->StimToDacFlags & 8, 0);
  EXPECT_EQ(seq_->SampleInterval, 1e-5);
}

TEST_F(LockInPgfTest, WhileAcquiringOnlyTheAnalysisValuesChange) {
  OpenLockInSine();
  StimBase::State.Acquiring = true;
  Set(LockInPgf::kAverage, 3);
  EXPECT_EQ(chan_->LockInAverage, 3);
  Set(LockInPgf::kPosAmpl, 0.07);
  EXPECT_EQ(chan_->SineAmplitude, 0.01);
  EXPECT_EQ(NotebookCapture::Lines().back().text, "Cannot modify pgf-templates: still executing or acquiring... ");
  StimBase::State.Acquiring = false;
  StimBase::State.ShowReplaySeq = true;
  LockInPgf::ShowingReplaySeq = true;
  Set(LockInPgf::kPosAmpl, 0.07);
  EXPECT_EQ(NotebookCapture::Lines().back().text, "Cannot modify a stored pgf-template.");
}

// The editor deletes the channel the panel edits: the panel's next action
// closes it instead of writing into the freed record, and Cancel touches
// nothing.
TEST_F(LockInPgfTest, DeletedChannelClosesThePanel) {
  ChannelRecord* other = AddChannel(seq_, 1);
  PgfBase::ActiveChnIndex = 2;
  ASSERT_TRUE(LockInPgf::PgfExtension(false));
  ASSERT_EQ(LockInPgf::TheDASource, other);
  Tree::Delete(PgfBase::PgfPoolTree, other);
  Set(LockInPgf::kWaveMode, 2);
  EXPECT_FALSE(LockInPgf::InPgfExtension);
  EXPECT_FALSE(P().visible);
  EXPECT_EQ(LockInPgf::TheDASource, nullptr);
  const int32_t skip = chan_->LockInSkip;
  LockInPgf::DoCancel();
  Set(LockInPgf::kSkip, skip + 4);
  EXPECT_EQ(chan_->LockInSkip, skip);
  // Without a current channel the panel says so.
  PgfBase::ActiveChnIndex = 7;
  EXPECT_FALSE(LockInPgf::PgfExtension(false));
  EXPECT_EQ(Alert::Messages().back(), "No valid channel is selected.");
}

// The user's way to a lock-in sine on a channel of 10 ms holding, a 200 ms
// sine (a cycle of 200 ms: the panel's 5 Hz) and 10 ms holding: the
// editor's "Sine Wave" button, "Use as LockIn Sinewave" chosen in the
// panel's list with the mouse, the question about the holding segments
// (which do not last whole cycles) answered "Cancel": no duration changes.
// Then the sequence is run from the editor: its one lock-in channel is no
// conflict between lock-in channels, and the sine keeps its 200 ms.
TEST_F(LockInPgfTest, UseAsLockInSinewaveCancelledChangesNoDuration) {
  seq_->SampleInterval = 5e-5;
  chan_->SineCycle = 0.2;
  chan_->StimToDacFlags = 0;
  const double durations[3] = {0.01, 0.2, 0.01};
  for (int32_t k = 1; k <= 3; ++k) Seg(chan_, k)->Duration = durations[k - 1];
  PgfBase::CheckingEnabled = true;
  Click(137);  // "Sine Wave"
  ASSERT_TRUE(P().visible);
  ASSERT_DOUBLE_EQ(LockInPgf::RequestedFreq, 5.0);
  Alert::QueueAnswers({2});  // "Cancel"
  ChooseLockInWithTheMouse();
  // The lock-in sine was chosen: its timing was checked.
  ASSERT_EQ(Alert::Questions().size(), 1u);
  EXPECT_EQ(Alert::Questions()[0].text.rfind("Segment Duration is not an integer multiple of the sine cycle", 0), 0u)
      << Alert::Questions()[0].text;
  for (int32_t k = 1; k <= 3; ++k) EXPECT_DOUBLE_EQ(Seg(chan_, k)->Duration, durations[k - 1]) << "segment " << k;

  // Done, then Execute: the series is asked for (refused here, nothing is
  // acquired).
  ToolkitEvents::AdvanceTicks(60);
  ToolkitEvents::PostClick(Framework::Middle(P(), PItem(LockInPgf::kDone)));
  Framework::Drain();
  ASSERT_FALSE(P().visible);
  static StimulationRecord* asked = nullptr;
  asked = nullptr;
  const ProtRun::SetupSweepProc savedSetup = ProtRun::SetupSweep;
  ProtRun::SetupSweep = [](Strings::Str, StimulationRecord* s, bool, int32_t, bool, bool, bool) {
    asked = s;
    return false;
  };
  StimBase::State.NoBoard = true;
  Alert::ClearQuestions();
  Click(135);  // "Execute"
  ProtRun::SetupSweep = savedSetup;
  EXPECT_EQ(asked, seq_);
  for (const auto& line : NotebookCapture::Lines())
    EXPECT_EQ(line.text.find("multiple LockIn Channels"), std::string::npos) << line.text;
  EXPECT_DOUBLE_EQ(Seg(chan_, 2)->Duration, 0.2);
}

// The route to a 5 Hz lock-in sine on a channel of three 10 ms
// segments (the middle one the sine, a cycle of 10 ms: 100 Hz) sampled at
// 50 us: the editor's "Sine Wave" button, "Use as LockIn Sinewave" chosen
// with the mouse, "5" typed into "Requested Freq." (a double click, the
// keys and Return). The 200 ms cycle lengthens the sine, the sample
// interval follows the 200 points of a cycle (1 ms), and the lock-in check
// asks about the 10 ms holding segments.
class LockInPgfRouteTest : public LockInPgfTest {
 protected:
  void SetUp() override {
    LockInPgfTest::SetUp();
    seq_->SampleInterval = 5e-5;
    chan_->SineCycle = 0.01;
    chan_->StimToDacFlags = 0;
    for (int32_t k = 1; k <= 3; ++k) Seg(chan_, k)->Duration = 0.01;
    PgfBase::CheckingEnabled = true;
  }
  void ChooseLockIn() {
    Click(137);  // "Sine Wave"
    ASSERT_TRUE(P().visible);
    ASSERT_DOUBLE_EQ(LockInPgf::RequestedFreq, 100.0);
    ChooseLockInWithTheMouse();
    ASSERT_EQ(chan_->SineKind, 2);
    ASSERT_TRUE(LockInPgf::CheckingOn);
    ASSERT_TRUE(Alert::Questions().empty()) << Alert::Questions()[0].text;
  }
  void TypeFrequency(const char* text) {
    const ToolkitTypes::Point at = Framework::Middle(P(), PItem(LockInPgf::kReqFreq));
    ToolkitEvents::AdvanceTicks(60);
    ToolkitEvents::PostClick(at);
    ToolkitEvents::PostClick(at);
    ToolkitEvents::PostText(text);
    ToolkitEvents::PostKeyDown(13, 0x24);
    Framework::Drain();
  }
  // Lock-in chosen and "5" typed, the lock-in check's question about the
  // holding segments answered with `button`.
  void FiveHzAnswering(int32_t button) {
    ASSERT_NO_FATAL_FAILURE(ChooseLockIn());
    Alert::QueueAnswers({button});
    TypeFrequency("5");
    ASSERT_EQ(Alert::Questions().size(), 1u);
    EXPECT_EQ(Alert::Questions()[0].text.rfind("Segment Duration is not an integer multiple of the sine cycle", 0),
              0u)
        << Alert::Questions()[0].text;
  }
  void ExpectAsAtTheStart() {
    for (int32_t k = 1; k <= 3; ++k) EXPECT_DOUBLE_EQ(Seg(chan_, k)->Duration, 0.01) << "segment " << k;
    EXPECT_DOUBLE_EQ(seq_->SampleInterval, 5e-5);
    EXPECT_DOUBLE_EQ(chan_->SineCycle, 0.01);
  }
};

TEST_F(LockInPgfRouteTest, CancelToTheTimingQuestionChangesNothing) {
  ASSERT_NO_FATAL_FAILURE(FiveHzAnswering(2));  // "Cancel"
  ExpectAsAtTheStart();
  // the panel shows the frequency it had, requested and actual alike
  EXPECT_DOUBLE_EQ(LockInPgf::RequestedFreq, 100.0);
  EXPECT_NEAR(LockInPgf::ActualFreq, 100.0, 1e-9);
  EXPECT_EQ(LockInPgf::PointsPerCycle, 200);
  EXPECT_EQ(chan_->SineKind, 2);
}

TEST_F(LockInPgfRouteTest, PanelCancelPutsBackAdaptedDurationsAndInterval) {
  ASSERT_NO_FATAL_FAILURE(FiveHzAnswering(1));  // "Adjust it"
  // the change was made: a 200 ms cycle in whole cycles of 1 ms samples
  ASSERT_DOUBLE_EQ(chan_->SineCycle, 0.2);
  EXPECT_DOUBLE_EQ(Seg(chan_, 2)->Duration, 0.2);
  EXPECT_NEAR(seq_->SampleInterval, 1e-3, 1e-9);
  ToolkitEvents::AdvanceTicks(60);
  ToolkitEvents::PostClick(Framework::Middle(P(), PItem(LockInPgf::kCancel)));
  Framework::Drain();
  EXPECT_FALSE(P().visible);
  ExpectAsAtTheStart();
  EXPECT_EQ(chan_->SineKind, 0);
}

// Back in the editor (a click into its window) the panel's edits stand;
// the panel stays open, and its Cancel and Escape still close it.
TEST_F(LockInPgfRouteTest, CancelClosesThePanelAfterTheEditorWasActiveAgain) {
  // A point of the editor's window that the panel does not cover and no
  // item of the editor takes: a click there only brings the editor forward.
  auto editorPoint = [] {
    const ToolkitTypes::Rect content = ToolkitWindows::GetWindowContentRect(PgfDialog::Dialog.macWindow);
    for (int16_t v = static_cast<int16_t>(content.bottom - 2); v > content.top; v = static_cast<int16_t>(v - 3)) {
      for (int16_t h = static_cast<int16_t>(content.left + 2); h < content.right; h = static_cast<int16_t>(h + 3)) {
        const ToolkitTypes::Point at{v, h};
        ToolkitWindows::WindowRef which = nullptr;
        ToolkitWindows::FindWindow(at, which);
        if (which != PgfDialog::Dialog.macWindow) continue;
        const ToolkitTypes::Point local{static_cast<int16_t>(v - content.top), static_cast<int16_t>(h - content.left)};
        bool onItem = false;
        for (int32_t n = 1; n <= PgfDialog::Dialog.lastItem && !onItem; ++n) {
          const DialogItem* it = DialogTypes::ItemOf(PgfDialog::Dialog, n);
          onItem = it != nullptr && it->visible && local.h >= it->rect.left && local.h < it->rect.right &&
                   local.v >= it->rect.top && local.v < it->rect.bottom;
        }
        if (!onItem) return at;
      }
    }
    ADD_FAILURE() << "no free point in the editor";
    return ToolkitTypes::Point{};
  };
  struct Case {
    const char* name;
    bool escape;
  };
  for (const Case& c : {Case{"Cancel", false}, Case{"Escape", true}}) {
    SCOPED_TRACE(c.name);
    Click(137);  // "Sine Wave"
    ASSERT_TRUE(P().visible);
    ASSERT_TRUE(LockInPgf::InPgfExtension);
    Set(LockInPgf::kPosAmpl, 0.05);
    ToolkitEvents::AdvanceTicks(60);
    ToolkitEvents::PostClick(editorPoint());
    Framework::Drain();
    ASSERT_EQ(ToolkitWindows::FrontWindow(), PgfDialog::Dialog.macWindow);
    ASSERT_FALSE(LockInPgf::InPgfExtension) << "the editor's activation ends the panel's editing";
    ASSERT_TRUE(P().visible);
    EXPECT_TRUE(ModDialog::BringToFront(P()));
    Framework::Drain();
    ToolkitEvents::AdvanceTicks(60);
    if (c.escape) {
      ToolkitEvents::PostKeyDown(27, ToolkitTypes::VKey::Escape, 0);
      ToolkitEvents::PostKeyUp(27, ToolkitTypes::VKey::Escape, 0);
    } else {
      ToolkitEvents::PostClick(Framework::Middle(P(), PItem(LockInPgf::kCancel)));
    }
    Framework::Drain();
    EXPECT_FALSE(P().visible);
    EXPECT_TRUE(P().done);
    EXPECT_TRUE(P().cancelled);
    EXPECT_EQ(LockInPgf::TheDASource, nullptr);
    EXPECT_DOUBLE_EQ(chan_->SineAmplitude, 0.05) << "edits made before the editor came back stay";
  }
}

}  // namespace
