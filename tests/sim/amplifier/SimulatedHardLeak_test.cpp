// The two-electrode clamp's hardware leak compensation on the "-SIMULATE"
// rig, as a user meets it: the clamp started by the program's simulated
// start with its electrodes in a cell of a known membrane resistance,
// "Clamp" and "Voltage Clamp" from the Amplifier window, the ready-made
// pool's "IV" family recorded from the Control window, once as it is (no
// leak pulses: the compensation off), once with leak pulses before its
// main dovur and "Hardware Leak" chosen in the stimulus editor's list, and
// once more with the leak storage at "No Leak" (nothing of its own to
// compensate with).
//
// The model cell's membrane is a resistor: all its current is leak. With
// the compensation on, the leak pulses' response, scaled and inverted, is
// played into the current monitor's path during the main dovur, so the
// stored current is the cell's current less its leak: the holding's
// current alone on every settled sample (nothing at 0 mV), while the
// membrane potential (V-mon) is the step's level as without the
// compensation.
//
// The simulated start runs its Mdk 8+8 unit on the host's clock: these runs
// take real seconds.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "acquisition/interface/VrlBase.h"
#include "amplifier/control/AmplInit.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/SvTypes.h"
#include "amplifier/others/QorInit.h"
#include "amplifier/others/SivrDialog.h"
#include "amplifier/others/SvPanel.h"
#include "base/RealTime.h"
#include "config/Setup.h"
#include "config/SetupProcs.h"
#include "protocols/editor/ProtProcs.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "shell/ControlDialog.h"
#include "sim/amplifier/SivrSim.h"
#include "stimulus/DefaultPools.h"
#include "stimulus/PgfBase.h"
#include "stimulus/PgfDialog.h"
#include "stimulus/PgfPool.h"
#include "tests/amplifier/q9window/AmplifierWindowSupport.h"
#include "tests/sim/amplifier/SimulatedRigSession.h"
#include "tests/sim/amplifier/SimulatedWindowSupport.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "ui/windows/Alert.h"

