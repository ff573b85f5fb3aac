// Series acquisition under protocol control: Series and Sweep events and
// StartSeq, driven over the stand-in sweep cycle on a virtual clock.
#include "tests/protocols/ProtRunFixture.h"

#include "analysis/OnlineRun.h"
#include "config/SetupProcs.h"
#include "tests/ui/dialogs/FrameworkTestSupport.h"
#include "ui/dialogs/DialogTypes.h"

namespace {

using namespace runtest;
using ProtBase::EventRecord;
using Labels = std::vector<std::string>;
using Sweeps = std::vector<int32_t>;  // the sweeps set up; negative: first of a new series

// Each test builds a sequence and mostly a protocol in the pools, starts the run and then calls
// NextProtocol again and again while the virtual clock gNow is moved on by hand. Results are read
// from three records: SetupSweeps for the sweeps set up, Trace for the marks reached, and the
// CycleFake counters for starts, displays and ends.
class ProtRunSeries : public RunTest {};

TEST_F(ProtRunSeries, SeriesEventAcquiresAllSweepsBeforeTheNextEvent) {
  NewSequence("IV", 3);
  NewProtocol("P");
  AddSeq(ProtBase::Series, "IV");
  Mark("Z");
  Start();
  // A sweep stays current over many passes, so only changes of number are recorded.
  std::vector<int32_t> seen;
  // The pass limit keeps a run that never finishes from hanging the test; 1000 passes of 0.05 s
  // are 50 s of virtual time.
  for (int pass = 0; pass < 1000 && StimBase::State.ProtocolRunning; ++pass) {
    ProtRun::NextProtocol();
    if (StimBase::State.Acquiring) {
      EXPECT_TRUE(Trace().empty());  // no event runs while the series is acquired
      if (seen.empty() || seen.back() != ProtRun::GetCurrentSweep()) seen.push_back(ProtRun::GetCurrentSweep());
    }
    runtest::gNow += 0.05;
  }
  // Only the first entry is negative: sweeps 2 and 3 continue the series that sweep 1 opened.
  EXPECT_EQ(SetupSweeps(), (Sweeps{-1, 2, 3}));
  EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3}));
  const CycleFake::CycleStandIn& c = CycleFake::Cycle();
  EXPECT_EQ(c.resumes, 3);
  EXPECT_EQ(c.displays, 3);
  EXPECT_EQ(c.lastDisplays, 1);
  EXPECT_EQ(c.ends, 1);
  EXPECT_EQ(c.abortedEnds, 0);
  EXPECT_EQ(Trace(), Labels{"Z"});
  EXPECT_FALSE(StimBase::State.Acquiring);
}

// A template sweep is acquired at each of its probe positions before the
// next sweep; the series ends after the last position of the last sweep.
TEST_F(ProtRunSeries, TemplateSweepsRepeatAtEveryProbePosition) {
  NewSequence("HT", 2);
  NewProtocol("P");
  AddSeq(ProtBase::Series, "HT");
  Mark("Z");
  // Two positions for each of two sweeps give four setups, -1, 1, 2, 2. The second entry is a
  // positive 1 because repeating a sweep at the next position must not open another series.
  CycleFake::Cycle().templatePositions = 2;
  Start();
  for (int pass = 0; pass < 1000 && StimBase::State.ProtocolRunning; ++pass) {
    ProtRun::NextProtocol();
    runtest::gNow += 0.05;
  }
  EXPECT_EQ(SetupSweeps(), (Sweeps{-1, 1, 2, 2}));
  const CycleFake::CycleStandIn& c = CycleFake::Cycle();
  EXPECT_EQ(c.resumes, 4);
  EXPECT_EQ(c.newSeriesStarts, 1);
  EXPECT_EQ(c.displays, 2);  // each sweep once, with every position's traces
  EXPECT_EQ(c.lastDisplays, 1);
  EXPECT_EQ(c.ends, 1);
  EXPECT_EQ(c.abortedEnds, 0);
  EXPECT_EQ(Trace(), Labels{"Z"});
  // AqDescr is global and outlives the test, so the repeat state is put back by hand.
  StimRun::AqDescr.ProbeSweepRepeats = 0;
  StimRun::AqDescr.ProbeSweepRepeat = 1;
}

