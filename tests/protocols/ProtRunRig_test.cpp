// A protocol run end to end on the simulated rig (ProtRunRigFixture.h).
#include <algorithm>
#include <complex>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "acquisition/interface/Vrl.h"
#include "acquisition/sweeps/Continuous.h"
#include "lockin/LockIn.h"
#include "lockin/LockInCalc.h"
#include "lockin/LockInDialog.h"
#include "lockin/LockInPgf.h"
#include "lockin/LockInQ9.h"
#include "stimulus/CheckStim.h"
#include "stimulus/PgfBase.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/Lookups.h"
#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Scale.h"
#include "amplifier/q9core/Q9Set.h"
#include "amplifier/q9core/Q9Types.h"
#include "sim/amplifier/AmplCell.h"
#include "sim/amplifier/AmplSim.h"
#include "display/oscilloscope/CursorUt.h"
#include "display/oscilloscope/Display.h"
#include "files/DataFile.h"
#include "records/TreeTools.h"
#include "replay/TreeProcs.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "platform/toolkit/ToolkitMenus.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/windows/Alert.h"
#include "tests/analysis/AnalysedSweeps.h"
#include "tests/amplifier/q9window/AmplifierWindowSupport.h"
#include "tests/protocols/GapFreeRigClock.h"
#include "tests/protocols/ProtRunRigFixture.h"
#include "tests/ui/dialogs/FrameworkTestSupport.h"

namespace {

using namespace rigtest;

// A clock of the program's own, which a test moves by hand.
double gProgramTime = 0;
double ProgramTime() { return gProgramTime; }
double ProgramTimeOf(void*) { return gProgramTime; }
void ProgramWait(double seconds) {
  if (seconds > 0) gProgramTime += seconds;
}

class ProtRunRig : public ProtRunRigFixture {
 protected:
  // "Step" as `sweeps` sweeps of 30 ms each, 0.1 s apart, in a protocol of
  // one Series event.
  void ShortSweepsATenthApart(int32_t sweeps) {
    step->NumberSweeps = sweeps;
    step->SweepInterval = 0.1;
    auto* channel = Tree::Get(step, 1);
    for (int32_t n = 1; n <= 3; ++n) static_cast<StimSegmentRecord*>(Tree::Get(channel, n))->Duration = 0.01;
    Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Step");
  }

  // Starts the protocol from its first event and drives it as the
  // program's main loop does, one pass at a time, `pass(n)` moving the
  // clock `now` before the n-th pass (from 0), until it ends or 10 s of
  // that clock have gone; whether it started.
  bool RunInPasses(double (*now)(), const std::function<void(int32_t)>& pass) {
    ProtBase::LastEvent = Tree::Entries(ProtBase::Protocol) - 1;
    ProtRun::StartProtocol(0, ProtBase::LastEvent, false, true);
    if (!StimBase::State.ProtocolRunning) return false;
    const double end = now() + 10.0;
    ProtRun::NextProtocol();
    for (int32_t n = 0; (StimBase::State.ProtocolRunning || StimBase::State.Acquiring) && now() < end; ++n) {
      pass(n);
      ProtRun::NextProtocol();
    }
    return true;
  }

  // The runs on the program's clock, from `start`; the board of the
  // simulated start steps `boardStep` at each look at its sample count and
  // follows the program's clock by at most `bound` at a time.
  void OnTheProgramsClock(double start, double boardStep, double bound) {
    gProgramTime = start;
    StimRun::Clock = &ProgramTime;
    StimRun::Wait = &ProgramWait;
    ProtRun::Clock = &ProgramTime;
    sim.SetVirtualClock(1, boardStep);
    sim.FollowClock(&ProgramTimeOf, nullptr, bound);
  }

  static SeriesRecord* LastSeries() {
    return static_cast<SeriesRecord*>(Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2));
  }
  static double SweepTime(SeriesRecord* series, int32_t n) {
    return static_cast<SweepRecord*>(Tree::Get(series, n))->Time;
  }
};

// While a series is read chunk by chunk, the Control window's Average field
// is disabled; it is enabled again once the series has ended.
TEST_F(ProtRunRig, TheAverageFieldIsDisabledWhileAChunkWiseSeriesRuns) {
  StimBase::State.MaxSamplePoints = 40000;
  StimBase::State.MaxStimPoints = 40000;
  step->NumberSweeps = 1;
  static_cast<StimSegmentRecord*>(Tree::Get(Tree::Get(step, 1), 2))->Duration = 1.2;  // a long sweep
  Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Step");
  ASSERT_TRUE(ControlDialog::Initialize());
  const auto averageEnabled = [] { return DialogTypes::ItemOf(ControlDialog::Dialog, ControlDialog::kAverage)->enabled; };
  ASSERT_TRUE(averageEnabled());
  ProtBase::LastEvent = Tree::Entries(ProtBase::Protocol) - 1;
  ProtRun::StartProtocol(0, ProtBase::LastEvent, false, true);
  int32_t chunkPasses = 0, enabledChunkPasses = 0;
  const double end = RigClock() + 30.0;
  ProtRun::NextProtocol();
  while ((StimBase::State.ProtocolRunning || StimBase::State.Acquiring) && RigClock() < end) {
    if (Continuous::Running()) {
      ++chunkPasses;
      if (averageEnabled()) ++enabledChunkPasses;
    }
    RigWait(1e-3);
    ProtRun::NextProtocol();
  }
  EXPECT_FALSE(StimBase::State.ProtocolRunning);
  EXPECT_GT(chunkPasses, 0) << "the sweep was read chunk by chunk";
  EXPECT_EQ(enabledChunkPasses, 0);
  EXPECT_TRUE(averageEnabled());
  ControlDialog::Shutdown();
}

TEST_F(ProtRunRig, HoldingTwoSeriesWithAValueChangeAndANotebookValue) {
  // File: NewGroup "Cell 3"; Amplifier: Vh=-70mV; Value-1 := -50 mV;
  // PgfParam-1 := Value-1; Series "Step"; Value-1 := +50 mV; PgfParam-1 :=
  // Value-1; Series "Step"; WriteValue of the I/O Control window's Value-1.
  ProtBase::FileParams& f = Add(ProtBase::File)->Params.File;
  f.FileNewGroup = true;
  Strings::Assign(f.FileName, "Cell 3");
  ProtBase::AmplifierParams& a = Add(ProtBase::Amplifier)->Params.Amplifier;
  a.AmplSetHolding = true;
  a.AmplHolding = kHolding;
  for (double level : {-0.05, 0.05}) {
    ProtBase::ValueParams& v = Add(ProtBase::Value)->Params.Value;
    v.ValueTarget = ProtBase::FirstValueTarget;
    v.ValueNumber = level;
    ProtBase::PgfParams& g = Add(ProtBase::SetPgf)->Params.Pgf;
    g.PgfParamIndex = 0;
    g.PgfValueIndex = 0;
    g.PgfOperation = 5;  // PgfParam-1 := Value-1
    Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Step");
  }
  ProtBase::WriteValueParams& w = Add(ProtBase::WriteValue)->Params.WriteValue;
  Strings::Assign(w.WriteLabel, "Last step: ");
  Strings::Assign(w.WriteItem, "IOControl Value1");
  w.WriteToNotebook = true;
  w.WriteLineFeed = true;

  EXPECT_TRUE(RunProtocol(30.0)) << Lines();

  // The holding reached the amplifier and its holding output.
  EXPECT_DOUBLE_EQ(StimBase::State.Holding, kHolding);
  // The value the I/O Control window shows, written to the Notebook.
  EXPECT_EQ(Written().back(), "Last step:  50.00m") << Lines();

  // Both series are in the data tree, each with its two sweeps of one trace.
  // Both series are in the new group (it took the place of the empty first
  // one), which has the event's label.
  void* root = StimBase::State.DataFile.ViveroRoot;
  auto* group = static_cast<GroupRecord*>(Tree::Get(root, Tree::Entries(root)));
  ASSERT_NE(group, nullptr);
  EXPECT_STREQ(group->Label, "Cell 3");
  ASSERT_EQ(Tree::Entries(group), 2) << Lines();
  std::vector<double> pulseCurrents, holdingCurrents;
  for (int32_t s = 1; s <= 2; ++s) {
    auto* series = static_cast<SeriesRecord*>(Tree::Get(group, s));
    ASSERT_EQ(Tree::Entries(series), 2) << s;
    for (int32_t n = 1; n <= 2; ++n) {
      auto* trace = static_cast<TraceRecord*>(Tree::Get(Tree::Get(series, n), 1));
      ASSERT_NE(trace, nullptr);
      const std::vector<double> samples = StoredSamples(trace);
      ASSERT_EQ(samples.size(), 700u) << s << " " << n;
      // The steady current at the end of the step, against the current at
      // the holding level before it: the step's size over the cell's
      // input resistance.
      pulseCurrents.push_back(samples[590] - samples[90]);
      holdingCurrents.push_back(samples[90]);
    }
  }
  const double rInput = kCellInput;
  const double expected[2] = {(-0.05 - kHolding) / rInput, (0.05 - kHolding) / rInput};
  for (size_t i = 0; i < pulseCurrents.size(); ++i) {
    EXPECT_NEAR(pulseCurrents[i], expected[i / 2], 0.05 * std::abs(expected[i / 2])) << i;
    // The cell sits at the amplifier's holding between the steps.
    EXPECT_NEAR(holdingCurrents[i], kHolding / rInput, 0.05 * std::abs(kHolding / rInput)) << i;
  }
}

// An adjusting Series event of the potentiostat edition validates its
// sequence again before the series starts. Here a SetPgf event stretches
// "Step"'s pulse, whose duration is PgfParam-2, from 50 ms to 3 s: 30200
// samples at 100 us, beyond the 20000 the acquisition holds. The check
// refuses the sequence before any series is set up. Without adjust, or in
// the patch-clamp edition, the sequence is not checked again.
TEST_F(ProtRunRig, AnAdjustingSeriesEventOfThePotentiostatChecksItsSequenceAgain) {
  struct EditionGuard {
    ~EditionGuard() { StimBase::ProgramKind = StimBase::KindAcquisition; }
  } edition;
  // The pulse is the channel's relevant segment, as the editor makes it.
  auto* channel = static_cast<ChannelRecord*>(Tree::Get(step, 1));
  channel->RelevantXSegment = channel->RelevantYSegment = 2;
  auto* pulse = static_cast<StimSegmentRecord*>(Tree::Get(channel, 2));
  pulse->DurationSource = 3;  // PgfParam-2
  struct Case {
    const char* what;
    uint8_t kind;
    bool adjust;
    bool checked;
  };
  const Case cases[] = {
      {"potentiostat, adjust", StimBase::KindPotentiostat, true, true},
      {"potentiostat, no adjust", StimBase::KindPotentiostat, false, false},
      {"patch clamp, adjust", StimBase::KindAcquisition, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StimBase::ProgramKind = c.kind;
    // The pool as the editor left it: the pulse at 50 ms, "Step" checked.
    PgfBase::PgfPoolRoot->ParamValues[0][1] = 0.05;
    bool warnings = false;
    ASSERT_TRUE(CheckStim::Check(PgfBase::PgfPoolTree, step, warnings, false, true)) << CheckStim::ErrorMessage;
    ClearProtocol();
    ProtBase::PgfParams& g = Add(ProtBase::SetPgf)->Params.Pgf;
    g.PgfParamIndex = 1;
    g.PgfOperation = 0;  // PgfParam-2 := 3 s
    g.PgfValue = 3.0;
    ProtBase::SequenceParams& series = Add(ProtBase::Series)->Params.Sequence;
    Strings::Assign(series.SequenceName, "Step");
    series.Adjust = c.adjust;
    Alert::ClearQuestions();
    EXPECT_TRUE(RunProtocol(30.0)) << Lines();
    // The template (30208 points with the after-stimulus points, no
    // conditioning segment) against the rig's 20000, in thousands.
    auto tooLong = [] {
      for (const auto& q : Alert::Questions())
        if (q.text == "Stim. template too long:\r   required:  31ksamples\r   allocated: 20ksamples") return true;
      return false;
    };
    const std::string error = CheckStim::ErrorMessage;
    if (c.checked) {
      // Refused by the check, before the sweep set-up could see it.
      EXPECT_FALSE(step->Checking);
      EXPECT_NE(error.find("Too many sample points:"), std::string::npos) << error;
      EXPECT_FALSE(tooLong());
    } else {
      // Not checked again: the set-up goes on until the stimulus is made.
      EXPECT_TRUE(step->Checking);
      EXPECT_TRUE(tooLong());
    }
    EXPECT_EQ(Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2), nullptr) << "no series recorded";
  }
}

// A series of five sweeps recorded through the real display route: each
// stored sweep becomes the Replay selection and goes to the online analysis,
// the first with its first flag, the last with its last flag.
TEST_F(ProtRunRig, EveryRecordedSweepGoesThroughTheDisplayRoute) {
  step->NumberSweeps = 5;
  Setup::Settings.OverlaySweeps = true;
  Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Step");
  analysistest::AnalysedSweeps analysed;
  const bool graph = analysed.ShowGraph();
  EXPECT_TRUE(RunProtocol(30.0)) << Lines();
  void* root = StimBase::State.DataFile.ViveroRoot;
  auto* series = static_cast<SeriesRecord*>(Tree::SearchLast(root, 2));
  ASSERT_NE(series, nullptr);
  ASSERT_EQ(Tree::Entries(series), 5);
  // Each sweep's result reached the partner as an online one, of this
  // series; the graph scaled once per series was drawn at the fifth.
  const std::string path = std::to_string(static_cast<GroupRecord*>(Tree::GetParent(series))->GroupCount) + "_" +
                           std::to_string(series->SeriesCount) + "_";
  std::vector<std::string> expected;
  for (int32_t w = 1; w <= 5; ++w)
    expected.push_back("on " + path + std::to_string(w) + (w == 1 ? " first" : "") + " #" + std::to_string(w));
  EXPECT_EQ(analysed.Sweeps(), expected);
  EXPECT_TRUE(graph && analysed.Plotted(5)) << "the last sweep came as the series' last";
  EXPECT_EQ(StimBase::State.DataFile.Target, Tree::Get(series, 5)) << "the selection followed to the last sweep";
  EXPECT_TRUE(TreeProcs::OfflineMode);
  EXPECT_FALSE(TreeProcs::Replaying);
}

// SetDAC events set outputs the amplifier leaves free; the rig cables each
// free input to the output of its number modulo 4, so AD-n reads back what
// DA-n puts out. A plain level in volts, a scaled one (the channel's units
// times its factor), and one added to the channel's present value.
TEST_F(ProtRunRig, SetDacLevelsReadBackOnTheCabledInputs) {
  Digitizer::IO.Dac[3].Factor = 0.1;  // the configuration's scaling: 10 units a volt
  const struct {
    uint8_t channel, operation;
    double value;
    bool scaled;
  } events[] = {
      {2, 0, 1.5, false},  // DA-2 := 1.5 V
      {3, 0, 20.0, true},  // DA-3 := 20 units = 2 V
      {3, 1, 5.0, true},   // DA-3 += 5 units: 25 units = 2.5 V
  };
  for (const auto& e : events) {
    ProtBase::DacParams& d = Add(ProtBase::SetDAC)->Params.Dac;
    d.DacChannel = e.channel;
    d.DacOperation = e.operation;
    d.DacValue = e.value;
    d.DacScaled = e.scaled;
  }
  EXPECT_TRUE(RunProtocol(5.0)) << Lines();
  const double lsb = 10.0 / 32768;  // a step of the 16-bit converters over +-10 V
  EXPECT_NEAR(Vrl::ReadAdcReal(2), 1.5, 2 * lsb) << "AD-2 on DA-2";
  EXPECT_NEAR(Vrl::ReadAdcReal(3), 2.5, 2 * lsb) << "AD-3 on DA-3";
  EXPECT_NEAR(Vrl::ReadAdcReal(6), 1.5, 2 * lsb) << "AD-6 on DA-2";
}