// A namespace of its own: the folder's sources are compiled together.
namespace hardleak {

using namespace simrig;

double HostClock() { return RealTime::GetTime(); }
void HostWait(double seconds) {
  if (seconds > 0.0) RealTime::SleepSeconds(seconds);
}

// Items of the clamp's window and of the stimulus editor.
constexpr int kClamp = 62, kVoltageClamp = 59;
constexpr int kLeakComp = 174;
// the Amplifier window's holding potential
constexpr int kHolding = 142;

// The family as the test shortens it (the editor's segment durations):
// 10 ms at the holding, the 40 ms step, 10 ms back; four leak pulses of a
// quarter of the step, 20 ms before the main dovur.
constexpr double kBefore = 0.01, kStep = 0.04, kAfter = 0.01;
constexpr int32_t kLeaks = 4;
constexpr double kLeakSize = 0.25, kLeakDelay = -0.02;
constexpr int32_t kSweeps = 5;

std::string gHome;
// The holding potential the user sets in the Amplifier window (V).
double gHolding = 0;
// The leak pulses' own holding: 0 mV (0), or the holding potential (1).
uint8_t gLeakHoldMode = 0;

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

void CloseTheClamp() {
  amplwin::CloseWindow();
  SivrDialog::ShutdownMenu();
  SvPanel::Shutdown();
  SetupProcs::ReadyMadeFolder.clear();
  ProtProcs::DefaultSettings = false;
  PgfBase::LoadStartupPgf = true;
}

using Point = ToolkitTypes::Point;
DialogTypes::DialogItem& ItemIn(DialogTypes::DialogRecord& d, int32_t n) { return *DialogTypes::ItemOf(d, n); }
void Before(DialogTypes::DialogRecord& d) {
  ModDialogLoop::ActiveDialogPtr = &d;
  ModDialogLoop::ActiveTerminal = d.terminal;
  ToolkitEvents::AdvanceTicks(60);
}
void ClickIn(DialogTypes::DialogRecord& d, int32_t item) {
  Before(d);
  ToolkitEvents::PostClick(amplwin::Screen::Middle(d, ItemIn(d, item)));
  amplwin::Screen::Drain();
}
// An entry of a list item chosen with the mouse: pressed on the list, whose
// pop-up opens with the present entry under the mouse, moved onto the
// entry and released there.
bool Choose(DialogTypes::DialogRecord& d, int32_t item, const std::string& text) {
  ToolkitMenus::MenuRef list = ItemIn(d, item).part.list.menu;
  int16_t k = 0;
  for (int16_t i = 1; i <= ToolkitMenus::CountMenuItems(list); ++i) {
    char entry[64];
    ToolkitMenus::GetMenuItemText(list, i, entry, sizeof entry);
    if (text == entry) k = i;
  }
  if (k == 0) return false;
  const int16_t present = static_cast<int16_t>(DialogTypes::ValueAsByte(ItemIn(d, item)) + 1);
  const Point down = amplwin::Screen::Middle(d, ItemIn(d, item));
  const Point onto{static_cast<int16_t>(down.v + (k - present) * ToolkitMenus::MenuItemHeight()), down.h};
  Before(d);
  const uint32_t t = ToolkitEvents::TickCount();
  ToolkitEvents::PostMouseDown(down, 0, t);
  ToolkitEvents::PostMouseMove(onto, t + 10);
  ToolkitEvents::PostMouseUp(onto, 0, t + 15);
  amplwin::Screen::Drain();
  return true;
}

struct Recorded {
  bool started = false, loaded = false, editor = false, chosen = false, control = false;
  uint8_t leakMode = 0;
  double holding = NAN;  // the program's holding after the window's item
  double interval = 0;
  // per series (compensation off, hardware leak, hardware leak with the
  // leak responses not kept: "No Leak"): I-mon and V-mon of each sweep
  std::vector<std::vector<float>> imon[3], vmon[3];
  // the sequence's channels, the clamp's multiplexer and test stimulus
  // before and after the hardware-leak series
  std::vector<int32_t> outputsBefore, outputsAfter;  // each channel's DA kind
  uint8_t muxBefore = 0, muxAfter = 0, testStimBefore = 0, testStimAfter = 0;
  bool toIcelBefore = true, toIcelAfter = true;
  std::string said;
};
Recorded gRec;

Stim::StimulationRecord* TheIV() {
  for (int32_t i = 1; PgfBase::PgfPoolRoot != nullptr && i <= Tree::Entries(PgfBase::PgfPoolRoot); ++i) {
    auto* s = static_cast<Stim::StimulationRecord*>(Tree::Get(PgfBase::PgfPoolRoot, i));
    if (std::string(s->EntryName) == "IV") return s;
  }
  return nullptr;
}

// The user's edits of the "IV" family before the compensation is chosen:
// shorter segments and fewer sweeps.
void EditTheFamily(Stim::StimulationRecord* iv) {
  iv->NumberSweeps = kSweeps;
  iv->SweepInterval = 0;
  const double durations[] = {kBefore, kStep, kAfter};
  for (int32_t n = 1; n <= Tree::Entries(iv); ++n) {
    auto* c = static_cast<Stim::ChannelRecord*>(Tree::Get(iv, n));
    for (int32_t k = 1; k <= Tree::Entries(c) && k <= 3; ++k)
      static_cast<Stim::StimSegmentRecord*>(Tree::Get(c, k))->Duration = durations[k - 1];
  }
}

// The leak storage list of the channels with leak pulses.
void SetLeakStorage(Stim::StimulationRecord* iv, uint8_t mode) {
  for (int32_t n = 1; n <= Tree::Entries(iv); ++n) {
    auto* c = static_cast<Stim::ChannelRecord*>(Tree::Get(iv, n));
    if (c->DacKind != 0) c->LeakStoreMode = mode;
  }
}

// Leak pulses before the main dovur, a quarter of its size, from 0 mV or
// from the holding, not stored as traces of their own.
void AddLeakPulses(Stim::StimulationRecord* iv) {
  iv->NumberLeaks = kLeaks;
  iv->LeakDelay = kLeakDelay;
  for (int32_t n = 1; n <= Tree::Entries(iv); ++n) {
    auto* c = static_cast<Stim::ChannelRecord*>(Tree::Get(iv, n));
    if (c->DacKind == 0) continue;
    c->LeakDovurOn = true;
    c->LeakSize = kLeakSize;
    c->LeakHolding = 0;
    c->LeakHoldMode = gLeakHoldMode;
  }
  SetLeakStorage(iv, 3);  // "Store None": the leak traces are not stored
}

std::vector<int32_t> OutputsOf(const Stim::StimulationRecord* seq) {
  std::vector<int32_t> kinds;
  for (int32_t n = 1; n <= Tree::Entries(seq); ++n)
    kinds.push_back(static_cast<const Stim::ChannelRecord*>(Tree::Get(seq, n))->DacKind);
  return kinds;
}

bool RecordBothSeries() {
  Recorded& r = gRec;
  r.started = StartTheClamp();
  RigSession rig;
  if (r.started && rig.Up(false)) {
    Setup::Settings.ADBoard = VrlBase::kMdk88;  // the clamp's interface, not the machinery's default
    Setup::Settings.ShowPgfLeaks = true;
    r.loaded = SetupProcs::LoadDefPool();
    amplwin::Click(kClamp);
    amplwin::Click(kVoltageClamp);
    if (DialogTypes::ItemOf(amplwin::Window(), kHolding) != nullptr) amplwin::PlayReal(kHolding, gHolding);
    r.holding = StimBase::State.Holding;
    Stim::StimulationRecord* iv = r.loaded ? TheIV() : nullptr;
    if (iv != nullptr && rig.OpenExperiment(gHome + "oocyte", 2, "Record")) {
      EditTheFamily(iv);
      // without leak pulses: the cell's whole current
      r.control = simwin::RecordSequenceFromTheControlWindow(&ClickIn, 1);
      r.imon[0] = RigSession::LastSeriesTraces(1);
      r.vmon[0] = RigSession::LastSeriesTraces(2);
      // leak pulses, and "Hardware Leak" from the stimulus editor's list
      AddLeakPulses(iv);
      Setup::Settings.PgfShow = true;
      Setup::Settings.PgfLeft = 10;
      Setup::Settings.PgfTop = 40;
      r.editor = PgfDialog::Initialize();
      if (r.editor) {
        DialogTypes::DialogRecord& e = PgfDialog::Dialog;
        ModDialog::DialogPtr = &e;
        PgfBase::SeqScrollOffset = 0;
        for (int32_t i = 1; i <= Tree::Entries(PgfBase::PgfPoolRoot); ++i)
          if (Tree::Get(PgfBase::PgfPoolRoot, i) == iv) PgfBase::ActiveSeqIndex = i;
        PgfBase::ChnScrollOffset = 0;
        PgfBase::ActiveChnIndex = 1;
        PgfBase::CheckingEnabled = true;
        PgfBase::InitAll(iv, true, true);
        PgfBase::UpdateAll();
        r.chosen = DialogTypes::ItemOf(e, kLeakComp) != nullptr && Choose(e, kLeakComp, "Hardware Leak");
        PgfDialog::Shutdown();
      }
      r.leakMode = iv->LeakCompMode;
      r.interval = iv->SampleInterval;
      const SvTypes::SvStateRecord& clamp = SvTypes::State;
      r.outputsBefore = OutputsOf(iv);
      r.muxBefore = clamp.MuxChannel;
      r.testStimBefore = clamp.TestStimMode;
      r.toIcelBefore = clamp.TestDacToIcelFilter;
      r.control = r.control && simwin::RecordSequenceFromTheControlWindow(&ClickIn, 1);
      r.outputsAfter = OutputsOf(iv);
      r.muxAfter = clamp.MuxChannel;
      r.testStimAfter = clamp.TestStimMode;
      r.toIcelAfter = clamp.TestDacToIcelFilter;
      r.imon[1] = RigSession::LastSeriesTraces(1);
      r.vmon[1] = RigSession::LastSeriesTraces(2);
      // The leak storage list at "No Leak": the leak pulses still play,
      // but no leak trace takes their response, so there is nothing this
      // sweep measured to compensate with, and the series before it is
      // another recording.
      SetLeakStorage(iv, 0);
      r.control = r.control && simwin::RecordSequenceFromTheControlWindow(&ClickIn, 1);
      r.imon[2] = RigSession::LastSeriesTraces(1);
      r.vmon[2] = RigSession::LastSeriesTraces(2);
      if (ControlDialog::Dialog.open) ControlDialog::Shutdown();
    }
  }
  r.said = NotebookText();
  for (const auto& m : Alert::Messages()) r.said += "\nalert: " + m;
  PgfPool::Shutdown();
  PgfBase::PgfPoolTree = nullptr;
  rig.Down();
  CloseTheClamp();
  return true;
}

class ClampHardLeakTest : public SimulatedRunTest {
 protected:
  ClampHardLeakTest() : SimulatedRunTest("hardleak") {}
  void SetUp() override {
    SimulatedRunTest::SetUp();
    gHome = folder;
    rigtest::gClock = &HostClock;
    rigtest::gWait = &HostWait;
    NotebookCapture::ClearLines();
    Alert::ClearMessages();
    Alert::ClearQuestions();
  }
  void CheckTheFamilies(double holding);
};

// Both families recorded at the holding `holding`, checked sample by sample.
void ClampHardLeakTest::CheckTheFamilies(double holding) {
  const SivrSim::Circuit unit;
  const double rm = 100e3;
  StartWithCell(Cell("oocyte.cell", "Electrodes = Cell\nRoocyte = 100e3\n"), &RecordBothSeries);
  const Recorded& r = gRec;
  ASSERT_TRUE(r.started) << r.said;
  ASSERT_TRUE(r.loaded) << r.said;
  ASSERT_TRUE(r.editor) << r.said;
  EXPECT_NEAR(r.holding, holding, 1e-9) << "the window's holding";
  EXPECT_TRUE(r.chosen) << r.said;
  EXPECT_EQ(r.leakMode, 1) << r.said;
  // the Mdk 8+8's test output serves the clamp: the editor keeps the
  // family's sampling
  EXPECT_DOUBLE_EQ(r.interval, 100e-6);
  ASSERT_TRUE(r.control) << r.said;
  // after the series the clamp is as the user had it: the leak channel
  // made for it gone, the multiplexer back on the user's input, the test
  // output away from the current path and the test stimulus as it was
  EXPECT_EQ(r.outputsAfter, r.outputsBefore);
  EXPECT_EQ(r.outputsBefore, (std::vector<int32_t>{1, 0})) << "the current's channel drives, V-mon's records";
  EXPECT_EQ(r.muxAfter, r.muxBefore);
  EXPECT_FALSE(r.toIcelBefore);
  EXPECT_FALSE(r.toIcelAfter);
  EXPECT_EQ(r.testStimAfter, r.testStimBefore);

  // One code of the converters in amperes of the probe's current signal
  // (rin / compFactor, about 51 kOhm a volt per ampere): the stimulus DA's
  // level, the monitor's reading, and with the compensation the leak
  // pulses' readings through the multiplexer (summed over the pulses and
  // divided by their total size, 1) and the leak DA's rounding.
  const double signalPerAmpere = unit.rin / unit.compFactor;
  const double code = 10.24 / 32768;
  const double plain = (2 * code + 0.5 / 4000) / signalPerAmpere;
  const double compensated = plain + (kLeaks * code + code) / signalPerAmpere;
  const double vmonCode = code / unit.vpelFilterGain;
  const double vAllowed = 2 * code / unit.vpelFilterGain + 0.5 / 4000 / unit.vpelFilterGain + 2e-4;
  for (int series = 0; series < 3; ++series) {
    SCOPED_TRACE(series == 0 ? "compensation off" : series == 1 ? "hardware leak" : "hardware leak, No Leak");
    // without a leak response of its own the series is the cell's current
    const bool whole = series != 1;
    const double interval = 100e-6;
    const size_t before = static_cast<size_t>(std::lround(kBefore / interval));
    const size_t step = static_cast<size_t>(std::lround(kStep / interval));
    const size_t after = static_cast<size_t>(std::lround(kAfter / interval));
    // a sample counts as settled 2 ms after a change of the level
    const size_t settle = static_cast<size_t>(std::lround(2e-3 / interval));
    ASSERT_EQ(r.imon[series].size(), static_cast<size_t>(kSweeps)) << r.said;
    ASSERT_EQ(r.vmon[series].size(), r.imon[series].size());
    std::vector<double> levels;
    for (size_t k = 0; k < r.imon[series].size(); ++k) {
      SCOPED_TRACE("sweep " + std::to_string(k + 1));
      const std::vector<float>& i = r.imon[series][k];
      const std::vector<float>& v = r.vmon[series][k];
      ASSERT_EQ(i.size(), before + step + after);
      ASSERT_EQ(v.size(), i.size());
      const double level = DefaultPools::kIVFirst + DefaultPools::kIVIncrement * static_cast<double>(k);
      int32_t wrongI = 0, wrongV = 0, checked = 0;
      double worstI = 0, worstV = 0;
      for (size_t n = 0; n < i.size(); ++n) {
        const bool inStep = n >= before && n < before + step;
        const size_t since = inStep ? n - before : n < before ? n : n - before - step;
        if (since < settle) continue;
        const double potential = inStep ? level : holding;
        // the cell's current, and what is left of it once its leak (the
        // response to the step from the holding) is out
        const double current = whole ? potential / rm : holding / rm;
        const double di = i[n] - current, dv = v[n] - potential;
        ++checked;
        if (std::fabs(di) > (whole ? plain : compensated)) {
          ++wrongI;
          if (std::fabs(di) > std::fabs(worstI)) worstI = di;
        }
        if (std::fabs(dv) > vAllowed + vmonCode) {
          ++wrongV;
          if (std::fabs(dv) > std::fabs(worstV)) worstV = dv;
        }
      }
      EXPECT_GT(checked, static_cast<int32_t>(i.size() * 3 / 4));
      EXPECT_EQ(wrongI, 0) << "I-mon samples off by more than " << (whole ? plain : compensated)
                           << " A; the worst by " << worstI << " A";
      EXPECT_EQ(wrongV, 0) << "V-mon samples off the level; the worst by " << worstV << " V";
      levels.push_back(v[before + step / 2]);
    }
    for (size_t k = 1; k < levels.size(); ++k)
      EXPECT_GT(levels[k], levels[k - 1] + 0.005) << "each sweep its own level";
  }
}

// The electrodes in a cell of 100 kOhm, at a holding potential set in the
// Amplifier window: the "IV" family's steps (-80 mV up in 10 mV) drive the
// step's level over the membrane, its current the level over 100 kOhm
// (-800 nA to -400 nA), the holding's before and after the step. With the
// compensation off every settled sample of the stored current is that
// current and of V-mon the level. The leak pulses step by a quarter of the
// step from the holding, from 0 mV or from the holding itself (their
// response then rides on the holding current, which the leak trace's zero
// offset takes out); with "Hardware Leak" chosen in the editor the stored
// current is the cell's current less its leak, the response to the step
// from the holding: on every settled sample of every sweep what the holding
// drives, in the step as around it (nothing at 0 mV), while V-mon is
// unchanged: each sweep at its own level.
TEST_F(ClampHardLeakTest, TheHardwareLeakTakesTheLeakCurrentOutOfEveryStoredSweep) {
  struct Case {
    double holding;      // V
    uint8_t leakHolding;  // the leak pulses from 0 mV (0) or from the holding (1)
  };
  for (const Case& c : {Case{0.0, 0}, Case{-0.03, 0}, Case{-0.03, 1}}) {
    const double holding = c.holding;
    SCOPED_TRACE("holding " + std::to_string(holding) + " V, leak holding mode " + std::to_string(c.leakHolding));
    gHolding = holding;
    gLeakHoldMode = c.leakHolding;
    gRec = {};
    // each start a first one: the folder as a new user's, empty
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    std::filesystem::create_directories(folder, ec);
    NotebookCapture::ClearLines();
    Alert::ClearMessages();
    CheckTheFamilies(holding);
  }
}

}  // namespace hardleak