TEST_F(ProtRunSeries, SweepEventsAcquireOneSweepEachAndStartAnewAfterTheLast) {
  NewSequence("S", 3);
  NewProtocol("P");
  // Five Sweep events meet a sequence of three sweeps: events 1 to 3 use it up, event 4 opens a
  // new series (-1) and event 5 acquires its sweep 2. A mark after each event shows that the
  // protocol went on every time.
  for (int i = 0; i < 5; ++i) {
    AddSeq(ProtBase::Sweep, "S");
    Mark("m");
  }
  Start();
  RunUntilIdle();
  EXPECT_EQ(SetupSweeps(), (Sweeps{-1, 2, 3, -1, 2}));
  EXPECT_EQ(Trace(), Labels(5, "m"));
}

TEST_F(ProtRunSeries, EachSweepRepeatRunsItsBodyOncePerSweep) {
  NewSequence("S", 5);
  NewProtocol("P");
  // This repeat is given no pass count of its own; the five sweeps of "S" decide how often the
  // body runs.
  AddRepeat(0, 0, ProtBase::RepeatPerSweep);
  AddSeq(ProtBase::Sweep, "S", 1);
  Mark("m", 1);
  Add(ProtBase::EndRepeat, 1);
  Mark("Z");
  Start();
  std::vector<std::string> shown;
  for (int pass = 0; pass < 2000 && StimBase::State.ProtocolRunning; ++pass) {
    ProtRun::NextProtocol();
    if (shown.empty() || shown.back() != ProtRun::RepeatStatus) shown.push_back(ProtRun::RepeatStatus);
    runtest::gNow += 0.05;
  }
  EXPECT_EQ(SetupSweeps(), (Sweeps{-1, 2, 3, 4, 5}));
  Labels expected(5, "m");
  expected.push_back("Z");
  EXPECT_EQ(Trace(), expected);
  // The comparison is of whole strings, so the first pass must show its number without a total,
  // and the total of 5 appears from the second pass on.
  EXPECT_NE(std::find(shown.begin(), shown.end(), "Repeat at line 1: Sweep 1"), shown.end());
  EXPECT_NE(std::find(shown.begin(), shown.end(), "Repeat at line 1: Sweep 2 of 5"), shown.end());
}

// With no Sweep event in the body there is no sweep count to end the loop on, so the body runs
// once, the notebook gets a note and the protocol goes on to Z.
TEST_F(ProtRunSeries, EachSweepRepeatWithoutASweepEndsAfterOnePass) {
  NewProtocol("P");
  AddRepeat(0, 0, ProtBase::RepeatPerSweep);
  Mark("m", 1);
  Add(ProtBase::EndRepeat, 1);
  Mark("Z");
  Start();
  RunUntilIdle();
  EXPECT_EQ(Trace(), (Labels{"m", "Z"}));
  EXPECT_TRUE(NotebookHas("## Repeat + SweepCount: NO SWEEP FOUND ## "));
}

TEST_F(ProtRunSeries, LeavingAnEachSweepLoopStopsTheSeries) {
  struct Case {
    uint8_t kind;  // BREAK repeat, or a GOTO out of the loop
  };
  for (const Case c : {Case{ProtBase::Break}, Case{ProtBase::Goto}}) {
    // Both cases run in one fixture, so each gets its own protocol, reset cycle counters and its
    // own sequence name; otherwise the counts of the first case would add to the second.
    UseNewProtocol(c.kind == ProtBase::Break ? "break" : "goto");
    CycleFake::ResetCycle();
    NewSequence(c.kind == ProtBase::Break ? "S1" : "S2", 5);
    AddRepeat(0, 0, ProtBase::RepeatPerSweep);
    AddSeq(ProtBase::Sweep, c.kind == ProtBase::Break ? "S1" : "S2", 1);
    if (c.kind == ProtBase::Break) {
      Add(ProtBase::Break, 1)->Params.Break.BreakTarget = ProtBase::BreakRepeat;
    } else {
      // The GOTO jumps to the mark "out", which stands behind EndRepeat, so the loop is left
      // without reaching its end.
      AddText(ProtBase::Goto, "out", 1);
    }
    Add(ProtBase::EndRepeat, 1);
    AddText(ProtBase::GotoMark, "out");
    Mark("Z");
    Start();
    RunUntilIdle();
    EXPECT_EQ(Trace(), Labels{"Z"});
    // One start out of five sweeps shows that the loop was left in its first pass. The series
    // still had sweeps to come, so it has to be closed as aborted and not left open.
    EXPECT_EQ(CycleFake::Cycle().starts, 1) << int(c.kind);
    EXPECT_EQ(CycleFake::Cycle().abortedEnds, 1) << int(c.kind);
  }
}