// A scaled SetDAC event on an output that the Configuration scales by a
// lookup table ("DacTheo4": DA-3 through "da3.tab"), loaded as the
// program's start loads the tables: with the table the event puts out the
// table's value for its number (0.03 above the threshold 0.02: 0.5 V).
// With the table file missing or damaged the event is refused with a
// Notebook line naming the output and the table, and DA-3 keeps the 1.5 V
// an unscaled event gave it (before, it played a level the table never
// gave).
TEST_F(ProtRunRig, AScaledSetDacThroughATableThatDidNotLoadIsRefusedWithTheTablesName) {
  const std::string table = P("da3.tab");
  Setup::DacDescriptor& scaling = Setup::Settings.DacTheo[3];
  Strings::AssignStd(scaling.Text, table);
  scaling.Kind = 1;
  scaling.Factor = 1.0;
  Digitizer::IO.Dac[3].Factor = 1.0;
  const struct {
    const char* name;
    const char* file;  // nullptr: no file
    double volts;      // AD-3 after the events
  } cases[] = {
      {"missing", nullptr, 1.5},
      {"damaged", "0.02 0.5\n-1 x\n", 1.5},
      {"put back", "0.02 0.5\n-1 0.1\n", 0.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(table);
    if (c.file != nullptr) Put("da3.tab", c.file);
    Lookups::LoadAllTables(false);
    ClearProtocol();
    for (const bool scaled : {false, true}) {
      ProtBase::DacParams& d = Add(ProtBase::SetDAC)->Params.Dac;
      d.DacChannel = 3;
      d.DacOperation = 0;
      d.DacValue = scaled ? 0.03 : 1.5;
      d.DacScaled = scaled;
    }
    NotebookCapture::ClearLines();
    (void)RunProtocol(5.0);  // a refused event is looked at below
    const double lsb = 10.0 / 32768;
    EXPECT_NEAR(Vrl::ReadAdcReal(3), c.volts, 2 * lsb) << "AD-3 on DA-3" << Lines();
    bool named = false;
    for (const auto& l : NotebookCapture::Lines())
      named = named || (l.text.find("SetDAC: DA-3") != std::string::npos &&
                        l.text.find("\"" + table + "\"") != std::string::npos);
    EXPECT_EQ(named, c.volts != 0.5) << Lines();
  }
}

// SweepLabel: the label for the next sweep goes to the first sweep the
// next series records, and only to it. Read back from the experiment's
// data tree.
TEST_F(ProtRunRig, SweepLabelsReachTheStoredSweeps) {
  auto label = [this](const char* text, uint8_t selected) {
    ProtBase::EventRecord* e = Add(ProtBase::SweepLabel);
    Strings::AssignStd(e->Params.Text.Text1, text);
    e->Params.Text.Flag1 = selected;
  };
  step->NumberSweeps = 3;
  label("Drug A", 0);
  Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Step");
  EXPECT_TRUE(RunProtocol(30.0)) << Lines();
  void* root = StimBase::State.DataFile.ViveroRoot;
  auto* series = static_cast<SeriesRecord*>(Tree::SearchLast(root, 2));
  ASSERT_NE(series, nullptr);
  ASSERT_EQ(Tree::Entries(series), 3) << Lines();
  const char* expected[] = {"Drug A", "", ""};
  for (int32_t w = 1; w <= 3; ++w)
    EXPECT_STREQ(static_cast<Vivero::SweepRecord*>(Tree::Get(series, w))->Label, expected[w - 1]) << "sweep " << w;
  EXPECT_STREQ(StimBase::State.NextSweepLabel, "") << "used once";
}

// ClearKey: the key the user pressed while the protocol waited for it
// stays the last key until a ClearKey event forgets it: an IF on that key
// holds before the ClearKey and not after it.
TEST_F(ProtRunRig, ClearKeyForgetsTheKeyPressedWhileTheProtocolWaited) {
  const ProtBase::ProtocolKey a{DialogTypes::KeyCharacter, 'a'};
  ProtBase::EventRecord* wait = Add(ProtBase::Wait);
  wait->Params.Wait.WaitType = ProtBase::WaitKey;
  wait->Params.Wait.WaitKey = a;
  auto ifKey = [&] {
    ProtBase::EventRecord* e = Add(ProtBase::If);
    e->Params.If.LeftSource = ProtBase::SourceKey;
    e->Params.If.IfKey = a;
    Add(ProtBase::EndIf)->Level = 1;
    return e;
  };
  ProtBase::EventRecord* before = ifKey();
  Add(ProtBase::ClearKey);
  ProtBase::EventRecord* after = ifKey();
  // The I/O Control window in front takes the keys.
  EXPECT_TRUE(ModDialog::BringToFront(IOControls::Dialog));
  ModDialogLoop::ActiveDialogPtr = &IOControls::Dialog;
  ModDialogLoop::ActiveTerminal = IOControls::Dialog.terminal;
  StartWholeProtocol();
  ASSERT_TRUE(StimBase::State.ProtocolRunning) << Lines();
  int32_t pass = 0;
  bool waited = false;
  PassUntilDone(RigClock() + 5.0, [&] {
    if (++pass == 20) {
      // Still at the Wait: the user presses "a".
      waited = StimBase::State.ProtocolRunning && ProtBase::Event == wait;
      ToolkitEvents::PostKeyDown('a', 0);
      ToolkitEvents::PostKeyUp('a', 0);
    }
    ModDialogLoop::DoPoll(true);
  });
  EXPECT_TRUE(waited) << "the protocol waited for the key";
  EXPECT_FALSE(StimBase::State.ProtocolRunning) << Lines();
  EXPECT_TRUE(before->Params.If.BranchTaken) << "the key pressed";
  EXPECT_FALSE(after->Params.If.BranchTaken) << "the key forgotten";
}

// Sweep parameters set before a series by the protocol's commands (the
// I/O Control window's Temperature and first user parameter) are those of
// every sweep the series stores, read back from the reopened file, with
// the user parameter's name and unit in the series.
TEST_F(ProtRunRig, SweepParametersSetBeforeASeriesReachItsStoredSweeps) {
  auto& s = Setup::Settings;
  for (Setup::ParamDescriptor* p : {&s.Temperature, &s.UserParam[0]}) {
    p->Show = true;
    p->Source = 16;  // entered by hand
  }
  Strings::Assign(s.UserParam[0].Name, "Flow");
  Strings::Assign(s.UserParam[0].Unit, "ml");
  IOControls::Recreate();
  for (const char* command : {"IOControl  Temperature  25", "IOControl  User_1  3"}) {
    Strings::AssignStd(Add(ProtBase::Command)->Params.Text.Text1, command);
  }
  step->NumberSweeps = 2;
  Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Step");
  ASSERT_TRUE(RunProtocol(30.0)) << Lines();
  SeriesRecord* series = ReopenedLastSeries();
  ASSERT_NE(series, nullptr) << Lines();
  ASSERT_EQ(Tree::Entries(series), 2) << Lines();
  EXPECT_STREQ(series->UserParams[0].Name, "Flow");
  EXPECT_STREQ(series->UserParams[0].Unit, "ml");
  for (int32_t w = 1; w <= 2; ++w) {
    auto* sweep = static_cast<SweepRecord*>(Tree::Get(series, w));
    EXPECT_EQ(sweep->Temperature, 25.0) << "sweep " << w;
    EXPECT_EQ(sweep->UserValues[0], 3.0) << "sweep " << w;
  }
}

// A temperature probe on AD-2 of the rig: 10 mV per degree, warming from
// 20 degrees by 0.5 degrees per second of the rig's clock; the rest of the
// inputs are the amplifier board's.
double ProbeTemperature(double time) { return 20.0 + 0.5 * time; }
int16_t ProbeOnAd2(void* context, int32_t kind, int32_t input, int16_t loopback, double time) {
  if (input == 2) return static_cast<int16_t>(std::lround(0.01 * ProbeTemperature(time) * 3200));
  return AmplSim::InputSource(context, kind, input, loopback, time);
}

// The I/O Control window's Temperature read from the probe (100 degrees per
// volt): while a series of three sweeps 2 s apart runs, the monitor reads the
// probe before each sweep, so each stored sweep carries the temperature of
// its own start, 1 degree above the one before.
TEST_F(ProtRunRig, EachSweepOfASeriesStoresTheTemperatureReadBeforeIt) {
  Setup::ParamDescriptor& t = Setup::Settings.Temperature;
  t.Show = true;
  t.Source = 2;
  t.Factor = 100;
  t.Offset = 0;
  t.Text[0] = 0;
  IOControls::Recreate();
  sim.SetInputSource(&ProbeOnAd2, nullptr);
  step->NumberSweeps = 3;
  step->SweepInterval = 2.0;
  Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Step");
  ASSERT_TRUE(RunProtocol(30.0)) << Lines();
  sim.SetInputSource(&AmplSim::InputSource, nullptr);
  SeriesRecord* series = ReopenedLastSeries();
  ASSERT_NE(series, nullptr) << Lines();
  ASSERT_EQ(Tree::Entries(series), 3) << Lines();
  const double unit = 100.0 / 3200;  // one converter step of the probe, in degrees
  double before = 0;
  for (int32_t w = 1; w <= 3; ++w) {
    SCOPED_TRACE("sweep " + std::to_string(w));
    const double stored = static_cast<SweepRecord*>(Tree::Get(series, w))->Temperature;
    EXPECT_GE(stored, ProbeTemperature(0) - unit);  // read from the probe
    if (w > 1) {
      EXPECT_NEAR(stored - before, 0.5 * step->SweepInterval, 2 * unit + 0.05);
    }
    before = stored;
  }
}

// The lock-in on the rig: a 20 mV, 1 kHz sine of 200 ms at -60 mV, its CM,
// GM, GS and DC entries. A measured calibration on a 10 MOhm resistor in
// place of the cell, then the cell (no pipette capacitance, no offset).
class ProtRunRigLockIn : public ProtRunRig {
 protected:
  void SetUp() override {
    ProtRunRig::SetUp();
    if (HasFatalFailure()) return;
    LockInOnTheCell(LockInCalc::CalMeasured);
    seq = rigtest::AddLockInSineSequence(stimTree, step);
    for (int16_t kind : {LockIn::KindCM, LockIn::KindGM, LockIn::KindGS, LockIn::KindDC, LockIn::KindRealY,
                         LockIn::KindImagY, LockIn::KindCV, LockIn::KindGP})
      rigtest::AddLockInEntry(stimTree, seq, kind);
  }
  void TearDown() override {
    LockInCalc::CalibrationFlag = false;
    LockInCalc::ExecutionMode = 0;
    LockIn::InitModules();
    ProtRunRig::TearDown();
  }
  // One series of the sequence through the protocol engine.
  void RunSeries() {
    ClearProtocol();
    Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "LockIn");
    EXPECT_TRUE(RunProtocol(30.0)) << Lines();
  }
  // The measured calibration, as the lock-in window's command starts it,
  // on a 10 MOhm resistor in place of the cell; the cell as it was before.
  AmplCell::Params CalibrateOnTheResistor() {
    AmplCell::Params cell = AmplCell::Settings();
    AmplCell::Params resistor = cell;
    resistor.calibrationResistor = 10e6;
    resistor.pipetteOffset = 0;
    AmplCell::Reset(resistor);
    ArmLockInCalibration(seq);
    RunSeries();
    return cell;
  }
  int32_t SeriesCount() {
    void* root = StimBase::State.DataFile.ViveroRoot;
    return Tree::Entries(Tree::Get(root, Tree::Entries(root)));
  }
  TraceRecord* LastCurrentTrace() {
    void* root = StimBase::State.DataFile.ViveroRoot;
    void* group = Tree::Get(root, Tree::Entries(root));
    void* series = Tree::Get(group, Tree::Entries(group));
    return static_cast<TraceRecord*>(Tree::Get(Tree::Get(series, 1), 1));
  }
  // The lock-in window of the acquisition program, Sine + DC with
  // `calibration`, its results written; FALSE when the window failed.
  static bool OpenLockInWindow(int16_t calibration) {
    StimBase::ProgramKind = StimBase::KindAcquisition;
    Setup::Settings.AmplBoards = 1;
    if (!LockIn::Initialize(false)) return false;
    LockInCalc::LockInSettings& s = *LockInCalc::LockInPtr;
    s.LMode = LockInCalc::ModeSineDC;
    s.Calibration = calibration;
    s.WriteFlag = true;
    return true;
  }
  // The samples of a trace stored as floats, read back from the data file.
  std::vector<float> StoredFloats(const TraceRecord* t) const {
    const std::string path = Strings::ToStd(StimBase::State.DataFile.DataFileName);
    const std::string bytes = Get(path.substr(path.find_last_of('/') + 1));
    std::vector<float> out(static_cast<size_t>(t->DataPoints));
    for (size_t i = 0; i < out.size(); ++i) std::memcpy(&out[i], bytes.data() + t->DataOffset + 4 * i, 4);
    return out;
  }
  // The lock-in result traces of `sweep` that the window computes again
  // from the current trace (all but CV and GP).
  static std::vector<TraceRecord*> RecomputedKinds(void* sweep) {
    std::vector<TraceRecord*> out;
    for (int32_t n = 1; n <= Tree::Entries(sweep); ++n) {
      auto* r = static_cast<TraceRecord*>(Tree::Get(sweep, n));
      if (LockIn::IsLockInTrace(r) && r->SourceNumber != LockIn::KindCV && r->SourceNumber != LockIn::KindGP)
        out.push_back(r);
    }
    return out;
  }
  // The window's "Compute" of every result kind for the series of
  // `current`, with only that trace marked.
  static void ComputeMarked(const TraceRecord* current) {
    LockInCalc::LockInSettings& s = *LockInCalc::LockInPtr;
    s.CreateCM = s.CreateGM = s.CreateGS = s.CreateDC = s.CreateRealY = s.CreateImagY = true;
    void* series = Tree::GetParent(Tree::GetParent(const_cast<TraceRecord*>(current)));
    TreeTools::UnmarkAllChildren(StimBase::State.DataFile, series, false);
    TreeTools::SetMark(const_cast<TraceRecord*>(current), true, 4);
    TreeProcs::NewSelection(series, true);
    LockInDialog::ComputeMarked();
  }
  StimulationRecord* seq = nullptr;
};

