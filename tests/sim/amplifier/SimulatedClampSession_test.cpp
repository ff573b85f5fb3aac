// A new user's session with the two-electrode clamp on the "-SIMULATE" rig,
// as docs/SIMULATED-RIG.md tells it: a first start whose configuration names the
// Sivr90, the clamp's electrodes where the cell file puts them (in the bath
// by default), the open-loop alert only when they are out of the bath, the
// electrodes measured from the Amplifier window's buttons, and the
// ready-made pool's "CC" family recorded from the Control window in Clamp:
// the membrane potential (V-mon) of every sweep is the injected current
// times the model cell's membrane resistance. A series the clamp's set-up
// refuses on the way leaves the pool and the clamp as the user had them.
//
// The simulated start runs its Mdk 8+8 unit on the host's clock: these
// runs take real seconds (the clamp's open-loop watch waits 3 s, the "CC"
// family is five sweeps a second apart).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "amplifier/control/AmplInit.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/SvTypes.h"
#include "amplifier/others/QorInit.h"
#include "amplifier/others/SivrAlert.h"
#include "amplifier/others/SivrDialog.h"
#include "amplifier/others/SvPanel.h"
#include "acquisition/interface/VrlBase.h"
#include "base/RealTime.h"
#include "config/Setup.h"
#include "config/SetupProcs.h"
#include "protocols/editor/ProtProcs.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "shell/ControlDialog.h"
#include "sim/amplifier/SivrSim.h"
#include "stimulus/CheckStim.h"
#include "stimulus/DefaultPools.h"
#include "stimulus/PgfBase.h"
#include "stimulus/PgfPool.h"
#include "tests/amplifier/q9window/AmplifierWindowSupport.h"
#include "tests/sim/amplifier/SimulatedRigSession.h"
#include "tests/sim/amplifier/SimulatedWindowSupport.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "ui/windows/Alert.h"