TEST_F(ProtRunSeries, MissingSequenceEndsTheRun) {
  NewProtocol("P");
  AddSeq(ProtBase::Series, "nothing");
  Mark("Z");
  Start();
  RunUntilIdle();
  EXPECT_TRUE(NotebookHas(" ## PGF-sequence not found: nothing ## "));
  // Z stands behind the Series event, so an empty trace means the run ended there and did not just
  // skip the event.
  EXPECT_TRUE(Trace().empty());
}

TEST_F(ProtRunSeries, FailingSweepStartEndsTheRunAndResetsTheSeries) {
  NewSequence("S", 3);
  NewProtocol("P");
  AddSeq(ProtBase::Series, "S");
  Mark("Z");
  gSetupAnswer = false;
  Start();
  RunUntilIdle();
  EXPECT_TRUE(Trace().empty());
  EXPECT_FALSE(ProtRun::AcquiringAD);
  // After the failure no sequence may stay attached to the run, or later passes would take the
  // series as still in progress.
  EXPECT_EQ(ProtRun::Run.Sequence, nullptr);
}

TEST_F(ProtRunSeries, StartSeqOutsideAProtocolIsDrivenByNextProtocol) {
  StimulationRecord* s = NewSequence("S", 2);
  ASSERT_TRUE(ProtRun::StartSeq(s, false, true));
  EXPECT_TRUE(StimBase::State.Acquiring);
  // A second start is refused while the first series runs, and must leave it undisturbed: the
  // sweeps below are still 1 and 2 of a single series.
  EXPECT_FALSE(ProtRun::StartSeq(s, false, true));
  EXPECT_TRUE(NotebookHas("Cannot start a Series while acquiring one!"));
  RunUntilIdle();
  EXPECT_EQ(SetupSweeps(), (Sweeps{-1, 2}));
  EXPECT_EQ(CycleFake::Cycle().ends, 1);
  EXPECT_FALSE(StimBase::State.Acquiring);
  // The series' sequence is the current one of the template pool.
  EXPECT_EQ(PgfBase::SeqScrollOffset + PgfBase::ActiveSeqIndex, Tree::GetEntry(s));
}

// A series started from the Control window wipes the oscilloscope (and the
// analysis graphs) when "WipeAtStart" is on; the quiet start of the
// amplifier's test sequence does not.
TEST_F(ProtRunSeries, StartSeqWipesTheDisplayWhenAsked) {
  struct Case {
    bool wipeAtStart, showProgress, wiped;
  };
  // The display is wiped only when both the setting and showProgress are on; either one alone is
  // not enough.
  const Case cases[] = {{true, true, true}, {true, false, false}, {false, true, false}};
  StimulationRecord* s = NewSequence("S", 1);
  for (const Case& c : cases) {
    Setup::Settings.WipeAtStart = c.wipeAtStart;
    // The flag would stay set from the first case, so it is cleared before each start.
    OnlineRun::Cleared = false;
    ASSERT_TRUE(ProtRun::StartSeq(s, false, c.showProgress));
    EXPECT_EQ(OnlineRun::Cleared, c.wiped) << c.wipeAtStart << c.showProgress;
    // Each series must run to its end, because StartSeq refuses to start while one is being
    // acquired.
    RunUntilIdle();
    EXPECT_FALSE(StimBase::State.Acquiring);
  }
  Setup::Settings.WipeAtStart = false;
}