TEST_F(ProtRunRigLockIn, MeasuredCalibrationThenTheCell) {
  LockInCalc::LockInSettings& s = *LockInCalc::LockInPtr;
  AmplCell::Params cell = CalibrateOnTheResistor();
  EXPECT_FALSE(LockInCalc::CalibrationFlag) << "the series' end closes the run";
  EXPECT_TRUE(LockInCalc::CriticalParams.MeasuredValid) << Lines();
  std::printf("calibration: attenuation %.4f, phase %.2f degrees\n", s.IntAttenuation, s.IntPhase);
  // The cell, without and with 10 pA rms of current noise.
  const struct {
    double noise, cm, gs, gm;
  } bounds[] = {{0.0, 0.005, 0.02, 0.02}, {10e-12, 0.01, 0.03, 0.05}};
  for (const auto& b : bounds) {
    SCOPED_TRACE(b.noise);
    cell.cPipette = 0;
    cell.pipetteOffset = 0;
    cell.calibrationResistor = 0;
    cell.noise = b.noise;
    AmplCell::Reset(cell);
    RunSeries();
    const TraceRecord* t = LastCurrentTrace();
    ASSERT_NE(t, nullptr);
    std::printf("lock-in, noise %.0f pA: Cm %.3f pF, Gs %.4f uS, Gm %.4f nS\n", b.noise * 1e12, t->LockInCM * 1e12,
                t->LockInGS * 1e6, t->LockInGM * 1e9);
    EXPECT_NEAR(t->LockInCM, cell.cMembrane, b.cm * cell.cMembrane) << Lines();
    EXPECT_NEAR(t->LockInGS, 1 / cell.rAccess, b.gs / cell.rAccess);
    const double gm = 1 / cell.rMembrane + 1 / cell.rSeal;
    EXPECT_NEAR(t->LockInGM, gm, b.gm * gm);
  }

  // The stored sweep computed again as the lock-in window does it. A CM
  // trace stored in 16-bit samples (as older files have it) takes fewer bytes
  // than the new floats: they are appended anew instead of overwriting what
  // follows it in the file.
  void* sweep = Tree::GetParent(const_cast<TraceRecord*>(LastCurrentTrace()));
  auto* series = static_cast<SeriesRecord*>(Tree::GetParent(sweep));
  TraceRecord* current = LastCurrentTrace();
  TraceRecord *cm = nullptr, *gs = nullptr;
  for (int32_t n = 1; n <= Tree::Entries(sweep); ++n) {
    auto* r = static_cast<TraceRecord*>(Tree::Get(sweep, n));
    if (LockIn::IsLockInTrace(r) && r->SourceNumber == LockIn::KindCM) cm = r;
    if (LockIn::IsLockInTrace(r) && r->SourceNumber == LockIn::KindGS) gs = r;
  }
  ASSERT_NE(cm, nullptr);
  ASSERT_NE(gs, nullptr);
  cm->DataFormat = 0;
  const int32_t oldOffset = cm->DataOffset;
  const std::string path = Strings::ToStd(StimBase::State.DataFile.DataFileName);
  const std::string file = path.substr(path.find_last_of('/') + 1);
  const std::string before = Get(file);
  const std::vector<double> stored = StoredSamples(current);
  std::vector<float> samples(stored.begin(), stored.end());
  current->DataPtr = samples.data();
  current->DataCount = current->DataPoints = static_cast<int32_t>(samples.size());
  current->DataCapacity = current->DataCount * 4;
  const double meanCm = current->LockInCM;
  ASSERT_TRUE(LockIn::ComputeTrace(series, static_cast<SweepRecord*>(sweep), current, seq, true)) << Lines();
  current->DataPtr = nullptr;
  EXPECT_NEAR(current->LockInCM, meanCm, 1e-3 * meanCm);
  EXPECT_EQ(cm->DataFormat, 2);
  EXPECT_GE(cm->DataOffset, static_cast<int32_t>(before.size())) << "appended, not written over what follows";
  EXPECT_NE(cm->DataOffset, oldOffset);
  const std::string after = Get(file);
  ASSERT_GE(after.size(), before.size());
  // The GS trace (floats, as many bytes as before) is replaced in place.
  EXPECT_EQ(gs->DataFormat, 2);
  EXPECT_LT(gs->DataOffset, static_cast<int32_t>(before.size()));
  // The recomputed CM values, read back.
  float first = 0;
  const int32_t skipped = 2;  // the cycles to skip
  std::memcpy(&first, after.data() + cm->DataOffset + 4 * (10 + skipped + 5), 4);
  EXPECT_NEAR(first, cell.cMembrane, 0.01 * cell.cMembrane);
  // The compression factor of the lock-in entries is one block.
  EXPECT_EQ(static_cast<ChannelRecord*>(Tree::Get(seq, 2))->CompressionFactor, 100);

  // CV and GP again from the stored Real(Y) and Imag(Y) traces only.
  TraceRecord *cv = nullptr, *real = nullptr, *imag = nullptr;
  for (int32_t n = 1; n <= Tree::Entries(sweep); ++n) {
    auto* r = static_cast<TraceRecord*>(Tree::Get(sweep, n));
    if (!LockIn::IsLockInTrace(r)) continue;
    if (r->SourceNumber == LockIn::KindCV) cv = r;
    if (r->SourceNumber == LockIn::KindRealY) real = r;
    if (r->SourceNumber == LockIn::KindImagY) imag = r;
  }
  ASSERT_TRUE(cv != nullptr && real != nullptr && imag != nullptr);
  const int32_t cvOffset = cv->DataOffset;
  cv->YMax = 123.0;  // the recomputation finds the trace's range anew

  ASSERT_TRUE(LockIn::ComputeSweep(series, static_cast<SweepRecord*>(sweep), seq, true, true)) << Lines();
  EXPECT_EQ(cv->DataOffset, cvOffset) << "replaced in place";
  EXPECT_NEAR(cv->YMax, cell.cMembrane, 0.05 * cell.cMembrane);
  const std::string again = Get(file);
  const int32_t at = 10 + skipped + 5;
  float re = 0, im = 0, value = 0;
  std::memcpy(&re, again.data() + real->DataOffset + 4 * at, 4);
  std::memcpy(&im, again.data() + imag->DataOffset + 4 * at, 4);
  std::memcpy(&value, again.data() + cv->DataOffset + 4 * at, 4);
  const double w = 2 * M_PI * 1000;
  EXPECT_NEAR(value, (double(re) * re + double(im) * im) / (w * im), 1e-6 * std::fabs(value));

  // C-slow compensation at the cell's values: the monitor lacks the
  // capacitive current, and the lock-in adds the compensation network (C-slow
  // behind the uncompensated series resistance) back.
  cell.noise = 0;
  AmplCell::Reset(cell);
  const int32_t seriesBefore = SeriesCount();
  Q9Panel::SetCSlowRange(1);
  Q9Panel::SetCSlow(cell.cMembrane);
  Q9Panel::SetGSeries(1 / cell.rAccess);
  Play();
  RunSeries();
  ASSERT_EQ(SeriesCount(), seriesBefore + 1) << Lines();
  {
    const TraceRecord* t = LastCurrentTrace();
    ASSERT_NE(t, nullptr);
    std::printf("lock-in with C-slow %.2f pF: Cm %.3f pF, Gs %.4f uS, Gm %.4f nS\n", t->CSlow * 1e12,
                t->LockInCM * 1e12, t->LockInGS * 1e6, t->LockInGM * 1e9);
    EXPECT_GT(t->CSlow, 0.0) << "recorded with the trace";
    EXPECT_NEAR(t->LockInCM, cell.cMembrane, 0.005 * cell.cMembrane) << Lines();
    EXPECT_NEAR(t->LockInGS, 1 / cell.rAccess, 0.02 / cell.rAccess);
    const double gm = 1 / cell.rMembrane + 1 / cell.rSeal;
    EXPECT_NEAR(t->LockInGM, gm, 0.02 * gm);
  }
  Q9Panel::SetCSlowRange(0);
  Play();
}

// The Calculated calibration of the rig's chain (amplifier filters 1 and
// 2, the current path's phase per Hz, stimulus filter, interface timing, the
// sine's sampling) against the one measured on a resistor, on the filtered
// current monitor (Imon2, through filter 2): for both filter-1 designs (the
// calculation takes the design from the board's version letter) at every
// filter-1 setting, filter 2 Bessel and Butterworth, the stimulus filter on
// and off, from 0.2 to 2 kHz, at 10 and 20 us and in all three gain ranges.
// The amplifier kind's fixed phase offset has no causal counterpart in the
// simulated chain, so the test takes it out again: phase within 0.2 degrees,
// attenuation within 0.3 %.
TEST_F(ProtRunRigLockIn, CalculatedCalibrationAgreesWithTheMeasuredOne) {
  LockInCalc::LockInSettings& s = *LockInCalc::LockInPtr;
  auto* channel = static_cast<ChannelRecord*>(Tree::Get(seq, 1));
  // The board's nominal calibration record, which names the later filter-2
  // design (its frequency linear in the section DACs).
  const Q9Scale::Q9ScaleRecord savedScale = Q9Scale::Scale;
  Q9Scale::LoadDefaults();
  Q9Scale::Scale.Filter2Kind = 2;
  Q9Types::State.Filter2Kind = 2;
  struct Case {
    char version;
    int32_t generation, filter1, filter2;
    double filter2Hz, sineHz;
    bool stimFilter;
    double interval = 1e-5;
    int32_t range = 1;           // the gain range
    double resistor = 10e6;      // the calibration resistor (its current fits the range)
  };
  std::vector<Case> cases;
  // Bessel at 7551.5 Hz and Butterworth at 3 kHz: both section DACs hit
  // whole codes (x 0.01417 and x 0.01589; x 0.01)
  for (const auto& [version, generation] : {std::pair{'C', 0}, std::pair{'R', 3}})
    for (int32_t filter1 = 0; filter1 < 4; ++filter1)
      for (const auto& [filter2, hz] : {std::pair{0, 7551.5}, std::pair{1, 3000.0}})
        for (bool stimFilter : {true, false}) cases.push_back({version, generation, filter1, filter2, hz, 1000, stimFilter});
  for (double f : {200.0, 500.0, 2000.0})
    for (const auto& [version, generation] : {std::pair{'C', 0}, std::pair{'R', 3}})
      for (const auto& [filter2, hz] : {std::pair{0, 7551.5}, std::pair{1, 3000.0}})
        cases.push_back({version, generation, 1, filter2, hz, f, true});
  // Frequencies the section DACs miss (Bessel 3 kHz: codes 42.5 and 47.7,
  // each section 1.2 and 0.7 % fast; Butterworth 2345 Hz: 23.45): the
  // sections sit where the codes put them.
  for (double f : {500.0, 1000.0, 2000.0})
    for (const auto& [version, generation] : {std::pair{'C', 0}, std::pair{'R', 3}})
      for (const auto& [filter2, hz] : {std::pair{0, 3000.0}, std::pair{1, 2345.0}})
        cases.push_back({version, generation, 2, filter2, hz, f, true});
  // The sample's hold and the interface's timing at another interval (50
  // points per cycle), and the low and high gain ranges, whose current
  // paths lag by their own phase per Hz. The low range reads 5 mV per nA:
  // on 1 MOhm the sine spans some 300 converter units (on 10 MOhm about 30,
  // whose rounding, with no noise to spread it, moves the measured
  // attenuation by 0.3 %).
  for (const auto& [version, generation] : {std::pair{'C', 0}, std::pair{'R', 3}}) {
    for (double interval : {20e-6}) cases.push_back({version, generation, 1, 0, 7551.5, 1000, true, interval});
    for (const auto& [range, resistor] : {std::pair{0, 1e6}, std::pair{2, 1e9}})
      for (double f : {500.0, 2000.0}) cases.push_back({version, generation, 1, 0, 7551.5, f, true, 1e-5, range, resistor});
  }
  double worstPhase = 0, worstAtt = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "version " << c.version << ", filter 1 setting " << c.filter1 << ", filter 2 "
                                    << (c.filter2 == 0 ? "Bessel " : "Butterworth ") << c.filter2Hz << " Hz, stimulus filter "
                                    << c.stimFilter << ", " << c.sineHz << " Hz, interval " << c.interval
                                    << " s, range " << c.range);
    // Through the panel, so that the amplifier's state (which the
    // calculation reads) knows the settings as the registers do.
    Q9Panel::SetFilter1(c.filter1);
    Q9Panel::SetStimFilter(c.stimFilter);
    Q9Panel::SetF2Response(c.filter2);
    Q9Panel::SetF2Frequency(c.filter2Hz);
    Q9Panel::SetRange(c.range);
    Play();
    ASSERT_EQ(Q9Types::State.Range, c.range);
    AmplCell::Params resistor = AmplCell::Settings();
    resistor.calibrationResistor = c.resistor;
    resistor.pipetteOffset = 0;
    resistor.noise = 0;
    resistor.filterGeneration = c.generation;
    AmplCell::Reset(resistor);
    channel->SineCycle = 1 / c.sineHz;
    seq->SampleInterval = c.interval;
    s.Interval = seq->SampleInterval;
    s.Cycle = channel->SineCycle;
    s.ReadChannel = 0;
    s.WriteFlag = false;
    LockInQ9::GetQ9LStateParams();
    LockInQ9::GetLockInParams();
    LockInCalc::CriticalParams.MeasuredValid = false;
    LockInCalc::CalibrationFlag = true;
    LockInCalc::ExecutionMode = 1;
    RunSeries();
    ASSERT_TRUE(LockInCalc::CriticalParams.MeasuredValid) << Lines();
    const double measuredPhase = s.IntPhase, measuredAtt = s.IntAttenuation;

    Q9Types::Q9StateRecord q = Q9Types::State;
    q.BoardVersion = c.version;
    ASSERT_EQ(LockInQ9::FilterGeneration(q), c.generation);
    ASSERT_EQ(q.ImonAdc, channel->AdcChannel) << "read through filter 2";
    ASSERT_TRUE(LockInQ9::CalculatedCalibration(&q, seq, channel, channel, nullptr)) << Lines();
    const LockInCalc::LockInCriticalParams& p = LockInCalc::CriticalParams;
    EXPECT_TRUE(p.CalculatedValid);
    // The amplifier kind's fixed offset, which no causal element gives.
    const double offset = q.AmplKind == Q9Types::kModel9 ? -2.0 : q.AmplKind == Q9Types::kModel10Plus ? -3.0 : 0.0;
    const double physical = p.CalPhase - offset;
    const double difference = std::remainder(physical - measuredPhase, 360.0);
    std::printf("calibration (%c, filter 1 %d, filter 2 %d at %.1f Hz, stim filter %d, %.0f Hz): measured %.3f deg, "
                "att %.5f; calculated %.3f deg without the empirical terms, att %.5f\n",
                c.version, c.filter1, c.filter2, c.filter2Hz, c.stimFilter, c.sineHz, measuredPhase, measuredAtt,
                physical, p.CalAttenuation);
    worstPhase = std::max(worstPhase, std::fabs(difference));
    worstAtt = std::max(worstAtt, std::fabs(p.CalAttenuation / measuredAtt - 1));
    EXPECT_NEAR(difference, 0.0, 0.2);
    EXPECT_NEAR(p.CalAttenuation / measuredAtt, 1.0, 0.003);
  }
  std::printf("calculated against measured: worst phase %.3f deg, worst attenuation %.3f %%\n", worstPhase,
              100 * worstAtt);
  channel->SineCycle = 1e-3;
  seq->SampleInterval = 1e-5;
  Q9Panel::SetRange(1);
  Play();
  Q9Scale::Scale = savedScale;
}