// A namespace of its own: the folder's sources are compiled together.
namespace clampsession {

using namespace simrig;

// The rig's unit runs on the host's clock: so do the runs and their waits.
double HostClock() { return RealTime::GetTime(); }
void HostWait(double seconds) {
  if (seconds > 0.0) RealTime::SleepSeconds(seconds);
}

// Window items of the clamp.
constexpr int kTune = 61, kClamp = 62, kMeasureRpel = 64, kRpel = 65, kMeasureRcel = 70, kRcel = 71;

std::string gHome;

// A first start whose configuration names the Sivr90: the settings never
// stored, its settings folder `gHome` empty, the ready-made files beside
// the program; the simulated start keeps the clamp, the start-up's
// hardware step finds it, and the start-up opens its Amplifier window.
bool StartTheClamp() {
  Setup::SettingsRecord& s = Setup::Settings;
  s.ActiveAmpl = s.OldAmpl = 0;  // "Sivr90"
  bool showStartDialog = true;
  SimStart::AfterConfiguration(showStartDialog);
  if (Amplifier::AmplifierKind != Amplifier::kSivr) return false;
  SivrDialog::ModuleInit();
  QorInit::ModuleInit();
  SivrDialog::InitAllModules();
  Amplifier::InitializeHardware(true, false);
  FirstStartSettings(gHome, READY_MADE_HOME);
  StimBase::State.HardwareAccess = true;
  s.AmplBoards = 1;
  s.AmplShow = true;
  s.AmplLeft = 20;
  s.AmplTop = 60;
  s.AmplWindMode = 3;
  s.DialogFontSize = 12;
  return AmplInit::InitializeDialog() && amplwin::Window().open;
}

// The program's periodic work for `seconds` of the host's clock.
void RunFor(double seconds) {
  const double end = HostClock() + seconds;
  while (HostClock() < end) {
    Amplifier::PeriodicTask();
    HostWait(0.02);
  }
}

void CloseTheClamp() {
  amplwin::CloseWindow();
  SivrDialog::ShutdownMenu();
  SvPanel::Shutdown();
  SetupProcs::ReadyMadeFolder.clear();
  ProtProcs::DefaultSettings = false;
  PgfBase::LoadStartupPgf = true;
}

class ClampSessionTest : public SimulatedRunTest {
 protected:
  ClampSessionTest() : SimulatedRunTest("clampsession") {}
  void SetUp() override {
    SimulatedRunTest::SetUp();
    gHome = folder;
    rigtest::gClock = &HostClock;
    rigtest::gWait = &HostWait;
    NotebookCapture::ClearLines();
    Alert::ClearMessages();
    Alert::ClearQuestions();
  }
};

// ---- where the electrodes are ----

struct Placed {
  bool started = false, alertAtStart = true, alertLater = false;
  double rcel = 0, rpel = 0;
};
Placed gPlaced;
// The case expects the alert: the run looks on for it a while longer, as
// a loaded machine may call the periodic work seldom near its start.
bool gAlertExpected = false;

bool LookAtTheElectrodes() {
  gPlaced.started = StartTheClamp();
  if (gPlaced.started) {
    gPlaced.alertAtStart = SivrAlert::Dialog.visible;
    // Longer than the clamp's open-loop watch: an electrode potential out
    // of range for 3 s shows the alert.
    RunFor(3.6);
    for (int i = 0; i < 30 && gAlertExpected && !SivrAlert::Dialog.visible; ++i) RunFor(0.2);
    gPlaced.alertLater = SivrAlert::Dialog.visible;
    // The electrodes measured from the window's buttons, in Tune.
    amplwin::Click(kTune);
    amplwin::Click(kMeasureRcel);
    amplwin::Click(kMeasureRpel);
    gPlaced.rcel = SvTypes::State.RcelReady ? amplwin::Shown(kRcel) : std::nan("");
    gPlaced.rpel = SvTypes::State.RpelReady ? amplwin::Shown(kRpel) : std::nan("");
  }
  CloseTheClamp();
  return true;
}

// The electrodes in the bath (no cell file), in the cell or out of the bath
// (the cell file's "Electrodes"): the clamp starts without the open-loop
// alert, which comes only when the electrodes are out of the bath; the
// buttons measure the electrodes, the current electrode in the cell in
// series with the membrane and the bath.
TEST_F(ClampSessionTest, TheOpenLoopAlertComesOnlyWithTheElectrodesOutOfTheBath) {
  const SivrSim::Circuit unit;
  // within the window's default R-pip ranges, 300 kOhm to 1.5 MOhm
  const double rcel = 500e3, rpel = 1.2e6, rm = 400e3;
  struct Case {
    const char* cell;  // the cell file's text; nullptr: none
    bool open;
    double rcel, rpel;  // ohm, NaN: no value
  };
  const std::string given = "Rcel = 500e3\nRpel = 1.2e6\nRoocyte = 400e3\n";
  const Case cases[] = {
      {nullptr, false, unit.rcel, unit.rpel},
      {"Electrodes = Cell\n", false, rcel + rm + unit.rbath, rpel},
      {"Electrodes = Out\n", true, std::nan(""), std::nan("")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell != nullptr ? c.cell : "no cell file");
    gPlaced = {};
    gAlertExpected = c.open;
    if (c.cell != nullptr) {
      StartWithCell(Cell("clamp.cell", given + c.cell), &LookAtTheElectrodes);
    } else {
      std::snprintf(MacEnv::CommandLine, sizeof MacEnv::CommandLine, "Torvane -NOLOGO -SIMULATE");
      ASSERT_TRUE(SimStart::Wrap(&LookAtTheElectrodes)());
    }
    ASSERT_TRUE(gPlaced.started) << NotebookText();
    EXPECT_FALSE(gPlaced.alertAtStart);
    EXPECT_EQ(gPlaced.alertLater, c.open);
    if (c.open) {
      EXPECT_TRUE(std::isnan(gPlaced.rcel)) << gPlaced.rcel;
      continue;
    }
    EXPECT_NEAR(gPlaced.rcel, c.rcel, 0.03 * c.rcel);
    EXPECT_NEAR(gPlaced.rpel, c.rpel, 0.03 * c.rpel);
  }
}

// ---- the current-clamp family ----

void ClickIn(DialogTypes::DialogRecord& d, int32_t item) {
  ModDialogLoop::ActiveDialogPtr = &d;
  ModDialogLoop::ActiveTerminal = d.terminal;
  ToolkitEvents::AdvanceTicks(60);
  ToolkitEvents::PostClick(amplwin::Screen::Middle(d, *DialogTypes::ItemOf(d, item)));
  amplwin::Screen::Drain();
}

struct Family {
  bool started = false, loaded = false, control = false;
  std::vector<std::string> pool, buttons;
  // the validator on a holding within the reach, beyond it, and back at 0
  std::vector<bool> holdingChecked;
  // the refused series
  bool refused = false;
  std::vector<std::string> refusal;  // what the user was told
  int32_t channelsAfter = 0;
  // the pool sequence's channels before and after the refused series
  std::vector<std::string> sequenceBefore, sequenceAfter;
  uint8_t testStimBefore = 0, testStimAfter = 0;
  bool toIcelAfter = true;
  // the recorded family: V-mon and I-mon of each sweep (and V-cel, when
  // a channel records it)
  std::vector<std::vector<float>> vmon, imon, vcel;
  bool vcelEnabled = false;
  // after the family, at the 0 nA holding: the set point the clamp holds
  // and the probe's current signal it reaches, from the multiplexer's inputs
  double setPoint = NAN, currentSignal = NAN;
  int32_t traces = 0;
  std::string said;
};
Family gFamily;
// The most current the clamp can inject, A: the stimulus DA's full scale
// (10.24 V) as the set point the clamp holds in the probe's current signal
// (the current times rin / compFactor).
double gReach = 0;

// What a sequence's channels play and record: per channel its DA kind and
// channel, its stimulus flags, AD kind and channel, and its segments' levels.
std::vector<std::string> ChannelsOf(const Stim::StimulationRecord* seq) {
  std::vector<std::string> out;
  for (int32_t n = 1; n <= Tree::Entries(seq); ++n) {
    const auto* c = static_cast<const Stim::ChannelRecord*>(Tree::Get(seq, n));
    std::string d = "DA " + std::to_string(c->DacKind) + "/" + std::to_string(c->DacChannel) + " flags " +
                    std::to_string(c->StimToDacFlags) + " AD " + std::to_string(c->AdcKind) + "/" +
                    std::to_string(c->AdcChannel) + " levels";
    for (int32_t k = 1; k <= Tree::Entries(c); ++k)
      d += " " + std::to_string(static_cast<const Stim::StimSegmentRecord*>(Tree::Get(c, k))->Voltage);
    out.push_back(d);
  }
  return out;
}

std::vector<std::string> PoolNames() {
  std::vector<std::string> names;
  for (int32_t i = 1; PgfBase::PgfPoolRoot != nullptr && i <= Tree::Entries(PgfBase::PgfPoolRoot); ++i)
    names.push_back(static_cast<Stim::StimulationRecord*>(Tree::Get(PgfBase::PgfPoolRoot, i))->EntryName);
  return names;
}

bool RecordTheFamily() {
  Family& f = gFamily;
  f.started = StartTheClamp();
  RigSession rig;
  if (f.started && rig.Up(false)) {
    Setup::Settings.ADBoard = VrlBase::kMdk88;  // the clamp's interface, not the machinery's default
    // The start-up's template step: the clamp's ready-made pool.
    f.loaded = SetupProcs::LoadDefPool();
    f.pool = PoolNames();
    // The stimulus validator's reach in current clamp: a holding current
    // just within the DA's full scale passes, one just beyond is refused.
    if (f.loaded) {
      auto* cc = static_cast<Stim::StimulationRecord*>(Tree::Get(PgfBase::PgfPoolRoot, 3));
      auto* first = static_cast<Stim::ChannelRecord*>(Tree::Get(cc, 1));
      const double holding = first->Holding;
      for (const double nA : {0.95 * gReach * 1e9, 1.05 * gReach * 1e9}) {
        first->Holding = nA;
        bool warnings = false;
        f.holdingChecked.push_back(CheckStim::Check(PgfBase::PgfPoolTree, cc, warnings, false, false));
      }
      // the holding back as it was, checked again as the editor does
      first->Holding = holding;
      bool warnings = false;
      f.holdingChecked.push_back(CheckStim::Check(PgfBase::PgfPoolTree, cc, warnings, false, false));
    }
    // Clamp, in current clamp (the mode the clamp starts in).
    amplwin::Click(kClamp);
    if (f.loaded && rig.OpenExperiment(gHome + "oocyte", 2, "Record")) {
      auto* cc = static_cast<Stim::StimulationRecord*>(Tree::Get(PgfBase::PgfPoolRoot, 3));
      auto* first = static_cast<Stim::ChannelRecord*>(Tree::Get(cc, 1));
      // A series refused by its set-up after the hardware leak
      // compensation prepared it: every leak pulse stored as a trace of
      // its own, more traces than a sweep holds.
      const uint8_t leakMode = cc->LeakCompMode, storeMode = first->LeakStoreMode;
      const int32_t leaks = cc->NumberLeaks, channels = Tree::Entries(cc);
      f.testStimBefore = SvTypes::State.TestStimMode;
      f.sequenceBefore = ChannelsOf(cc);
      cc->LeakCompMode = 1;
      cc->NumberLeaks = 31;
      first->LeakStoreMode = 2;
      f.control = simwin::RecordSequenceFromTheControlWindow(&ClickIn, 2);
      void* root = StimBase::State.DataFile.ViveroRoot;
      f.refusal = Alert::Messages();
      f.refused = root == nullptr || Tree::Entries(root) == 0 || Tree::Entries(Tree::Get(root, 1)) == 0;
      f.channelsAfter = Tree::Entries(cc) - channels;
      f.sequenceAfter = ChannelsOf(cc);
      f.testStimAfter = SvTypes::State.TestStimMode;
      f.toIcelAfter = SvTypes::State.TestDacToIcelFilter;
      // The leak pulses as they were: the family again.
      cc->LeakCompMode = leakMode;
      cc->NumberLeaks = leaks;
      first->LeakStoreMode = storeMode;
      for (int32_t i = 0; i < ControlDialog::RowButtons; ++i) {
        const DialogTypes::DialogItem* b = DialogTypes::ItemOf(ControlDialog::Dialog, ControlDialog::kPgFirst + 2 * i);
        if (b != nullptr && b->text[0] != 0) f.buttons.push_back(b->text);
      }
      f.control = f.control && simwin::RecordSequenceFromTheControlWindow(&ClickIn, 2);
      f.vmon = RigSession::LastSeriesTraces(1);
      f.imon = RigSession::LastSeriesTraces(2);
      f.setPoint = SivrSim::MuxInput(SivrSim::kSetPoint);
      f.currentSignal = SivrSim::MuxInput(SivrSim::kIcel);
      Vivero::SweepRecord* sweep = f.vmon.empty() ? nullptr : RigSession::LastSeriesSweep();
      f.traces = sweep != nullptr ? Tree::Entries(sweep) : 0;
      if (ControlDialog::Dialog.open) ControlDialog::Shutdown();
    }
  }
  f.said = NotebookText();
  for (const auto& m : Alert::Messages()) f.said += "\nalert: " + m;
  PgfPool::Shutdown();
  PgfBase::PgfPoolTree = nullptr;
  rig.Down();
  CloseTheClamp();
  return true;
}

// The electrodes in the cell: the "CC" family of the ready-made pool, five
// steps from -40 nA to +40 nA, moves the membrane potential by the current
// times the membrane resistance, 500 kOhm as in that session (-20 mV to
// +20 mV); the current monitor records the injected current beside it.
TEST_F(ClampSessionTest, TheCurrentClampFamilyMovesTheMembraneByItsResistance) {
  gFamily = {};
  const SivrSim::Circuit unit;
  gReach = 10.24 / (unit.rin / unit.compFactor);
  const double rm = 500e3;
  StartWithCell(Cell("oocyte.cell", "Electrodes = Cell\nRoocyte = 500e3\n"), &RecordTheFamily);
  const Family& f = gFamily;
  ASSERT_TRUE(f.started) << f.said;
  ASSERT_TRUE(f.loaded) << f.said;
  EXPECT_EQ(f.pool, (std::vector<std::string>{"Test", "IV", "CC"}));
  ASSERT_TRUE(f.control) << f.said;
  EXPECT_EQ(f.buttons, (std::vector<std::string>{"Test", "IV", "CC"}));
  EXPECT_EQ(f.holdingChecked, (std::vector<bool>{true, false, true}))
      << "a holding of 95 % and 105 % of " << gReach << " A, then none";
  // the refused series: no series stored, the pool's sequence without a
  // channel of the leak compensation's, the clamp's test stimulus as it was
  EXPECT_TRUE(f.refused) << f.said;
  EXPECT_EQ(f.refusal, std::vector<std::string>{"Too many Traces!"});
  EXPECT_EQ(f.channelsAfter, 0);
  // the channel the leak compensation took for its pulses plays and records
  // as the user had it, not on the leak DA in every later series
  EXPECT_EQ(f.sequenceAfter, f.sequenceBefore);
  EXPECT_EQ(f.testStimAfter, f.testStimBefore);
  EXPECT_FALSE(f.toIcelAfter);

  // 100 us a sample: 100 ms at the holding current, the 500 ms step, 100 ms
  ASSERT_EQ(f.vmon.size(), static_cast<size_t>(DefaultPools::kCCSweeps)) << f.said;
  EXPECT_EQ(f.traces, 2) << "V-mon and I-mon, no leak trace";
  const size_t before = 1000, step = 5000;
  // The command reaches the clamp through the stimulus DA (3200 units a
  // volt), whose set point the clamp holds in the probe's current signal
  // (the current times rin / compFactor, about 51 kOhm): a current is
  // played within half a DA step of it, 3 nA.
  const double daStep = 1 / 3200.0 / (unit.rin / unit.compFactor);
  for (size_t k = 0; k < f.vmon.size(); ++k) {
    SCOPED_TRACE("sweep " + std::to_string(k + 1));
    const double current = (DefaultPools::kCCFirst + DefaultPools::kCCIncrement * static_cast<double>(k)) * 1e-9;
    ASSERT_EQ(f.vmon[k].size(), 2 * before + step);
    ASSERT_EQ(f.imon[k].size(), 2 * before + step);
    const double held = Mean(f.vmon[k], before / 2, before);
    const double stepped = Mean(f.vmon[k], before + step / 2, before + step);
    EXPECT_NEAR(stepped - held, current * rm, daStep / 2 * rm + 1e-4) << "V-mon";
    const double i = Mean(f.imon[k], before + step / 2, before + step) - Mean(f.imon[k], before / 2, before);
    EXPECT_NEAR(i, current, daStep / 2 + 1e-9) << "I-mon";
  }
  // At the 0 nA holding the calibrated controller (in its PI mode, with
  // the window's tau) adds no more than its offset DAC's resolution to the
  // set point: half a step of the 12-bit DAC, 4000 codes a volt.
  EXPECT_NEAR(f.currentSignal - f.setPoint, 0.0, 0.5 / 4000) << "the controller's offset at 0 nA";
}

// ---- the family's absolute currents ----

// The family alone, as a new user records it: the start, the ready-made
// pool, "Clamp", a new experiment and "CC" from the Control window.
bool RecordTheFamilyOnly() {
  Family& f = gFamily;
  f.started = StartTheClamp();
  RigSession rig;
  if (f.started && rig.Up(false)) {
    Setup::Settings.ADBoard = VrlBase::kMdk88;  // the clamp's interface, not the machinery's default
    f.loaded = SetupProcs::LoadDefPool();
    amplwin::Click(kClamp);
    if (f.loaded && rig.OpenExperiment(gHome + "oocyte", 2, "Record")) {
      f.control = simwin::RecordSequenceFromTheControlWindow(&ClickIn, 2);
      f.vmon = RigSession::LastSeriesTraces(1);
      f.imon = RigSession::LastSeriesTraces(2);
      if (ControlDialog::Dialog.open) ControlDialog::Shutdown();
    }
  }
  f.said = NotebookText();
  for (const auto& m : Alert::Messages()) f.said += "\nalert: " + m;
  PgfPool::Shutdown();
  PgfBase::PgfPoolTree = nullptr;
  rig.Down();
  CloseTheClamp();
  return true;
}

// The electrodes in a cell of 500 kOhm: every settled sample of every sweep
// of the "CC" family carries the segment's current itself, not the current
// shifted by an offset of the rig: I-mon reads it and V-mon the membrane
// potential it makes, the current times 500 kOhm. At the 0 nA holding the
// calibrated clamp injects no more than its offset: the stimulus DA's
// offset taken out in whole codes (half a step of 10.24 V / 32768 left) and
// the controller's offset DAC (half a step of 1/4000 V), both in the
// probe's current signal, rin / compFactor (about 51 kOhm) a volt per
// ampere. A level other than 0 nA is played within a further half DA step.
TEST_F(ClampSessionTest, TheCurrentClampFamilyInjectsItsAbsoluteCurrents) {
  gFamily = {};
  const SivrSim::Circuit unit;
  const double rm = 500e3;
  StartWithCell(Cell("oocyte.cell", "Electrodes = Cell\nRoocyte = 500e3\n"), &RecordTheFamilyOnly);
  const Family& f = gFamily;
  ASSERT_TRUE(f.started) << f.said;
  ASSERT_TRUE(f.loaded) << f.said;
  ASSERT_TRUE(f.control) << f.said;
  ASSERT_EQ(f.vmon.size(), static_cast<size_t>(DefaultPools::kCCSweeps)) << f.said;
  ASSERT_EQ(f.imon.size(), f.vmon.size());

  const double signalPerAmpere = unit.rin / unit.compFactor;
  const double daStep = 10.24 / 32768 / signalPerAmpere;
  const double atZero = (0.5 * 10.24 / 32768 + 0.5 / 4000) / signalPerAmpere;
  // one step of each monitor's converter: V-mon 10 x the membrane potential
  const double vmonCode = 10.24 / 32768 / unit.vpelFilterGain;
  // 100 us a sample: 100 ms at the holding current, the 500 ms step,
  // 100 ms; a sample counts as settled 20 ms after a change of the level
  const size_t before = 1000, step = 5000, settle = 200;
  for (size_t k = 0; k < f.vmon.size(); ++k) {
    SCOPED_TRACE("sweep " + std::to_string(k + 1));
    ASSERT_EQ(f.vmon[k].size(), 2 * before + step);
    ASSERT_EQ(f.imon[k].size(), 2 * before + step);
    const double stepped = (DefaultPools::kCCFirst + DefaultPools::kCCIncrement * static_cast<double>(k)) * 1e-9;
    int32_t wrongI = 0, wrongV = 0;
    double worstI = 0, worstV = 0;
    for (size_t n = 0; n < f.vmon[k].size(); ++n) {
      const bool inStep = n >= before && n < before + step;
      const size_t since = inStep ? n - before : n < before ? n : n - before - step;
      if (since < settle) continue;
      const double current = inStep ? stepped : 0.0;
      const double allowed = atZero + (current != 0 ? daStep / 2 : 0.0);
      const double di = f.imon[k][n] - current, dv = f.vmon[k][n] - current * rm;
      if (std::fabs(di) > allowed) {
        ++wrongI;
        if (std::fabs(di) > std::fabs(worstI)) worstI = di;
      }
      if (std::fabs(dv) > allowed * rm + vmonCode) {
        ++wrongV;
        if (std::fabs(dv) > std::fabs(worstV)) worstV = dv;
      }
    }
    EXPECT_EQ(wrongI, 0) << "I-mon samples off their current by more than " << atZero << " A (" << daStep / 2
                         << " A more at a step); the worst by " << worstI << " A";
    EXPECT_EQ(wrongV, 0) << "V-mon samples off the current times " << rm << " ohm; the worst by " << worstV << " V";
  }
}

// ---- the current electrode's potential ----

// The family with a third channel, as the stimulus editor adds one: a copy
// of the sequence's I-mon channel on the clamp's V-cel input, in volts.
bool RecordTheFamilyWithVcel() {
  Family& f = gFamily;
  f.started = StartTheClamp();
  RigSession rig;
  if (f.started && rig.Up(false)) {
    Setup::Settings.ADBoard = VrlBase::kMdk88;  // the clamp's interface, not the machinery's default
    f.loaded = SetupProcs::LoadDefPool();
    amplwin::Click(kClamp);
    if (f.loaded && rig.OpenExperiment(gHome + "oocyte", 2, "Record")) {
      auto* cc = static_cast<Stim::StimulationRecord*>(Tree::Get(PgfBase::PgfPoolRoot, 3));
      if (Tree::Copy(PgfBase::PgfPoolTree, Tree::Get(cc, 2), cc, 3)) {
        auto* vcel = static_cast<Stim::ChannelRecord*>(Tree::Get(cc, 3));
        vcel->AdcChannel = SvTypes::State.VcelAdc;
        Strings::Assign(vcel->AdcUnit, "V");
        f.control = simwin::RecordSequenceFromTheControlWindow(&ClickIn, 2);
        f.vmon = RigSession::LastSeriesTraces(1);
        f.imon = RigSession::LastSeriesTraces(2);
        f.vcel = RigSession::LastSeriesTraces(3);
        f.vcelEnabled = SvTypes::State.VcelEnabled;
        Vivero::SweepRecord* sweep = f.vmon.empty() ? nullptr : RigSession::LastSeriesSweep();
        f.traces = sweep != nullptr ? Tree::Entries(sweep) : 0;
      }
      if (ControlDialog::Dialog.open) ControlDialog::Shutdown();
    }
  }
  f.said = NotebookText();
  for (const auto& m : Alert::Messages()) f.said += "\nalert: " + m;
  PgfPool::Shutdown();
  PgfBase::PgfPoolTree = nullptr;
  rig.Down();
  CloseTheClamp();
  return true;
}

// The electrodes in a cell of 500 kOhm, the "CC" family recorded with the
// current electrode's potential (V-cel) as a third trace: to drive the
// injected current the electrode's output stage stands at that current
// times the probe's shunt and the load behind it, seen through the probe's
// input resistance: shunt + (Rcel + Rm + Rbath) (1 + shunt / rin), about
// 1.28 MOhm with the unit's nominal parts. Every settled sample of every
// sweep of the stored V-cel trace is that potential (-51 mV at -40 nA, up
// to +51 mV), each sweep at its own level, and within a converter's code
// the same sample of V-mon (the membrane's potential, the current times
// Rm) times 1.28 MOhm / Rm; V-mon stays the membrane's.
TEST_F(ClampSessionTest, TheCurrentElectrodesPotentialIsStoredWithEverySweepOfTheFamily) {
  gFamily = {};
  const SivrSim::Circuit unit;
  const double rm = 500e3;
  StartWithCell(Cell("oocyte.cell", "Electrodes = Cell\nRoocyte = 500e3\n"), &RecordTheFamilyWithVcel);
  const Family& f = gFamily;
  ASSERT_TRUE(f.started) << f.said;
  ASSERT_TRUE(f.loaded) << f.said;
  ASSERT_TRUE(f.control) << f.said;
  EXPECT_EQ(f.traces, 3) << "V-mon, I-mon and V-cel";
  ASSERT_EQ(f.vcel.size(), static_cast<size_t>(DefaultPools::kCCSweeps)) << f.said;
  ASSERT_EQ(f.vmon.size(), f.vcel.size());
  EXPECT_TRUE(f.vcelEnabled) << "the monitor undivided: no high voltage at these currents";

  const double load = unit.rcel + rm + unit.rbath;
  const double perAmpere = unit.shunt + load * (1 + unit.shunt / unit.rin);
  const double signalPerAmpere = unit.rin / unit.compFactor;
  const double daStep = 10.24 / 32768 / signalPerAmpere;
  const double atZero = (0.5 * 10.24 / 32768 + 0.5 / 4000) / signalPerAmpere;
  const double adCode = 10.24 / 32768;
  // a code of the V-cel input, and one of V-mon's (10 x the membrane's
  // potential) seen through the ratio of the two
  const double toVmonAllowed = adCode + adCode / unit.vpelFilterGain * perAmpere / rm;
  const size_t before = 1000, step = 5000, settle = 200;
  std::vector<double> levels;
  for (size_t k = 0; k < f.vcel.size(); ++k) {
    SCOPED_TRACE("sweep " + std::to_string(k + 1));
    ASSERT_EQ(f.vcel[k].size(), 2 * before + step);
    ASSERT_EQ(f.vmon[k].size(), 2 * before + step);
    const double stepped = (DefaultPools::kCCFirst + DefaultPools::kCCIncrement * static_cast<double>(k)) * 1e-9;
    int32_t wrong = 0, wrongToVmon = 0, checked = 0;
    double worst = 0, worstToVmon = 0;
    for (size_t n = 0; n < f.vcel[k].size(); ++n) {
      const bool inStep = n >= before && n < before + step;
      const size_t since = inStep ? n - before : n < before ? n : n - before - step;
      if (since < settle) continue;
      const double current = inStep ? stepped : 0.0;
      // Against the current the family sets, within what the clamp may
      // inject beside it; against the membrane's potential the same sample
      // of V-mon shows (the current that flows times Rm), within a code of
      // each converter.
      const double allowed = (atZero + (current != 0 ? daStep / 2 : 0.0)) * perAmpere + adCode;
      const double dv = f.vcel[k][n] - current * perAmpere;
      const double toVmon = f.vcel[k][n] - f.vmon[k][n] * perAmpere / rm;
      ++checked;
      if (std::fabs(dv) > allowed) {
        ++wrong;
        if (std::fabs(dv) > std::fabs(worst)) worst = dv;
      }
      if (std::fabs(toVmon) > toVmonAllowed) {
        ++wrongToVmon;
        if (std::fabs(toVmon) > std::fabs(worstToVmon)) worstToVmon = toVmon;
      }
    }
    EXPECT_GT(checked, 6000);
    EXPECT_EQ(wrong, 0) << "V-cel samples off the current times " << perAmpere << " ohm; the worst by " << worst
                        << " V";
    EXPECT_EQ(wrongToVmon, 0) << "V-cel samples off V-mon times " << perAmpere / rm << "; the worst by "
                              << worstToVmon << " V";
    levels.push_back(f.vcel[k][before + step / 2]);
    EXPECT_NEAR(f.vmon[k][before + step / 2], stepped * rm, (daStep / 2 + atZero) * rm + adCode) << "V-mon";
  }
  for (size_t k = 1; k < levels.size(); ++k) EXPECT_GT(levels[k], levels[k - 1] + 0.02) << "each sweep its own level";
}

}  // namespace clampsession