// The template editor's replay view is closed when a series starts, from a
// protocol event as from outside one.
TEST_F(ProtRunSeries, StartingASeriesClosesTheTemplateReplayView) {
  StimulationRecord* s = NewSequence("S", 1);
  NewProtocol("P");
  AddSeq(ProtBase::Series, "S");
  StimBase::State.ShowReplaySeq = true;
  Start();
  ProtRun::NextProtocol();
  EXPECT_FALSE(StimBase::State.ShowReplaySeq);
  // The protocol's series has to finish before the view is opened again and the second way of
  // starting is tried.
  RunUntilIdle();
  StimBase::State.ShowReplaySeq = true;
  ASSERT_TRUE(ProtRun::StartSeq(s, false, true));
  EXPECT_FALSE(StimBase::State.ShowReplaySeq);
  RunUntilIdle();
  StimBase::State.ShowReplaySeq = false;
}

// The execute and sequence-stop lines give the time of day to the
// millisecond.
TEST_F(ProtRunSeries, ExecuteAndSequenceStopLinesCarryMilliseconds) {
  Setup::Settings.WriteEvents = true;
  NewSequence("S", 5);
  NewProtocol("P");
  AddSeq(ProtBase::Series, "S");
  runtest::gNow = 12 * 3600 + 1.25;  // 12:00:01.250 on the local clock
  Start();
  ProtRun::NextProtocol();
  ASSERT_TRUE(StimBase::State.Acquiring);
  EXPECT_TRUE(NotebookHas("         execute (12:00:01.250): ")) << NotebookCapture::Lines().back().text;
  runtest::gNow = 12 * 3600 + 2.5;
  // A break during the series ends the whole protocol within one pass, and that pass writes the
  // stop line with the clock at 12:00:02.500.
  StimBase::State.ProgramStatus = StimBase::StatusBreak;
  ProtRun::NextProtocol();
  EXPECT_FALSE(StimBase::State.ProtocolRunning);
  EXPECT_TRUE(NotebookHas("   sequence stop: 12:00:02.500"));
}

TEST_F(ProtRunSeries, EditionsThatAcquireNothingAcceptAndDoNothing) {
  StimulationRecord* s = NewSequence("S", 2);
  StimBase::AmplOnly = true;
  EXPECT_TRUE(ProtRun::StartSeq(s, false, true));
  EXPECT_FALSE(StimBase::State.Acquiring);
  EXPECT_TRUE(SetupSweeps().empty());
  // The flag is cleared first, so that the refusal below comes from the null sequence and not from
  // the edition.
  StimBase::AmplOnly = false;
  EXPECT_FALSE(ProtRun::StartSeq(nullptr, false, true));
}

TEST_F(ProtRunSeries, TimedFirstSweepStartsMinWaitTimeBeforeTheInterval) {
  struct Case {
    bool noStartWait;
    double firstStart;  // seconds after StartSeq
  };
  // With a 2.0 s interval the first sweep starts at 1.9 s, 0.1 s ahead of the interval's end; with
  // noStartWait it starts at once.
  for (const Case c : {Case{false, 1.9}, Case{true, 0.0}}) {
    CycleFake::ResetCycle();
    StimulationRecord* s = NewSequence(c.noStartWait ? "now" : "wait", 2, 2.0, c.noStartWait);
    const double start = runtest::gNow;
    // Negative means no start seen yet; zero can't serve, as it is the expected result of the
    // second case.
    double firstStart = -1.0;
    ASSERT_TRUE(ProtRun::StartSeq(s, false, true));
    for (int pass = 0; pass < 2000 && StimBase::State.Acquiring; ++pass) {
      ProtRun::NextProtocol();
      // Taken before the clock moves on, so it is the time of the very pass that started the
      // sweep.
      if (firstStart < 0.0 && CycleFake::Cycle().starts == 1) firstStart = runtest::gNow - start;
      runtest::gNow += 0.01;
    }
    // The clock moves in steps of 0.01 s, so the start may be seen up to one step off; the
    // tolerance is just above that.
    EXPECT_NEAR(firstStart, c.firstStart, 0.011) << c.noStartWait;
    EXPECT_EQ(CycleFake::Cycle().starts, 2);
  }
}