// The model-9/10 amplifier's holding goes out on the stimulus output, which
// holds it between sweeps. Its first sample reads the cell before the
// sweep's first point takes effect: with the amplifier at -30 mV and the
// sweeps (holding at -70 mV) a tenth of a second apart, every sweep's
// first sample is the settled current at -30 mV, its second the charging
// towards -70 mV, the end of its first segment the settled current there.
// (Sweeps run back to back start within a millisecond of the last one's
// return to the holding: their first sample still carries that step's
// charging current.)
TEST_F(ProtRunRig, EachSweepsFirstSampleReadsTheCellAtTheAmplifiersHolding) {
  // The stimulus output drives the headstage's command, as on the
  // simulated start's rig: the cell lives through the pause between two
  // sweeps at the output's holding, not at the next sweep's first word.
  // (Without it, each later sweep's first sample is the monitor's last
  // reading of the sweep before, its charging step lost.)
  AmplCell::AttachCommandOutput(0, VrlBase::DacUnitsPerVolt[0]);
  sim.SetAnalogListener(&AmplCell::AnalogOutput, nullptr);
  struct Unwired {
    VrlSim& board;
    ~Unwired() { board.SetAnalogListener(nullptr, nullptr); }
  } unwired{sim};
  const double amplifierHolding = -0.03;
  // The holding typed into the Amplifier window.
  ASSERT_TRUE(amplwin::OpenOnTheRig());
  struct Closed {
    ~Closed() { ModDialog::Shutdown(Qor9Base::Dialog); }
  } closed;
  amplwin::PlayReal(142, amplifierHolding);
  ASSERT_EQ(StimBase::State.Holding, amplifierHolding);
  ShortSweepsATenthApart(3);
  ASSERT_TRUE(RunProtocol()) << Lines();
  auto* series = LastSeries();
  ASSERT_NE(series, nullptr);
  ASSERT_EQ(Tree::Entries(series), 3) << Lines();
  // The cell: seal 10 GOhm beside access 5 MOhm and membrane 500 MOhm.
  const auto steady = [](double v) { return v / 10e9 + v / (5e6 + 500e6); };
  for (int32_t n = 1; n <= 3; ++n) {
    SCOPED_TRACE("sweep " + std::to_string(n));
    const auto* trace = static_cast<TraceRecord*>(Tree::Get(Tree::Get(series, n), 1));
    const std::vector<double> y = StoredSamples(trace);
    ASSERT_EQ(y.size(), 300u);
    const double unit = 2 * trace->DataFactor;
    EXPECT_NEAR(y[0], steady(amplifierHolding), unit + 0.01 * std::fabs(steady(amplifierHolding)));
    EXPECT_LT(y[1], steady(kHolding) - unit) << "charging towards -70 mV";
    EXPECT_NEAR(y[99], steady(kHolding), unit + 0.01 * std::fabs(steady(kHolding)));
  }
}

// The next sweep is due one sweep interval after the last one began, also
// when the program comes back to the series only after the last sample of a
// sweep is in (its main loop was away longer than the sweep lasts, redrawing
// the windows say): five 30 ms sweeps at a 0.1 s interval, with the series
// driven every 40 ms, are stored 0.1 s apart: the wait runs from each
// sweep's start, not from the end of the work after it.
TEST_F(ProtRunRig, SweepsStartOneIntervalApartWhenTheLoopComesBackAfterTheSweep) {
  ShortSweepsATenthApart(5);
  ASSERT_TRUE(RunInPasses(&RigClock, [](int32_t) { RigWait(0.04); }));
  ASSERT_FALSE(StimBase::State.ProtocolRunning) << Lines();
  auto* series = LastSeries();
  ASSERT_NE(series, nullptr);
  ASSERT_EQ(Tree::Entries(series), 5) << Lines();
  const double first = SweepTime(series, 1);
  EXPECT_DOUBLE_EQ(series->Time, first);
  for (int32_t n = 2; n <= 5; ++n) EXPECT_NEAR(SweepTime(series, n) - first, 0.1 * (n - 1), 2e-3) << "sweep " << n;
}

// During a series the board of the simulated start follows the program's
// running clock, catching up at most a quarter of a second at each look at
// its sample count. A series of 30 ms sweeps at a 0.1 s interval, with each
// pass of the main loop taking 40 ms of the program's clock (the drawing of
// a display), is stored 0.1 s apart: the board's sweep lasts 30 ms of the
// program's clock, however few passes see it (on a clock that steps 1 ms per
// look at the board, each sweep took a pass per millisecond). A pass away
// for seconds moves the board by the bound only, and a clock read backwards
// not at all. (The front's own short waits for the board run on the host's
// clock, which the test does not move: each look at the board steps it
// 0.1 ms as well.)
TEST_F(ProtRunRig, OnABoardFollowingTheProgramsClockSlowPassesKeepTheSweepInterval) {
  ShortSweepsATenthApart(5);
  constexpr double kBound = 0.25;
  OnTheProgramsClock(5000.0, 1e-4, kBound);
  ASSERT_TRUE(RunInPasses(&ProgramTime, [](int32_t) { gProgramTime += 0.04; }));
  ASSERT_FALSE(StimBase::State.ProtocolRunning) << Lines();
  auto* series = LastSeries();
  ASSERT_NE(series, nullptr);
  ASSERT_EQ(Tree::Entries(series), 5) << Lines();
  const double first = SweepTime(series, 1);
  for (int32_t n = 2; n <= 5; ++n) EXPECT_NEAR(SweepTime(series, n) - first, 0.1 * (n - 1), 1e-3) << "sweep " << n;
  // The board's clock against the program's, at one look at the board.
  struct Case {
    double moved, expected;
  };
  Vrl::GetReadAvailable();
  for (const Case& c : {Case{0.04, 0.04}, Case{100.0, kBound}, Case{-1.0, 0.0}}) {
    SCOPED_TRACE(c.moved);
    const double before = sim.Now();
    gProgramTime += c.moved;
    Vrl::GetReadAvailable();
    EXPECT_NEAR(sim.Now() - before, c.expected, 2e-3);
  }
  sim.FollowClock(nullptr, nullptr, 0.0);
}

// The board of the simulated start also steps 1 ms at every look at its
// sample count, so it runs ahead of the program's clock: a 30 ms sweep can
// be complete at the first look of the series. A sweep's stored time is the
// moment the program started it, on the program's clock, whatever the board
// has counted by the first look: passes of the main loop of uneven length
// keep the stored sweeps one interval apart within a sample interval.
TEST_F(ProtRunRig, OnABoardRunningAheadStoredSweepsKeepTheIntervalWithinASample) {
  ShortSweepsATenthApart(6);
  OnTheProgramsClock(7000.0, 1e-3, 0.25);
  static constexpr double kPasses[] = {0.004, 0.04, 0.013, 0.057, 0.002, 0.031};
  const bool started = RunInPasses(&ProgramTime, [](int32_t n) { gProgramTime += kPasses[n % 6]; });
  sim.FollowClock(nullptr, nullptr, 0.0);
  ASSERT_TRUE(started);
  ASSERT_FALSE(StimBase::State.ProtocolRunning) << Lines();
  auto* series = LastSeries();
  ASSERT_NE(series, nullptr);
  ASSERT_EQ(Tree::Entries(series), 6) << Lines();
  const double si = step->SampleInterval;
  for (int32_t n = 2; n <= 6; ++n)
    EXPECT_NEAR(SweepTime(series, n) - SweepTime(series, n - 1), 0.1, si) << "sweeps " << n - 1 << " and " << n;
}

// Sweeps are flushed to the file one by one; a series that ends early
// (Stop after its current sweep, Break in the middle of one) must not flush
// its last stored sweep a second time at its end.
TEST_F(ProtRunRig, ASeriesEndedEarlyFlushesEachSweepOnce) {
  step->NumberSweeps = 5;
  struct Case {
    const char* name;
    uint8_t status;
  };
  for (const Case& c : {Case{"Stop", StimBase::StatusStop}, Case{"Break", StimBase::StatusBreak}}) {
    SCOPED_TRACE(c.name);
    Display::Last = {};  // drawn from a tree closed before
    NotebookCapture::ClearLines();
    StimBase::State.ProgramStatus = StimBase::StatusRunning;
    ASSERT_TRUE(ProtRun::StartSeq(step, false, true)) << Lines();
    auto* series = static_cast<SeriesRecord*>(StimBase::State.RecordingSeries);
    ASSERT_NE(series, nullptr);
    const double end = RigClock() + 30.0;
    ProtRun::NextProtocol();
    bool asked = false;
    while (StimBase::State.Acquiring && RigClock() < end) {
      // During the second sweep, the first one flushed.
      if (!asked && Tree::Entries(series) >= 2) {
        ControlDialog::SetStatus(c.status);
        asked = true;
      }
      RigWait(1e-3);
      ProtRun::NextProtocol();
    }
    ASSERT_TRUE(asked);
    EXPECT_FALSE(StimBase::State.Acquiring);
    const int32_t sweeps = Tree::Entries(series);
    EXPECT_GE(sweeps, 1);
    EXPECT_LT(sweeps, 5);
    // The same sequence started again runs to its end behind it.
    ControlDialog::SetStatus(StimBase::StatusRunning);
    ASSERT_TRUE(ProtRun::StartSeq(step, false, true)) << Lines();
    ProtRun::NextProtocol();
    while (StimBase::State.Acquiring && RigClock() < end) {
      RigWait(1e-3);
      ProtRun::NextProtocol();
    }
    for (const auto& l : NotebookCapture::Lines()) EXPECT_EQ(l.text.find("Tree."), std::string::npos) << l.text;
    // Every sweep the tree keeps is in the file once: the file reopens with
    // the series as it was.
    FileIO::CloseFiles(false);
    ASSERT_TRUE(FileIO::OpenFiles(true, false, 5, true)) << Lines();
    void* root = StimBase::State.DataFile.ViveroRoot;
    auto* group = Tree::Get(root, Tree::Entries(root));
    ASSERT_NE(group, nullptr);
    ASSERT_GE(Tree::Entries(group), 2);
    auto* reread = Tree::Get(group, Tree::Entries(group) - 1);
    EXPECT_EQ(Tree::Entries(reread), sweeps) << Lines();
    EXPECT_EQ(static_cast<SeriesRecord*>(reread)->NumberSweeps, sweeps);
    EXPECT_EQ(Tree::Entries(Tree::Get(group, Tree::Entries(group))), 5);
    FileIO::CloseFiles(false);
    Strings::AssignStd(Setup::Settings.DataFile, P(std::string("rig-") + c.name));
    ASSERT_TRUE(FileIO::OpenFiles(false, false, 2, false)) << Lines();
  }
}

// A chunk-wise lock-in sweep of several pages: a stored Constant, a Constant
// not stored and a stored Sine of 1.2 s, then a Continuous segment, which
// makes the recording page by page (pages of about 0.43 s, not whole blocks).
// The result traces stored chunk by chunk equal those the lock-in window
// computes again from the stored sweep, on every page.
TEST_F(ProtRunRigLockIn, AChunkWiseSweepOfSeveralPagesHasThePerSweepResultsOnEveryPage) {
  ASSERT_TRUE(OpenLockInWindow(LockInCalc::CalManual)) << Lines();
  StimBase::State.MaxSamplePoints = 200000;
  StimBase::State.MaxStimPoints = 200000;
  Setup::Settings.StartTime = 0.0;
  Setup::Settings.EndTime = 0.35;
  auto* ch = static_cast<ChannelRecord*>(Tree::Get(seq, 1));
  const struct {
    uint8_t cls, store;
    double duration;
  } segments[] = {{Stim::Constant, Stim::Stored, 0.01},
                  {Stim::Constant, Stim::NotStored, 0.01},
                  {Stim::Sine, Stim::Stored, 1.2},
                  {Stim::Continuous, Stim::Stored, 0.01}};
  for (int32_t k = 1; k <= 4; ++k) {
    auto* seg = static_cast<StimSegmentRecord*>(k <= Tree::Entries(ch) ? Tree::Get(ch, k) : Tree::Create(stimTree, ch));
    *seg = *static_cast<StimSegmentRecord*>(Tree::Get(ch, 1));
    seg->SegmentClass = segments[k - 1].cls;
    seg->StoreKind = segments[k - 1].store;
    seg->Duration = segments[k - 1].duration;
  }
  AmplCell::Params cell = AmplCell::Settings();
  cell.cPipette = 0;
  cell.pipetteOffset = 0;
  cell.calibrationResistor = 0;
  cell.noise = 0;
  AmplCell::Reset(cell);
  RunSeries();
  EXPECT_EQ(Continuous::Context().Page, 3) << "recorded over three pages";
  TraceRecord* current = LastCurrentTrace();
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(current->DataPoints, 122000) << "the stored samples: the segment not stored left out";
  const std::vector<TraceRecord*> results = RecomputedKinds(Tree::GetParent(current));
  ASSERT_EQ(results.size(), 6u);
  std::vector<std::vector<float>> online;
  for (const TraceRecord* r : results) online.push_back(StoredFloats(r));
  ComputeMarked(current);
  const int32_t pagePoints = 430;  // the result points of one page, about
  for (size_t k = 0; k < results.size(); ++k) {
    SCOPED_TRACE(LockIn::KindLabel(results[k]->SourceNumber));
    const std::vector<float> again = StoredFloats(results[k]);
    ASSERT_EQ(again.size(), online[k].size());
    ASSERT_GT(static_cast<int32_t>(again.size()), 2 * pagePoints);
    int32_t finite[3] = {0, 0, 0}, wrong = 0;
    for (size_t i = 0; i < again.size(); ++i) {
      const bool same = std::isnan(again[i]) ? std::isnan(online[k][i])
                                             : std::fabs(online[k][i] - again[i]) <= 1e-5 * std::fabs(again[i]);
      if (!same && ++wrong <= 5) ADD_FAILURE() << "point " << i << ": " << online[k][i] << " instead of " << again[i];
      if (std::isfinite(again[i])) ++finite[std::min<size_t>(i / pagePoints, 2)];
    }
    EXPECT_EQ(wrong, 0);
    for (int32_t page = 0; page < 3; ++page) EXPECT_GT(finite[page], pagePoints / 2) << "page " << page + 1;
  }
  LockIn::Shutdown();
}

// A lock-in Avg entry in a chunk-wise (gap-free) sweep: the mean cycle is
// computed from the whole sweep and stored whole; its stored samples are
// the mean cycle, not missing values.
TEST_F(ProtRunRigLockIn, AChunkWiseSweepStoresTheMeanCycleOfTheAvgEntry) {
  ASSERT_TRUE(OpenLockInWindow(LockInCalc::CalManual)) << Lines();
  StimBase::State.MaxSamplePoints = 200000;
  StimBase::State.MaxStimPoints = 200000;
  Setup::Settings.StartTime = 0.0;
  Setup::Settings.EndTime = 0.35;
  auto* ch = static_cast<ChannelRecord*>(Tree::Get(seq, 1));
  const struct {
    uint8_t cls;
    double duration;
  } segments[] = {{Stim::Constant, 0.01}, {Stim::Sine, 0.5}, {Stim::Continuous, 0.01}};
  for (int32_t k = 1; k <= 3; ++k) {
    auto* seg = static_cast<StimSegmentRecord*>(k <= Tree::Entries(ch) ? Tree::Get(ch, k) : Tree::Create(stimTree, ch));
    *seg = *static_cast<StimSegmentRecord*>(Tree::Get(ch, 1));
    seg->SegmentClass = segments[k - 1].cls;
    seg->StoreKind = Stim::Stored;
    seg->Duration = segments[k - 1].duration;
  }
  auto* avg = static_cast<ChannelRecord*>(Tree::Create(stimTree, seq));
  avg->AdcKind = 4;
  avg->AdcChannel = LockIn::KindAvg;
  avg->LinkedChannel = 1;
  avg->DoWrite = true;
  Strings::Assign(avg->AdcUnit, "A");
  AmplCell::Params cell = AmplCell::Settings();
  cell.cPipette = 0;
  cell.pipetteOffset = 0;
  cell.calibrationResistor = 0;
  cell.noise = 0;
  AmplCell::Reset(cell);
  RunSeries();
  EXPECT_GE(Continuous::Context().Page, 2) << "recorded page by page";
  TraceRecord* current = LastCurrentTrace();
  ASSERT_NE(current, nullptr);
  void* sweep = Tree::GetParent(current);
  TraceRecord* mean = nullptr;
  for (int32_t n = 1; n <= Tree::Entries(sweep); ++n) {
    auto* r = static_cast<TraceRecord*>(Tree::Get(sweep, n));
    if (LockIn::IsLockInTrace(r) && r->SourceNumber == LockIn::KindAvg) mean = r;
  }
  ASSERT_NE(mean, nullptr);
  const std::vector<float> stored = StoredFloats(mean);
  ASSERT_FALSE(stored.empty());
  int32_t missing = 0;
  for (const float x : stored) missing += std::isfinite(x) ? 0 : 1;
  EXPECT_EQ(missing, 0) << "of " << stored.size();
  // Without noise every cycle of the settled cell is alike: the mean cycle
  // is any cycle of the recorded current in the middle of the sine (it
  // starts 10 ms in, cycles of 1 ms at 10 us).
  const int32_t cyclePoints = 100;
  ASSERT_EQ(static_cast<int32_t>(stored.size()), cyclePoints);
  // The current is stored as 16-bit samples with their factor.
  ASSERT_EQ(current->DataFormat, 0);
  const std::string path = Strings::ToStd(StimBase::State.DataFile.DataFileName);
  const std::string bytes = Get(path.substr(path.find_last_of('/') + 1));
  ASSERT_LE(current->DataOffset + 2 * static_cast<int64_t>(current->DataPoints), static_cast<int64_t>(bytes.size()));
  std::vector<float> recorded(static_cast<size_t>(current->DataPoints));
  for (size_t i = 0; i < recorded.size(); ++i) {
    int16_t raw = 0;
    std::memcpy(&raw, bytes.data() + current->DataOffset + 2 * i, 2);
    recorded[i] = static_cast<float>(raw * current->DataFactor + current->IntDataOffset);
  }
  const size_t from = 1000 + 250 * cyclePoints;
  ASSERT_LT(from + cyclePoints, recorded.size());
  const auto [low, high] = std::minmax_element(recorded.begin() + from, recorded.begin() + from + cyclePoints);
  const double span = static_cast<double>(*high) - *low;
  ASSERT_GT(span, 0.0);
  for (int32_t i = 0; i < cyclePoints; ++i)
    EXPECT_NEAR(stored[i], recorded[from + i], 1e-3 * span) << "point " << i;
  LockIn::Shutdown();
}

// The cell measured with the sequence held whole (a sine of 0.2 s, one
// chunk) and read chunk by chunk (1.1 s: a sweep of a second or more is
// read page by page), manual calibration, with the lock-in's reference
// computed from the stimulus (the calibration measured on the resistor
// typed in) and measured on the voltage monitor, recorded after the current
// (trace 2) and before it (trace 1). Every block's CM, GM, GS, Real(Y),
// Imag(Y), phase, CV and GP, not only the sweep's means, is the circuit's
// (Rs in series with Cm, Rm and the seal). A voltage trace compressed
// otherwise than the current is not taken, whole or chunk by chunk.
TEST_F(ProtRunRigLockIn, EveryBlockIsTheCellsWholeOrChunkWiseWithEitherReference) {
  LockInCalc::LockInSettings& s = *LockInCalc::LockInPtr;
  // The stimulus output drives the headstage's command, as on the simulated
  // start's rig: a frame the voltage monitor leads moves the cell on to its
  // instant at the word standing there, not at the word the current
  // monitor's input read in the frame before.
  AmplCell::AttachCommandOutput(0, VrlBase::DacUnitsPerVolt[0]);
  sim.SetAnalogListener(&AmplCell::AnalogOutput, nullptr);
  struct Unwired {
    VrlSim& board;
    ~Unwired() { board.SetAnalogListener(nullptr, nullptr); }
  } unwired{sim};
  // Filter 2 set through the panel, so that the amplifier's state (whose
  // model of the current's path a measured reference takes off) knows it
  // as the registers do.
  Q9Panel::SetF2Response(0);
  Q9Panel::SetF2Frequency(7551.5);
  Play();
  // A second recorded channel in place of the CM entry (which moves to the
  // end), the voltage monitor cabled at the board's 10 V/V. Channel 1 plays
  // the sine; the two record the current and the voltage monitor in either
  // order, the lock-in entries linked to the current's.
  AmplCell::AttachVmon(Vrl::AdcMappings[Setup::Settings.VoltageIn], 10.0);
  auto* ch = static_cast<ChannelRecord*>(Tree::Get(seq, 1));
  auto* second = static_cast<ChannelRecord*>(Tree::Get(seq, 2));
  ASSERT_EQ(second->AdcChannel, LockIn::KindCM);
  rigtest::AddLockInEntry(stimTree, seq, LockIn::KindCM);
  Strings::Assign(rigtest::AddLockInEntry(stimTree, seq, LockIn::KindPhase)->AdcUnit, "\xA1");
  *second = *ch;
  second->DacKind = 0;
  second->StimToDacFlags = 0;
  second->LinkedChannel = 1;
  rigtest::AddSineBetweenConstants(stimTree, second, -0.06, 0.01, 0.2, 0.01);
  const int16_t imon = ch->AdcChannel;
  auto record = [&](bool vmonFirst, int32_t vmonCompression) {
    ChannelRecord* currentChannel = vmonFirst ? second : ch;
    ChannelRecord* vmonChannel = vmonFirst ? ch : second;
    currentChannel->AdcChannel = imon;
    currentChannel->CompressionFactor = 1;
    vmonChannel->CompressionFactor = vmonCompression;
    Strings::Assign(currentChannel->AdcUnit, "A");
    vmonChannel->AdcChannel = Setup::Settings.VoltageIn;
    Strings::Assign(vmonChannel->AdcUnit, "V");
    for (int32_t n = 3; n <= Tree::Entries(seq); ++n)
      static_cast<ChannelRecord*>(Tree::Get(seq, n))->LinkedChannel = vmonFirst ? 2 : 1;
  };
  // The calibration measured with the frames of the series: with two inputs
  // the interface takes a frame's samples half an interval earlier against
  // the stimulus's words than with one.
  record(false, 1);
  AmplCell::Params cell = CalibrateOnTheResistor();
  ASSERT_TRUE(LockInCalc::CriticalParams.MeasuredValid) << Lines();
  const double measuredAttenuation = s.IntAttenuation, measuredPhase = s.IntPhase;
  cell.cPipette = 0;
  cell.pipetteOffset = 0;
  cell.calibrationResistor = 0;
  cell.noise = 0;
  AmplCell::Reset(cell);
  // Room for the long sweep; the short one is read whole.
  StimBase::State.MaxSamplePoints = 200000;
  StimBase::State.MaxStimPoints = 200000;
  const int32_t before = 10, skipped = 2;  // result points: 10 ms at one point a ms; the cycles to skip
  const double w = 2 * M_PI * 1000;
  const double gm = 1 / cell.rMembrane + 1 / cell.rSeal, gs = 1 / cell.rAccess;
  const std::complex<double> y = 1.0 / (cell.rAccess + 1.0 / std::complex<double>(gm, w * cell.cMembrane));
  // The measured reference takes a model of the current's path off its
  // result, which differs from the rig's by about a degree and a percent at
  // 1 kHz: the small conductance of the membrane, next to w Cm, is then
  // known to 2 % of w Cm, not of itself, Imag(Y) and the phase within 3 %
  // and GP (|Y|^2 over the real part) within 6 %.
  const double gmLoose = 0.02 * w * cell.cMembrane / gm;
  const struct {
    double sine;
    bool measured, vmonFirst;
    int32_t vmonCompression = 1;
  } cases[] = {{0.2, false, false}, {1.1, false, false}, {1.1, false, true}, {0.2, true, false},
               {1.1, true, false},  {0.2, true, true},   {1.1, true, true},
               // A voltage trace compressed by 2 has no sample beside each of
               // the current's: the computed reference is used instead.
               {0.2, true, true, 2},  {1.1, true, true, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.measured ? "voltage-monitor reference" : "computed reference") +
                 (c.vmonFirst ? " recorded first, " : ", ") + std::to_string(c.sine) +
                 " s of sine, voltage compressed by " + std::to_string(c.vmonCompression));
    const bool measured = c.measured && c.vmonCompression == 1;
    for (auto* channel : {ch, second}) static_cast<StimSegmentRecord*>(Tree::Get(channel, 2))->Duration = c.sine;
    record(c.vmonFirst, c.vmonCompression);
    const int32_t vmonTrace = c.vmonFirst ? 1 : 2;
    ch->LockInVChannel = c.measured ? vmonTrace : 0;
    // A measured reference with the current path's model alone; the
    // computed one with the calibration measured on the resistor.
    s.Calibration = LockInCalc::CalManual;
    s.ManualAttenuation = measured ? 1.0 : measuredAttenuation;
    s.ManualPhaseShift = measured ? 0.0 : measuredPhase;
    Alert::ClearMessages();
    NotebookCapture::ClearLines();
    const int32_t seriesBefore = SeriesCount();
    RunSeries();
    ASSERT_EQ(SeriesCount(), seriesBefore + 1) << Lines();
    EXPECT_EQ(Lines().find("## LockIn: Vmon trace not found ##") != std::string::npos, c.measured && !measured)
        << Lines();
    void* sweep = Tree::GetParent(LastCurrentTrace());
    TraceRecord *current = nullptr, *v = nullptr;
    ASSERT_TRUE(Display::TraceCountToTrace(sweep, 3 - vmonTrace, current) && current != nullptr);
    ASSERT_TRUE(Display::TraceCountToTrace(sweep, vmonTrace, v) && v != nullptr);
    ASSERT_STREQ(current->YUnit, "A");
    ASSERT_STREQ(v->YUnit, "V");
    std::printf("%s%s, %.1f s: Cm %.3f pF, Gs %.4f uS, Gm %.4f nS\n", c.measured ? "V-mon" : "computed",
                c.vmonFirst ? " first" : "", c.sine, current->LockInCM * 1e12, current->LockInGS * 1e6,
                current->LockInGM * 1e9);
    const int32_t blocks = static_cast<int32_t>(std::lround(c.sine / 1e-3)) - skipped;
    // The block traces of the admittance and those made from it: Real(Y),
    // Imag(Y), its phase in degrees, CV = |Y|^2 / (w Im Y), GP = |Y|^2 /
    // Re Y; CM, GM and GS with the sweep's means the current trace records.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
      int16_t kind;
      double mean, expected, tolerance;
    } kinds[] = {{LockIn::KindCM, current->LockInCM, cell.cMembrane, 0.005},
                 {LockIn::KindGM, current->LockInGM, gm, measured ? gmLoose : 0.02},
                 {LockIn::KindGS, current->LockInGS, gs, 0.02},
                 {LockIn::KindRealY, nan, y.real(), 0.02 * std::abs(y) / y.real()},
                 {LockIn::KindImagY, nan, y.imag(), measured ? 0.03 : 0.01},
                 {LockIn::KindPhase, nan, std::arg(y) * 180 / M_PI, measured ? 0.03 : 0.01},
                 {LockIn::KindCV, nan, std::norm(y) / (w * y.imag()), 0.01},
                 {LockIn::KindGP, nan, std::norm(y) / y.real(), measured ? 0.06 : 0.03}};
    for (const auto& k : kinds) {
      SCOPED_TRACE(LockIn::KindLabel(k.kind));
      if (!std::isnan(k.mean)) EXPECT_NEAR(k.mean, k.expected, k.tolerance * k.expected) << "the sweep's mean";
      TraceRecord* r = nullptr;
      for (int32_t n = 1; n <= Tree::Entries(sweep); ++n) {
        auto* t = static_cast<TraceRecord*>(Tree::Get(sweep, n));
        if (LockIn::IsLockInTrace(t) && t->SourceNumber == k.kind) r = t;
      }
      ASSERT_NE(r, nullptr);
      const std::vector<float> points = StoredFloats(r);
      ASSERT_GE(static_cast<int32_t>(points.size()), before + skipped + blocks);
      int32_t wrong = 0;
      for (int32_t i = before + skipped; i < before + skipped + blocks; ++i) {
        if (std::fabs(points[i] - k.expected) <= k.tolerance * k.expected) continue;
        if (++wrong <= 3) ADD_FAILURE() << "block " << i << ": " << points[i] << " instead of " << k.expected;
      }
      EXPECT_EQ(wrong, 0) << "of " << blocks << " blocks";
    }
  }
  LockIn::Shutdown();
}