TEST_F(ProtRunSeries, StatusButtonsDuringASeries) {
  struct Case {
    uint8_t status;
    bool breakStore;
    int32_t sweepsSetUp;   // of a 5-sweep series
    int32_t stoppedResumes; // the interrupted sweep finished and kept
    int32_t abortedEnds;
  };
  // No case sets up a second sweep. The cases differ in how the first one ends: Next and Stop let
  // it finish normally, while Break counts as an aborted end whether or not the sweep is kept.
  const Case cases[] = {
      {StimBase::StatusNext, false, 1, 0, 0},   // the current sweep becomes the last
      {StimBase::StatusStop, false, 1, 0, 0},   // the sweep finishes, then the series ends
      {StimBase::StatusBreak, false, 1, 0, 1},  // interrupted and dropped
      {StimBase::StatusBreak, true, 1, 1, 1},   // interrupted and kept
  };
  for (const Case& c : cases) {
    CycleFake::ResetCycle();
    // The list of sweeps and the program status carry over from the case before, so both are reset
    // before the next start.
    SetupSweeps().clear();
    StimBase::State.ProgramStatus = StimBase::StatusRunning;
    Setup::Settings.BreakStore = c.breakStore;
    StimulationRecord* s = NewSequence("S", 5);
    ASSERT_TRUE(ProtRun::StartSeq(s, false, true));
    // One pass goes by first, so that the button takes effect on a series already under way.
    ProtRun::NextProtocol();
    StimBase::State.ProgramStatus = c.status;
    RunUntilIdle(20.0, 0.05);
    EXPECT_EQ(static_cast<int32_t>(SetupSweeps().size()), c.sweepsSetUp) << int(c.status);
    EXPECT_EQ(CycleFake::Cycle().stoppedResumes, c.stoppedResumes) << int(c.status);
    EXPECT_EQ(CycleFake::Cycle().ends, 1) << int(c.status);
    EXPECT_EQ(CycleFake::Cycle().abortedEnds, c.abortedEnds) << int(c.status);
    EXPECT_FALSE(StimBase::State.Acquiring);
  }
}

TEST_F(ProtRunSeries, WaitHoldsTheSeriesBetweenSweeps) {
  StimulationRecord* s = NewSequence("S", 3);
  ASSERT_TRUE(ProtRun::StartSeq(s, false, true));
  StimBase::State.ProgramStatus = StimBase::StatusWait;
  // 100 passes are 5 s of virtual time, in which the first sweep is set up but no second one
  // follows.
  for (int pass = 0; pass < 100; ++pass, runtest::gNow += 0.05) ProtRun::NextProtocol();
  EXPECT_EQ(SetupSweeps(), Sweeps{-1});
  StimBase::State.ProgramStatus = StimBase::StatusRunning;
  RunUntilIdle();
  // After the wait the same series goes on with sweep 2; a restart would show a second -1.
  EXPECT_EQ(SetupSweeps(), (Sweeps{-1, 2, 3}));
}

TEST_F(ProtRunSeries, BreakKeyOfTheSeriesEventBreaksItAndKeepsAUsableSweepWithBreakStore) {
  NewSequence("S", 5);
  NewProtocol("P");
  EventRecord* e = AddSeq(ProtBase::Series, "S");
  e->Params.Sequence.BreakKeys[0] = {2, 'b'};
  Mark("Z");
  Setup::Settings.BreakStore = true;
  PressKey('b');  // pressed before the series: forgotten
  Start();
  ProtRun::NextProtocol();
  runtest::gNow += 0.05;
  ProtRun::NextProtocol();
  // Still acquiring after two passes, which proves that the early key press did not count.
  EXPECT_TRUE(StimBase::State.Acquiring);
  PressKey('b');
  runtest::gNow += 0.05;
  ProtRun::NextProtocol();
  EXPECT_FALSE(StimBase::State.Acquiring);
  // With BreakStore on, the interrupted sweep is finished and kept, yet the series still counts as
  // aborted.
  EXPECT_EQ(CycleFake::Cycle().stoppedResumes, 1);
  EXPECT_EQ(CycleFake::Cycle().abortedEnds, 1);
  RunUntilIdle();
  // The break key ends only the series; the protocol goes on to its next event.
  EXPECT_EQ(Trace(), Labels{"Z"});
}