// The LockIn Configuration window on the rig: "Perform Measured Calibration"
// runs the named calibration sequence (its sine first) on the calibration
// resistor and puts the new calibration in force; "Compute LockIn of Marked
// Targets" on the cell's recorded series stores the values the recording
// stored.
TEST_F(ProtRunRigLockIn, WindowCalibratesThenRecomputesTheMarkedSeries) {
  ASSERT_TRUE(OpenLockInWindow(LockInCalc::CalMeasured)) << Lines();
  LockInCalc::LockInSettings& s = *LockInCalc::LockInPtr;
  LockInCalc::CriticalParams.MeasuredValid = false;
  auto* cal = static_cast<StimulationRecord*>(Tree::Create(stimTree, PgfBase::PgfPoolRoot));
  Strings::Assign(cal->EntryName, "Calib");
  cal->NumberSweeps = 1;
  cal->SampleInterval = seq->SampleInterval;
  cal->NoStartWait = true;
  cal->Checking = true;
  cal->LockInWaves = true;
  auto* calChannel = static_cast<ChannelRecord*>(Tree::Create(stimTree, cal));
  *calChannel = *static_cast<ChannelRecord*>(Tree::Get(seq, 1));
  for (double duration : {0.2, 0.01}) {
    auto* seg = static_cast<StimSegmentRecord*>(Tree::Create(stimTree, calChannel));
    seg->SegmentClass = duration > 0.1 ? Stim::Sine : Stim::Constant;
    seg->StoreKind = Stim::Stored;
    seg->Voltage = -0.06;
    seg->Duration = duration;
    seg->DeltaVFactor = 1.0;
    seg->DeltaTFactor = 1.0;
  }
  // Its result entries, as the cell's sequence has them.
  for (int32_t n = 2; n <= Tree::Entries(seq); ++n) {
    auto* e = static_cast<ChannelRecord*>(Tree::Create(stimTree, cal));
    *e = *static_cast<ChannelRecord*>(Tree::Get(seq, n));
  }
  AmplCell::Params cell = AmplCell::Settings();
  AmplCell::Params resistor = cell;
  resistor.calibrationResistor = 10e6;
  resistor.pipetteOffset = 0;
  AmplCell::Reset(resistor);
  StimBase::State.ReadChannel = Q9Types::State.ImonAdc;
  Strings::Assign(s.CalibSequence, "Calib");
  Alert::QueueAnswers({1});  // "A new external calibration will be performed. ..."
  LockInDialog::DoExternalCalibration();
  ASSERT_TRUE(LockInCalc::CalibrationFlag) << Lines();
  const double end = RigClock() + 30.0;
  while ((StimBase::State.ProtocolRunning || StimBase::State.Acquiring) && RigClock() < end) {
    RigWait(1e-3);
    ProtRun::NextProtocol();
  }
  EXPECT_NE(Lines().find("External Calibration successful!"), std::string::npos) << Lines();
  EXPECT_FALSE(LockInCalc::CalibrationFlag);
  EXPECT_TRUE(LockInCalc::CriticalParams.MeasuredValid);
  EXPECT_TRUE(LockIn::Dialog.visible) << "the window is back after the run";

  // The cell, recorded; its lock-in traces hold the values of the recording.
  cell.cPipette = 0;
  cell.pipetteOffset = 0;
  cell.calibrationResistor = 0;
  cell.noise = 0;
  AmplCell::Reset(cell);
  RunSeries();
  TraceRecord* current = LastCurrentTrace();
  ASSERT_NE(current, nullptr);
  void* sweep = Tree::GetParent(current);
  auto* series = static_cast<SeriesRecord*>(Tree::GetParent(sweep));
  const std::vector<TraceRecord*> results = RecomputedKinds(sweep);
  std::vector<std::vector<float>> online;
  for (const TraceRecord* r : results) {
    ASSERT_EQ(r->DataFormat, 2);
    online.push_back(StoredFloats(r));
  }
  ASSERT_EQ(results.size(), 6u);
  ComputeMarked(current);
  EXPECT_FALSE(StimBase::State.OnlyMarked);
  for (size_t k = 0; k < results.size(); ++k) {
    SCOPED_TRACE(LockIn::KindLabel(results[k]->SourceNumber));
    const std::vector<float> again = StoredFloats(results[k]);
    ASSERT_EQ(again.size(), online[k].size());
    int32_t compared = 0;
    for (size_t i = 0; i < again.size(); ++i) {
      if (std::isnan(online[k][i])) continue;
      EXPECT_NEAR(again[i], online[k][i], 1e-6 * std::fabs(online[k][i])) << i;
      ++compared;
    }
    EXPECT_GT(compared, 100);
  }
  // "Compute CV + GP from Real + Imag. Trace": the CV and GP traces again,
  // equal to those of the recording.
  TraceRecord *cv = nullptr, *gp = nullptr;
  for (int32_t n = 1; n <= Tree::Entries(sweep); ++n) {
    auto* r = static_cast<TraceRecord*>(Tree::Get(sweep, n));
    if (LockIn::IsLockInTrace(r) && r->SourceNumber == LockIn::KindCV) cv = r;
    if (LockIn::IsLockInTrace(r) && r->SourceNumber == LockIn::KindGP) gp = r;
  }
  ASSERT_TRUE(cv != nullptr && gp != nullptr);
  const std::vector<float> cvOnline = StoredFloats(cv), gpOnline = StoredFloats(gp);
  // Both overwritten with zeros through the data file's own store first:
  // the command must write them anew, not leave what the file holds.
  for (TraceRecord* t : {cv, gp}) {
    std::vector<float> zeros(static_cast<size_t>(t->DataPoints), 0.0F);
    TraceRecord copy = *t;
    copy.DataPtr = zeros.data();
    copy.DataOwned = nullptr;
    copy.DataCapacity = t->DataPoints * static_cast<int32_t>(sizeof(float));
    copy.DataCount = t->DataPoints;
    copy.DataFirst = 0;
    ASSERT_TRUE(DataFile::StoreTrace(&copy, true, true, true));
    t->DataChecksum = copy.DataChecksum;
    ASSERT_EQ(StoredFloats(t)[t->DataPoints / 2], 0.0F);
  }
  TreeProcs::NewSelection(series, true);
  LockInDialog::ComputeCVMarked();
  EXPECT_EQ(Lines().find("could not store"), std::string::npos) << Lines();
  const std::vector<float> cvAgain = StoredFloats(cv), gpAgain = StoredFloats(gp);
  ASSERT_EQ(cvAgain.size(), cvOnline.size());
  for (size_t i = 0; i < cvAgain.size(); ++i) {
    if (std::isnan(cvOnline[i])) continue;
    EXPECT_NEAR(cvAgain[i], cvOnline[i], 1e-6 * std::fabs(cvOnline[i])) << i;
    EXPECT_NEAR(gpAgain[i], gpOnline[i], 1e-6 * std::fabs(gpOnline[i])) << i;
  }
  LockIn::Shutdown();
}

// ---- the LockIn window's items played back as a display gives them ----

DialogTypes::DialogItem& WindowItem(DialogTypes::DialogRecord& d, int32_t n) { return *DialogTypes::ItemOf(d, n); }
void Before(DialogTypes::DialogRecord& d) {
  EXPECT_TRUE(ModDialog::BringToFront(d));
  ModDialog::DialogPtr = &d;
  ModDialogLoop::ActiveDialogPtr = &d;
  ModDialogLoop::ActiveTerminal = d.terminal;
  ToolkitEvents::AdvanceTicks(60);
}
// A click on an item, through the main loop.
void ClickOn(DialogTypes::DialogRecord& d, int32_t item) {
  Before(d);
  ToolkitEvents::PostClick(frametest::HeldFramework::Middle(d, WindowItem(d, item)));
  frametest::HeldFramework::Drain();
}
// A number typed into a field: a double click opens it, the keys, Return.
void TypeInto(DialogTypes::DialogRecord& d, int32_t item, const std::string& text) {
  Before(d);
  const ToolkitTypes::Point at = frametest::HeldFramework::Middle(d, WindowItem(d, item));
  ToolkitEvents::PostClick(at);
  ToolkitEvents::PostClick(at);
  ToolkitEvents::PostText(text.c_str());
  ToolkitEvents::PostKeyDown(13, 0x24);
  frametest::HeldFramework::Drain();
}
// An entry of a list chosen with the mouse: pressed on the list, which opens
// with its present entry under the mouse, moved onto the entry, released.
void ChooseIn(DialogTypes::DialogRecord& d, int32_t item, const std::string& text) {
  ToolkitMenus::MenuRef list = WindowItem(d, item).part.list.menu;
  int16_t k = 0;
  for (int16_t i = 1; i <= ToolkitMenus::CountMenuItems(list); ++i) {
    char entry[64];
    ToolkitMenus::GetMenuItemText(list, i, entry, sizeof entry);
    if (text == entry) k = i;
  }
  ASSERT_GT(k, 0) << text;
  const int16_t present = static_cast<int16_t>(DialogTypes::ValueAsByte(WindowItem(d, item)) + 1);
  Before(d);
  const ToolkitTypes::Point down = frametest::HeldFramework::Middle(d, WindowItem(d, item));
  const ToolkitTypes::Point to{static_cast<int16_t>(down.v + (k - present) * ToolkitMenus::MenuItemHeight()),
                               down.h};
  uint32_t t = ToolkitEvents::TickCount();
  ToolkitEvents::PostMouseDown(down, 0, t);
  ToolkitEvents::PostMouseMove(to, t + 10);
  ToolkitEvents::PostMouseUp(to, 0, t + 15);
  frametest::HeldFramework::Drain();
}

// The LockIn window in "On Cell" mode with "Manual" calibration on a patch
// sealed on the cell (the pipette's capacitance and a seal of 100 MOhm, no
// C-slow): the user types the phase shift and attenuation that a measured
// calibration on a 10 MOhm resistor found, and the recorded Real(Y) and
// Imag(Y), the CM and GM of On Cell (Imag(Y) / w, Real(Y)), and CV and GP
// (|Y|^2 / (w Imag(Y)), |Y|^2 / Real(Y)) are the patch's:
// Y = 1/Rseal + j w Cp / (1 + j w tau). Typed 30 degrees more and twice
// the attenuation, "Compute LockIn of Marked Targets" turns the recorded
// admittance by -30 degrees and halves it (the reference is sin and cos of
// the sample's phase plus the typed shift, divided by the typed
// attenuation). "Compute CV + GP from Real + Imag. Trace" gives the
// patch's CV and GP from the stored Real(Y) and Imag(Y).
TEST_F(ProtRunRigLockIn, OnCellWithManualCalibrationTypedInTheWindowGivesThePatchsAdmittance) {
  LockInCalc::LockInSettings& s = *LockInCalc::LockInPtr;
  // The chain's phase and attenuation, measured on a resistor.
  CalibrateOnTheResistor();
  ASSERT_TRUE(LockInCalc::CriticalParams.MeasuredValid) << Lines();
  const double phase = s.IntPhase, attenuation = s.IntAttenuation;
  std::printf("measured: attenuation %.5f, phase %.3f degrees\n", attenuation, phase);

  // The window: "On Cell", "Manual", the measured values typed in.
  ASSERT_TRUE(OpenLockInWindow(LockInCalc::CalMeasured)) << Lines();
  DialogTypes::DialogRecord& w = LockIn::Dialog;
  ModDialog::Show(w);
  ChooseIn(w, LockInDialog::kMode, "On Cell");
  ChooseIn(w, LockInDialog::kCalib, "Manual");
  char text[64];
  std::snprintf(text, sizeof text, "%.4f", phase);
  TypeInto(w, LockInDialog::kPhaseShift, text);
  std::snprintf(text, sizeof text, "%.3fm", 1000 * attenuation);
  TypeInto(w, LockInDialog::kAttenuation, text);
  ASSERT_EQ(s.LMode, LockInCalc::ModeOnCell);
  ASSERT_EQ(s.Calibration, LockInCalc::CalManual);
  EXPECT_NEAR(s.ManualPhaseShift, phase, 1e-3);
  EXPECT_NEAR(s.ManualAttenuation, attenuation, 1e-5 * attenuation);

  // The patch, sealed on the cell.
  AmplCell::Params patch = AmplCell::Settings();
  patch.calibrationResistor = 0;
  patch.onCell = true;
  patch.rSeal = 100e6;
  patch.cPipette = 5e-12;
  patch.tauPipette = 2e-6;
  patch.pipetteOffset = 0;
  patch.noise = 0;
  AmplCell::Reset(patch);
  RunSeries();
  TraceRecord* current = LastCurrentTrace();
  ASSERT_NE(current, nullptr);
  ASSERT_TRUE(AmplCell::OnCell()) << "the sine does not break the patch";
  void* sweep = Tree::GetParent(current);
  auto result = [&](int16_t kind) -> TraceRecord* {
    for (int32_t n = 1; n <= Tree::Entries(sweep); ++n) {
      auto* r = static_cast<TraceRecord*>(Tree::Get(sweep, n));
      if (LockIn::IsLockInTrace(r) && r->SourceNumber == kind) return r;
    }
    return nullptr;
  };
  const double omega = 2 * M_PI * 1000;
  const std::complex<double> j(0, 1);
  const std::complex<double> y = 1 / patch.rSeal + j * omega * patch.cPipette / (1.0 + j * omega * patch.tauPipette);
  // Every block of the sine but the two skipped: the values of `kind`
  // against `expected`, within `bound`.
  auto expectTrace = [&](int16_t kind, double expected, double bound, const char* what) {
    SCOPED_TRACE(what);
    const TraceRecord* t = result(kind);
    ASSERT_NE(t, nullptr);
    const std::vector<float> v = StoredFloats(t);
    int32_t values = 0;
    for (size_t i = 0; i < v.size(); ++i) {
      if (std::isnan(v[i])) continue;
      ++values;
      EXPECT_NEAR(v[i], expected, bound) << "point " << i;
    }
    EXPECT_EQ(values, 198);
  };
  const double yBound = 0.005 * std::abs(y);
  expectTrace(LockIn::KindRealY, y.real(), yBound, "Real(Y)");
  expectTrace(LockIn::KindImagY, y.imag(), yBound, "Imag(Y)");
  expectTrace(LockIn::KindCM, y.imag() / omega, yBound / omega, "CM");
  expectTrace(LockIn::KindGM, y.real(), yBound, "GM");
  const double cv = std::norm(y) / (omega * y.imag()), gp = std::norm(y) / y.real();
  expectTrace(LockIn::KindCV, cv, 0.02 * cv, "CV");
  expectTrace(LockIn::KindGP, gp, 0.05 * gp, "GP");
  EXPECT_NEAR(current->LockInCM, y.imag() / omega, yBound / omega);
  EXPECT_NEAR(current->LockInGM, y.real(), yBound);
  std::printf("on cell: Cm %.4f pF (patch %.4f), Gm %.4f nS (patch %.4f)\n", current->LockInCM * 1e12,
              y.imag() / omega * 1e12, current->LockInGM * 1e9, y.real() * 1e9);
  // "Compute CV + GP from Real + Imag. Trace" on the recorded series: CV
  // and GP from its stored Real(Y) and Imag(Y), the patch's.
  auto* series = static_cast<SeriesRecord*>(Tree::GetParent(sweep));
  TreeTools::UnmarkAllChildren(StimBase::State.DataFile, series, false);
  TreeTools::SetMark(current, true, 4);
  TreeProcs::NewSelection(series, true);
  Alert::ClearMessages();
  ClickOn(w, LockInDialog::kComputeCV);
  EXPECT_TRUE(Alert::Messages().empty()) << Alert::Messages().front() << Lines();
  expectTrace(LockIn::KindCV, cv, 0.02 * cv, "CV again");
  expectTrace(LockIn::KindGP, gp, 0.05 * gp, "GP again");

  // 30 degrees more, twice the attenuation, the recorded series computed
  // again from the window: its traces, CV and GP among them, are those of
  // the admittance turned by -30 degrees and halved.
  std::snprintf(text, sizeof text, "%.4f", phase + 30);
  TypeInto(w, LockInDialog::kPhaseShift, text);
  std::snprintf(text, sizeof text, "%.3fm", 2000 * attenuation);
  TypeInto(w, LockInDialog::kAttenuation, text);
  EXPECT_NEAR(s.ManualPhaseShift, phase + 30, 1e-3);
  EXPECT_NEAR(s.ManualAttenuation, 2 * attenuation, 1e-5 * attenuation);
  ClickOn(w, LockInDialog::kCompute);
  const std::complex<double> turned = y * std::polar(0.5, -30 * M_PI / 180);
  expectTrace(LockIn::KindRealY, turned.real(), yBound / 2, "Real(Y) turned");
  expectTrace(LockIn::KindImagY, turned.imag(), yBound / 2, "Imag(Y) turned");
  const double cvTurned = std::norm(turned) / (omega * turned.imag());
  const double gpTurned = std::norm(turned) / turned.real();
  expectTrace(LockIn::KindCV, cvTurned, 0.02 * cvTurned, "CV of the turned admittance");
  expectTrace(LockIn::KindGP, gpTurned, 0.02 * gpTurned, "GP of the turned admittance");
  LockIn::Shutdown();
}

// A recorded lock-in sweep shown whole, then its current trace marked and
// made the Replay target and "Compute LockIn of Marked Targets" pressed:
// afterwards the Oscilloscope shows that trace alone, so it no longer counts
// the sweep as shown whole, and a redraw (as a zoom makes it) draws that
// trace of that sweep again, not the whole sweep with its result traces.
TEST_F(ProtRunRigLockIn, AComputedTraceTargetIsWhatTheOscilloscopeRedrawsAfterwards) {
  // The Replay window's tree, as start-up makes it, down again at the end.
  struct ReplayTree {
    ReplayTree() : up(StartReplayTree()) {}
    ~ReplayTree() { StopReplayTree(); }
    bool up;
  } tree;
  ASSERT_TRUE(tree.up);
  ASSERT_TRUE(OpenLockInWindow(LockInCalc::CalManual)) << Lines();
  ModDialog::Show(LockIn::Dialog);
  RunSeries();
  TraceRecord* current = LastCurrentTrace();
  ASSERT_NE(current, nullptr);
  void* sweep = Tree::GetParent(current);
  ASSERT_TRUE(Display::Last.Valid);
  ASSERT_TRUE(Display::Last.SweepComplete) << "the recorded sweep is shown whole";
  ASSERT_FALSE(RecomputedKinds(sweep).empty()) << "the sweep has result traces";

  TreeTools::SetMark(current, true, 4);
  TreeProcs::NewSelection(current, false);
  ASSERT_EQ(StimBase::State.DataFile.TargetLevel, 4);
  Alert::ClearMessages();
  ClickOn(LockIn::Dialog, LockInDialog::kCompute);
  EXPECT_TRUE(Alert::Messages().empty()) << Alert::Messages().front() << Lines();
  EXPECT_TRUE(Display::Last.Valid) << "the target trace is shown";
  EXPECT_EQ(Display::Last.Sweep, sweep);
  EXPECT_EQ(Display::Last.Trace, current);
  EXPECT_FALSE(Display::Last.SweepComplete) << "only the trace is shown";

  CursorUt::Repaint(true);
  EXPECT_EQ(Display::Last.Sweep, sweep);
  EXPECT_EQ(Display::Last.Trace, current);
  EXPECT_FALSE(Display::Last.SweepComplete) << "the redraw draws the trace, not the whole sweep";
  LockIn::Shutdown();
}

// The LockIn event before a lock-in series: the ranges it sets are the Y
// ranges of the series' CM, GM and GS traces, read back from the reopened
// experiment; a range not set (or not above 0) stays as it was; its write
// switch decides whether the series' results reach the Notebook.
TEST_F(ProtRunRigLockIn, TheLockInEventsRangesAndWriteSwitchReachTheRecordedSeries) {
  ASSERT_TRUE(OpenLockInWindow(LockInCalc::CalManual)) << Lines();
  LockInCalc::LockInSettings& s = *LockInCalc::LockInPtr;
  s.YRange_CM = 4e-11;
  s.YRange_GM = 2e-9;
  s.YRange_GS = 1e-6;
  struct Case {
    const char* name;
    bool setCm, setGm, setGs;
    double cm, gm, gs;  // the event's ranges
    uint8_t write;      // 0 keep, 1 on, 2 off
    double wantCm, wantGm, wantGs;
    bool written;
  } cases[] = {
      {"CM and GM set, writing off", true, true, false, 1e-10, 5e-9, 7e-6, 2, 1e-10, 5e-9, 1e-6, false},
      {"GS set, a CM range of 0 ignored, writing on", true, false, true, 0.0, 9e-9, 3e-6, 1, 1e-10, 5e-9, 3e-6, true},
      {"nothing set, writing kept", false, false, false, 2e-10, 2e-8, 2e-5, 0, 1e-10, 5e-9, 3e-6, true},
  };
  std::vector<bool> written;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearProtocol();
    ProtBase::LockInParams& l = Add(ProtBase::LockIn)->Params.LockIn;
    l.LockInSetCm = c.setCm;
    l.LockInSetGm = c.setGm;
    l.LockInSetGs = c.setGs;
    l.LockInCmRange = c.cm;
    l.LockInGmRange = c.gm;
    l.LockInGsRange = c.gs;
    l.LockInWrite = c.write;
    Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "LockIn");
    NotebookCapture::ClearLines();
    EXPECT_TRUE(RunProtocol(30.0)) << Lines();
    written.push_back(Lines().find("  A: ") != std::string::npos);
    EXPECT_EQ(written.back(), c.written) << Lines();
  }
  SeriesRecord* last = ReopenedLastSeries();
  ASSERT_NE(last, nullptr);
  void* group = Tree::GetParent(last);
  const int32_t first = Tree::Entries(group) - static_cast<int32_t>(std::size(cases)) + 1;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    void* sweep = Tree::Get(Tree::Get(group, first + static_cast<int32_t>(i)), 1);
    ASSERT_NE(sweep, nullptr);
    int32_t found = 0;
    for (int32_t n = 1; n <= Tree::Entries(sweep); ++n) {
      auto* t = static_cast<TraceRecord*>(Tree::Get(sweep, n));
      if (!LockIn::IsLockInTrace(t)) continue;
      const double want = t->SourceNumber == LockIn::KindCM   ? c.wantCm
                          : t->SourceNumber == LockIn::KindGM ? c.wantGm
                          : t->SourceNumber == LockIn::KindGS ? c.wantGs
                                                              : 0.0;
      if (want == 0.0) continue;
      EXPECT_DOUBLE_EQ(t->YRange, want) << "lock-in kind " << t->SourceNumber;
      ++found;
    }
    EXPECT_EQ(found, 3);
  }
}

// A lock-in on a square wave (the stimulus editor's Square Wave pane in its
// lock-in mode: a square of +-20 mV about -60 mV, 1 kHz, 100 points a
// cycle) measures the cell with the calibration a 1 kHz sine measured on a
// 10 MOhm resistor. The lock-in demodulates the square's fundamental,
// whose amplitude is 4 A / (n sin(pi / n)) of the sampled square, shifted
// by 180 / n degrees, and the Sine + DC arithmetic turns its admittance
// and the mean current into the cell's CM, GS and GM: within 0.5 %, 2 % and
// 2 % of the circuit's 20 pF, 1 / 5 MOhm and 1 / 500 MOhm + 1 / 10 GOhm, as
// the sine measures them.
// A gap-free series of the lock-in sequence (two sweeps streamed without a
// gap) after the measured calibration: every sweep's lock-in results are
// the cell's, as in a series of separate sweeps.
TEST_F(ProtRunRigLockIn, AGapFreeSeriesGivesEverySweepTheCellsCmGmAndGs) {
  GapFreeRigClock gapFree;
  gapFree.Up(P(""));
  AmplCell::Params cell = CalibrateOnTheResistor();
  ASSERT_TRUE(LockInCalc::CriticalParams.MeasuredValid) << Lines();
  cell.cPipette = 0;
  cell.pipetteOffset = 0;
  cell.calibrationResistor = 0;
  AmplCell::Reset(cell);
  seq->SlowSampling = true;
  seq->NumberSweeps = 2;
  bool streamed = false;
  ClearProtocol();
  Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "LockIn");
  StartWholeProtocol();
  PassUntilDone(RigClock() + 30.0, [&] {
    streamed = streamed || GapFree::IsAcquiring();
    GapFree::PeriodicTask();
  });
  EXPECT_TRUE(streamed) << "a gap-free stream ran";
  void* root = StimBase::State.DataFile.ViveroRoot;
  void* group = Tree::Get(root, Tree::Entries(root));
  void* series = Tree::Get(group, Tree::Entries(group));
  ASSERT_EQ(Tree::Entries(series), 2) << Lines();
  const double gm = 1 / cell.rMembrane + 1 / cell.rSeal;
  for (int32_t n = 1; n <= 2; ++n) {
    SCOPED_TRACE("sweep " + std::to_string(n));
    const auto* t = static_cast<TraceRecord*>(Tree::Get(Tree::Get(series, n), 1));
    EXPECT_NEAR(t->LockInCM, cell.cMembrane, 0.005 * cell.cMembrane) << Lines();
    EXPECT_NEAR(t->LockInGS, 1 / cell.rAccess, 0.02 / cell.rAccess);
    EXPECT_NEAR(t->LockInGM, gm, 0.02 * gm);
  }
  gapFree.Down();
}