// The Control window on the headless screen, placed by the default
// settings; the screen and the heap come up before the pools.
class ProtRunSeriesShown : public RunTest {
 protected:
  void SetUp() override {
    // Saved before InitSettings overwrites the global settings, and put back as the last step of
    // TearDown.
    savedSettings = Setup::Settings;
    framework.Up();
    SetupProcs::InitSettings(false);
    RunTest::SetUp();
  }
  void TearDown() override {
    // Teardown runs in reverse: the window closes while the pools and the screen still exist.
    ControlDialog::Shutdown();
    RunTest::TearDown();
    framework.Down();
    Setup::Settings = savedSettings;
  }
  // The count the Average field shows (its update procedure takes it when
  // the field is drawn).
  static double AverageShown() {
    return DialogTypes::ValueAsReal(*DialogTypes::ItemOf(ControlDialog::Dialog, ControlDialog::kAverage));
  }
  frametest::HeldFramework framework;
  Setup::SettingsRecord savedSettings{};
};

TEST_F(ProtRunSeriesShown, RunningAverageOfSeriesEventsIsRestoredAfterwards) {
  NewSequence("S", 1);
  NewProtocol("P");
  // Two events with different averages check that the second does not save the first one's 4 as
  // the value to restore.
  for (int32_t avg : {4, 6}) {
    EventRecord* e = AddSeq(ProtBase::Series, "S");
    e->Params.Sequence.SetAverages = true;
    e->Params.Sequence.AverageCount = avg;
  }
  ControlDialog::RunningAverage = 2;
  ASSERT_TRUE(ControlDialog::Initialize());
  ASSERT_EQ(AverageShown(), 2);
  Start();
  ProtRun::NextProtocol();
  EXPECT_EQ(ControlDialog::RunningAverage, 4);
  EXPECT_EQ(AverageShown(), 4);
  RunUntilIdle();
  // Back to the 2 set before the run; the zero in OldRunningAverage shows that no saved value is
  // left over.
  EXPECT_EQ(ControlDialog::RunningAverage, 2);
  EXPECT_EQ(ControlDialog::OldRunningAverage, 0);
  EXPECT_EQ(AverageShown(), 2);
}

TEST_F(ProtRunSeries, DemoQuestionIsAskedOnceUntilAnInterfaceOpens) {
  StimBase::State.NoBoard = false;
  StimulationRecord* s = NewSequence("S", 1);
  // Answers are queued before the call that asks. They count from 1 while the button list counts
  // from 0, so answer 3 is buttons[2], "Cancel".
  Alert::QueueAnswers({3});  // Cancel
  EXPECT_FALSE(ProtRun::StartSeq(s, false, true));
  EXPECT_TRUE(SetupSweeps().empty());
  ASSERT_EQ(Alert::Questions().size(), 1u);
  EXPECT_NE(Alert::Questions()[0].text.find("Acquire demo data?"), std::string::npos);
  EXPECT_EQ(Alert::Questions()[0].buttons[0], "Yes");
  EXPECT_EQ(Alert::Questions()[0].buttons[2], "Cancel");

  Alert::QueueAnswers({1});  // Yes
  ASSERT_TRUE(ProtRun::StartSeq(s, false, true));
  RunUntilIdle();
  ASSERT_TRUE(ProtRun::StartSeq(s, false, true));
  RunUntilIdle();
  // Three starts give two questions: Cancel is not remembered, so the second start asks again, but
  // after Yes the third does not.
  EXPECT_EQ(Alert::Questions().size(), 2u);
  // Two series of one sweep each; the cancelled start set up nothing.
  EXPECT_EQ(SetupSweeps(), (Sweeps{-1, -1}));
}

}  // namespace