TEST_F(ProtRunRigLockIn, ASquareWaveMeasuresTheCellWithTheSinesCalibration) {
  AmplCell::Params cell = CalibrateOnTheResistor();
  ASSERT_TRUE(LockInCalc::CriticalParams.MeasuredValid) << Lines();

  // The square sequence: the sine's, its lock-in segment a square, which
  // the editor's Square Wave pane makes the lock-in stimulus: "LockIn"
  // chosen, 1 kHz and 20 mV typed, Done.
  StimulationRecord* square = rigtest::AddLockInSineSequence(stimTree, step);
  Strings::Assign(square->EntryName, "Square");
  auto* ch = static_cast<ChannelRecord*>(Tree::Get(square, 1));
  ch->SineWave = false;
  ch->SineKind = 0;
  ch->StimToDacFlags = StimGen::ApplyStimScale;
  static_cast<Stim::StimSegmentRecord*>(Tree::Get(ch, 2))->SegmentClass = Stim::Square;
  ch->RelevantXSegment = ch->RelevantYSegment = 1;
  for (int32_t n = 2; n <= Tree::Entries(seq); ++n) {
    auto* e = static_cast<ChannelRecord*>(Tree::Create(stimTree, square));
    *e = *static_cast<ChannelRecord*>(Tree::Get(seq, n));
    e->RelevantXSegment = e->RelevantYSegment = 1;
    // the editor gives every channel the segments
    for (int32_t k = 1; k <= Tree::Entries(ch); ++k)
      *static_cast<Stim::StimSegmentRecord*>(Tree::Create(stimTree, e)) =
          *static_cast<Stim::StimSegmentRecord*>(Tree::Get(ch, k));
  }
  PgfBase::SeqScrollOffset = 0;
  PgfBase::ActiveSeqIndex = Tree::Entries(PgfBase::PgfPoolRoot);
  PgfBase::ActiveChnIndex = 1;
  ASSERT_TRUE(LockInPgf::PgfExtension(true));
  DialogTypes::DialogRecord& pane = LockInPgf::Dialog;
  auto set = [&](int32_t item, double value) {
    ASSERT_FALSE(pane.helpProc(item)) << item;
    ModDialog::StoreItemValue(pane, item, pane.lastValue, false);
    ASSERT_TRUE(DialogTypes::StoreReal(*DialogTypes::ItemOf(pane, item), value)) << item;
    ModDialog::LastSelectedItem = item;
    ModDialog::Execute(pane, item);
  };
  set(LockInPgf::kWaveMode, 2);  // "LockIn"
  set(LockInPgf::kReqFreq, 1000);
  set(LockInPgf::kPosAmpl, 0.02);
  set(LockInPgf::kSkip, 3);  // an analysis value, typed last
  ASSERT_EQ(ch->LockInSkip, 3) << "the typed skip stays";
  ModDialog::Execute(pane, LockInPgf::kDone);
  PgfBase::ActiveSeqIndex = PgfBase::ActiveChnIndex = 0;
  ASSERT_EQ(ch->LockInSkip, 3);
  ASSERT_EQ(ch->SquareKind, 2) << "the lock-in square";
  ASSERT_NE(ch->StimToDacFlags & 8, 0) << "use for LockIn";
  ASSERT_DOUBLE_EQ(ch->SquareCycle, 1e-3);
  ASSERT_DOUBLE_EQ(ch->SquarePosAmplitude, 0.02);
  ASSERT_DOUBLE_EQ(square->SampleInterval, 1e-5);
  ASSERT_TRUE(square->Checking) << CheckStim::ErrorMessage;
  cell.cPipette = 0;
  cell.pipetteOffset = 0;
  cell.calibrationResistor = 0;
  cell.noise = 0;
  AmplCell::Reset(cell);
  ClearProtocol();
  Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Square");
  ASSERT_TRUE(RunProtocol(30.0)) << Lines();
  const TraceRecord* t = LastCurrentTrace();
  ASSERT_NE(t, nullptr);
  std::printf("square-wave lock-in: Cm %.3f pF, Gs %.4f uS, Gm %.4f nS\n", t->LockInCM * 1e12, t->LockInGS * 1e6,
              t->LockInGM * 1e9);
  EXPECT_NEAR(t->LockInCM, cell.cMembrane, 0.005 * cell.cMembrane) << Lines();
  EXPECT_NEAR(t->LockInGS, 1 / cell.rAccess, 0.02 / cell.rAccess);
  const double gm = 1 / cell.rMembrane + 1 / cell.rSeal;
  EXPECT_NEAR(t->LockInGM, gm, 0.02 * gm);
  EXPECT_EQ(ch->LockInSkip, 3) << "the run keeps the typed skip";
  // The CM trace's points: the cell's capacitance after the skipped cycles.
  void* sweep = Tree::GetParent(const_cast<TraceRecord*>(t));
  int32_t points = 0;
  for (int32_t n = 1; n <= Tree::Entries(sweep); ++n) {
    auto* r = static_cast<TraceRecord*>(Tree::Get(sweep, n));
    if (!LockIn::IsLockInTrace(r) || r->SourceNumber != LockIn::KindCM) continue;
    const std::vector<float> cm = StoredFloats(r);
    for (size_t i = 10 + 3 + 2; i + 10 < cm.size(); ++i) {  // past the 10 ms front, the skip and the first blocks
      EXPECT_NEAR(cm[i], cell.cMembrane, 0.01 * cell.cMembrane) << i;
      ++points;
    }
  }
  EXPECT_GT(points, 150);
}

}  // namespace
namespace {

// A lock-in sine whose stored cycle is not a whole number of samples (205
// and 206 us at 10 us, as a sequence made with the editor's checks off or
// read from a file holds it): the wave plays the nearest whole count of
// samples a cycle (205 us / 10 us comes out a hair under 20.5 and plays 20
// samples, 206 us plays 21), and the cell's capacitance is measured at the
// frequency played, next to a cycle of whole samples (200 us). The result
// traces' points are one played cycle apart, and the CV trace the window
// computes again from the stored Real(Y) and Imag(Y) takes the played
// frequency too.
TEST_F(ProtRunRigLockIn, ACycleOfNoWholeSamplesMeasuresTheCellAtTheFrequencyPlayed) {
  const struct {
    double cycle, played;
  } cases[] = {{2.0e-4, 2.0e-4}, {2.05e-4, 2.0e-4}, {2.06e-4, 2.1e-4}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.cycle);
    const double cycle = row.cycle;
    auto* ch = static_cast<ChannelRecord*>(Tree::Get(seq, 1));
    ch->SineCycle = cycle;
    const int32_t cycles[3] = {50, 1000, 50};
    for (int32_t k = 1; k <= 3; ++k) static_cast<StimSegmentRecord*>(Tree::Get(ch, k))->Duration = cycles[k - 1] * cycle;
    AmplCell::Params cell = AmplCell::Settings();
    AmplCell::Params resistor = cell;
    resistor.calibrationResistor = 10e6;
    resistor.pipetteOffset = 0;
    AmplCell::Reset(resistor);
    ArmLockInCalibration(seq);
    LockInCalc::LockInPtr->Cycle = cycle;
    RunSeries();
    cell.cPipette = 0;
    cell.pipetteOffset = 0;
    cell.calibrationResistor = 0;
    cell.noise = 0;
    AmplCell::Reset(cell);
    RunSeries();
    TraceRecord* t = LastCurrentTrace();
    ASSERT_NE(t, nullptr);
    EXPECT_NEAR(t->LockInCM, cell.cMembrane, 0.005 * cell.cMembrane) << Lines();

    void* sweep = Tree::GetParent(t);
    auto* series = static_cast<SeriesRecord*>(Tree::GetParent(sweep));
    TraceRecord *cm = nullptr, *cv = nullptr, *real = nullptr, *imag = nullptr;
    for (int32_t n = 1; n <= Tree::Entries(sweep); ++n) {
      auto* r = static_cast<TraceRecord*>(Tree::Get(sweep, n));
      if (!LockIn::IsLockInTrace(r)) continue;
      if (r->SourceNumber == LockIn::KindCM) cm = r;
      if (r->SourceNumber == LockIn::KindCV) cv = r;
      if (r->SourceNumber == LockIn::KindRealY) real = r;
      if (r->SourceNumber == LockIn::KindImagY) imag = r;
    }
    ASSERT_TRUE(cm != nullptr && cv != nullptr && real != nullptr && imag != nullptr);
    // One point per block of LockInAverage played cycles.
    EXPECT_NEAR(cm->XInterval, row.played * ch->LockInAverage, 1e-9);

    ASSERT_TRUE(LockIn::ComputeSweep(series, static_cast<SweepRecord*>(sweep), seq, true, true)) << Lines();
    const std::vector<float> re = StoredFloats(real), im = StoredFloats(imag), value = StoredFloats(cv);
    ASSERT_EQ(value.size(), re.size());
    const size_t at = value.size() / 2;  // in the long segment
    const double w = 2 * M_PI / row.played;
    EXPECT_NEAR(value[at], (double(re[at]) * re[at] + double(im[at]) * im[at]) / (w * im[at]),
                1e-4 * std::fabs(value[at]));
    EXPECT_NEAR(value[at], cell.cMembrane, 0.01 * cell.cMembrane);
  }
}
}  // namespace
namespace {

// The Calculated calibration (chosen in the lock-in window) of a sine whose
// stored cycle is not a whole number of samples: 4900 Hz at 10 us is 20.4
// samples and plays 20 (5000 Hz), 4800 Hz is 20.8 and plays 21 (4762 Hz).
// The filters, the stimulus filter, the interface and the sample's hold act
// on the wave played, so the calculated phase and attenuation are those a
// calibration measured on a resistor finds (the measured one demodulates
// what the cell answered): within 0.5 degrees and 0.3 %, as for a cycle of
// whole samples (5000 Hz), with filter 1 at Bessel 100 kHz (the 30 kHz
// design's model parts from the simulated filter by a degree at 5 kHz). The
// amplifier kind's fixed phase offset has no counterpart in the simulated
// chain and is taken out.
TEST_F(ProtRunRigLockIn, TheCalculatedCalibrationTakesTheFrequencyPlayed) {
  LockInCalc::LockInSettings& s = *LockInCalc::LockInPtr;
  auto* channel = static_cast<ChannelRecord*>(Tree::Get(seq, 1));
  const Q9Scale::Q9ScaleRecord savedScale = Q9Scale::Scale;
  Q9Scale::LoadDefaults();
  Q9Scale::Scale.Filter2Kind = 2;
  Q9Types::State.Filter2Kind = 2;
  Q9Panel::SetFilter1(0);
  Q9Panel::SetStimFilter(true);
  Q9Panel::SetF2Response(0);
  Q9Panel::SetF2Frequency(7551.5);
  Play();
  const struct {
    double hz, played;
  } cases[] = {{5000, 2.0e-4}, {4900, 2.0e-4}, {4800, 2.1e-4}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.hz);
    AmplCell::Params resistor = AmplCell::Settings();
    resistor.calibrationResistor = 10e6;
    resistor.pipetteOffset = 0;
    resistor.noise = 0;
    AmplCell::Reset(resistor);
    channel->SineCycle = 1 / row.hz;
    s.Calibration = LockInCalc::CalMeasured;
    ArmLockInCalibration(seq);
    s.Cycle = channel->SineCycle;
    s.WriteFlag = false;
    RunSeries();
    ASSERT_TRUE(LockInCalc::CriticalParams.MeasuredValid) << Lines();
    const double measuredPhase = s.IntPhase, measuredAtt = s.IntAttenuation;

    // "Calculated" chosen in the window, then the series on the resistor.
    s.Calibration = LockInCalc::CalCalculated;
    LockInCalc::InternalCalibration();
    RunSeries();
    const LockInCalc::LockInCriticalParams& p = LockInCalc::CriticalParams;
    ASSERT_TRUE(p.CalculatedValid) << Lines();
    EXPECT_NEAR(p.CalCycle, row.played, 1e-12) << "the cycle the calibration belongs to";
    const Q9Types::Q9StateRecord& q = Q9Types::State;
    const double offset = q.AmplKind == Q9Types::kModel9 ? -2.0 : q.AmplKind == Q9Types::kModel10Plus ? -3.0 : 0.0;
    const double difference = std::remainder(p.CalPhase - offset - measuredPhase, 360.0);
    std::printf("%.0f Hz stored: measured %.3f deg, att %.5f; calculated %.3f deg, att %.5f\n", row.hz, measuredPhase,
                measuredAtt, p.CalPhase - offset, p.CalAttenuation);
    EXPECT_NEAR(difference, 0.0, 0.5);
    EXPECT_NEAR(p.CalAttenuation / measuredAtt, 1.0, 0.003);
  }
  channel->SineCycle = 1e-3;
  Q9Scale::Scale = savedScale;
}
}  // namespace
namespace {

// The lock-in's reference measured on the voltage monitor (the channel's
// "Stimulus trace", manual calibration at no phase and no attenuation): the
// current's own path (filter 1 at Bessel 100 kHz, filter 2 at Bessel
// 7.55 kHz on the monitor read, the headstage), which the potential does
// not pass, turns and shrinks the current by its response at the frequency
// played, which the lock-in takes back. A stored cycle of 200 us, and
// 204.9 and 195.3 us (4880 and 5120 Hz, no whole number of samples at
// 10 us) all play 20 samples, 5000 Hz: each measures the cell's CM and GS
// within 3 % (filter 2's response 120 Hz off is some two degrees, some 10 %
// of the CM). (With the measured reference the DC term is the mean current,
// so GM is not the cell's.)
TEST_F(ProtRunRigLockIn, TheVoltageMonitorsReferenceTakesTheCurrentPathAtTheFrequencyPlayed) {
  const Q9Scale::Q9ScaleRecord savedScale = Q9Scale::Scale;
  Q9Scale::LoadDefaults();
  Q9Scale::Scale.Filter2Kind = 2;
  Q9Types::State.Filter2Kind = 2;
  Q9Panel::SetFilter1(0);
  Q9Panel::SetF2Response(0);
  Q9Panel::SetF2Frequency(7551.5);
  Play();
  ASSERT_TRUE(OpenLockInWindow(LockInCalc::CalManual)) << Lines();
  LockInCalc::LockInSettings& s = *LockInCalc::LockInPtr;
  s.ManualPhaseShift = 0;
  s.ManualAttenuation = 1;
  const int32_t input = Setup::Settings.VoltageIn;
  AmplCell::AttachVmon(input, 10.0);
  auto* ch = static_cast<ChannelRecord*>(Tree::Get(seq, 1));
  // The potential recorded beside the current: a channel of the voltage
  // monitor's input, stored.
  auto* vmon = static_cast<ChannelRecord*>(Tree::Create(stimTree, seq));
  const int32_t vmonEntry = Tree::Entries(seq);
  *vmon = *ch;
  vmon->StimToDacFlags = 0;
  vmon->DacKind = 0;  // no output
  vmon->DacChannel = 0;
  vmon->LinkedChannel = 1;
  vmon->SineWave = false;
  vmon->SineKind = 0;
  vmon->AdcKind = 1;
  vmon->AdcChannel = static_cast<int16_t>(input);
  vmon->DoWrite = true;
  Strings::Assign(vmon->AdcUnit, "V");
  for (int32_t k = 1; k <= Tree::Entries(ch); ++k)
    *static_cast<StimSegmentRecord*>(Tree::Create(stimTree, vmon)) = *static_cast<StimSegmentRecord*>(Tree::Get(ch, k));
  AmplCell::Params cell = AmplCell::Settings();
  cell.cPipette = 0;
  cell.pipetteOffset = 0;
  cell.calibrationResistor = 0;
  cell.noise = 0;
  AmplCell::Reset(cell);
  // The potential's trace count, as a first recording numbers it.
  RunSeries();
  void* sweep = Tree::GetParent(LastCurrentTrace());
  int32_t potential = 0;
  for (int32_t n = 1; n <= Tree::Entries(sweep); ++n) {
    auto* r = static_cast<TraceRecord*>(Tree::Get(sweep, n));
    if (r->RecordedChannel == vmonEntry) potential = r->TraceCount;
  }
  ASSERT_GT(potential, 0) << "the potential recorded";
  ch->LockInVChannel = potential;
  for (double cycle : {2.0e-4, 2.049e-4, 1.953e-4}) {
    SCOPED_TRACE(cycle);
    ch->SineCycle = cycle;
    const int32_t cycles[3] = {50, 1000, 50};
    for (ChannelRecord* c : {ch, vmon})
      for (int32_t k = 1; k <= 3; ++k) static_cast<StimSegmentRecord*>(Tree::Get(c, k))->Duration = cycles[k - 1] * cycle;
    NotebookCapture::ClearLines();
    RunSeries();
    const TraceRecord* t = LastCurrentTrace();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(Lines().find("Vmon trace not found"), std::string::npos) << Lines();
    std::printf("%.1f us stored: Cm %.3f pF, Gs %.4f uS\n", cycle * 1e6, t->LockInCM * 1e12, t->LockInGS * 1e6);
    EXPECT_NEAR(t->LockInCM, cell.cMembrane, 0.03 * cell.cMembrane) << Lines();
    EXPECT_NEAR(t->LockInGS, 1 / cell.rAccess, 0.03 / cell.rAccess);
  }
  ch->SineCycle = 1e-3;
  Q9Scale::Scale = savedScale;
}
}  // namespace
namespace {

// A measured calibration ("Perform Measured Calibration" in the lock-in
// window, its sequence on the 10 MOhm resistor) fits a series whose wave
// plays the frequency the calibration's wave played, whatever cycles the
// two sequences store: calibrated at 4900 Hz (204.08 us, 20 samples of
// 10 us, 5000 Hz played), a series of 200 us at 10 us measures the cell's
// capacitance with it. Calibrated at 205 us at 10 us (20 samples, 5000 Hz),
// the same 205 us at 5 us plays 41 samples (4878 Hz): the series is
// refused with the frequencies played, as any series at another frequency.
TEST_F(ProtRunRigLockIn, AMeasuredCalibrationFitsTheSeriesPlayingItsFrequency) {
  ASSERT_TRUE(OpenLockInWindow(LockInCalc::CalMeasured)) << Lines();
  LockInCalc::LockInSettings& s = *LockInCalc::LockInPtr;
  auto* cal = static_cast<StimulationRecord*>(Tree::Create(stimTree, PgfBase::PgfPoolRoot));
  Strings::Assign(cal->EntryName, "Calib");
  cal->NumberSweeps = 1;
  cal->NoStartWait = true;
  cal->Checking = true;
  cal->LockInWaves = true;
  auto* calChannel = static_cast<ChannelRecord*>(Tree::Create(stimTree, cal));
  *calChannel = *static_cast<ChannelRecord*>(Tree::Get(seq, 1));
  for (double duration : {0.2, 0.01}) {
    auto* seg = static_cast<StimSegmentRecord*>(Tree::Create(stimTree, calChannel));
    seg->SegmentClass = duration > 0.1 ? Stim::Sine : Stim::Constant;
    seg->StoreKind = Stim::Stored;
    seg->Voltage = -0.06;
    seg->Duration = duration;
    seg->DeltaVFactor = 1.0;
    seg->DeltaTFactor = 1.0;
  }
  // Its result entries, as the cell's sequence has them.
  for (int32_t n = 2; n <= Tree::Entries(seq); ++n)
    *static_cast<ChannelRecord*>(Tree::Create(stimTree, cal)) = *static_cast<ChannelRecord*>(Tree::Get(seq, n));
  Strings::Assign(s.CalibSequence, "Calib");
  StimBase::State.ReadChannel = Q9Types::State.ImonAdc;
  auto* ch = static_cast<ChannelRecord*>(Tree::Get(seq, 1));
  const struct {
    const char* name;
    double calCycle, calInterval, cycle, interval;
    bool fits;
    const char* selected;  // the refusal's frequencies
    const char* calibrated;
  } cases[] = {
      {"4900 Hz calibrated, 5000 Hz measured: both play 200 us", 1.0 / 4900, 1e-5, 2e-4, 1e-5, true, "", ""},
      {"205 us calibrated at 10 us, measured at 5 us: 200 and 205 us played", 2.05e-4, 1e-5, 2.05e-4, 5e-6, false,
       "Selected Sine Frequency:    4878 Hz", "Calibrated Sine Frequency: 5000 Hz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AmplCell::Params cell = AmplCell::Settings();
    AmplCell::Params resistor = cell;
    resistor.calibrationResistor = 10e6;
    resistor.pipetteOffset = 0;
    AmplCell::Reset(resistor);
    calChannel->SineCycle = c.calCycle;
    cal->SampleInterval = c.calInterval;
    LockInCalc::CriticalParams.MeasuredValid = false;
    Alert::QueueAnswers({1});  // "A new external calibration will be performed. ..."
    LockInDialog::DoExternalCalibration();
    ASSERT_TRUE(LockInCalc::CalibrationFlag) << Lines();
    const double end = RigClock() + 30.0;
    while ((StimBase::State.ProtocolRunning || StimBase::State.Acquiring) && RigClock() < end) {
      RigWait(1e-3);
      ProtRun::NextProtocol();
    }
    ASSERT_TRUE(LockInCalc::CriticalParams.MeasuredValid) << Lines();

    // The cell's series: 20, 500 and 20 cycles.
    ch->SineCycle = c.cycle;
    seq->SampleInterval = c.interval;
    const int32_t cycles[3] = {20, 500, 20};
    for (int32_t k = 1; k <= 3; ++k) static_cast<StimSegmentRecord*>(Tree::Get(ch, k))->Duration = cycles[k - 1] * c.cycle;
    cell.cPipette = 0;
    cell.pipetteOffset = 0;
    cell.calibrationResistor = 0;
    cell.noise = 0;
    AmplCell::Reset(cell);
    const int32_t before = SeriesCount();
    NotebookCapture::ClearLines();
    ClearProtocol();
    Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "LockIn");
    Alert::Unattended = true;  // the alert's lines go to the Notebook
    const bool ran = RunProtocol(30.0);
    Alert::Unattended = false;
    const std::string lines = Lines();
    if (c.fits) {
      EXPECT_TRUE(ran) << lines;
      EXPECT_EQ(lines.find("LockIn ERROR in Sine Frequency."), std::string::npos) << lines;
      EXPECT_EQ(SeriesCount(), before + 1) << lines;
      if (SeriesCount() == before + 1)
        EXPECT_NEAR(LastCurrentTrace()->LockInCM, cell.cMembrane, 0.01 * cell.cMembrane) << lines;
    } else {
      EXPECT_EQ(SeriesCount(), before) << "refused";
      EXPECT_NE(lines.find("LockIn ERROR in Sine Frequency."), std::string::npos) << lines;
      EXPECT_NE(lines.find(c.selected), std::string::npos) << lines;
      EXPECT_NE(lines.find(c.calibrated), std::string::npos) << lines;
    }
  }
  ch->SineCycle = 1e-3;
  seq->SampleInterval = 1e-5;
  LockIn::Shutdown();
}
}  // namespace
