// The Amplifier window's settings on the "-SIMULATE" rig, read back from the
// sweeps a protocol then records: the gain the window chooses scales the
// stored current, the holding drives its current through the cell, filter
// 2's corner delays a step, and the window's AutoZero takes the pipette
// offset's current off the baseline, and the debug pane's CC offset
// calibration finds the headstage's current-clamp zero and takes its current
// off a current-clamp recording. And the amplifier menu picked with the
// mouse: Log Tracking writes the tracking lines of a growing cell, Info
// names the board, Initialize starts the board again where the window
// stands; Enable Background, the extended C-fast range, the C-fast mode and
// the settings dialogs, with the next action that uses them. Every figure comes from the cell's circuit or from the filters'
// textbook response.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "acquisition/sweeps/StimGen.h"
#include "amplifier/control/AmplSettings.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/StimSeal.h"
#include "amplifier/control/Q9Window.h"
#include "amplifier/q9core/Q9Auto.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Scale.h"
#include "amplifier/q9core/Q9Types.h"
#include "amplifier/q9core/Qor9Base.h"
#include "amplifier/q9core/Qor9Menus.h"
#include "amplifier/q9window/BravikQor9.h"
#include "amplifier/q9window/BravikQ9Base.h"
#include "amplifier/q9window/Qor9Debug.h"
#include "hooks/RunControl.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "platform/toolkit/ToolkitMenus.h"
#include "sim/amplifier/AmplCell.h"
#include "sim/amplifier/AmplSim.h"
#include "sim/amplifier/BoardSim.h"
#include "tests/shell/MenuPickSupport.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/windows/Alert.h"
#include "ui/windows/MacEnv.h"
#include "ui/windows/ModMenus.h"
#include "config/Setup.h"
#include "display/oscilloscope/Display.h"
#include "protocols/ProtBase.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "sim/vrl/VrlSimControl.h"
#include "stimulus/PgfBase.h"
#include "tests/acquisition/interface/VrlTestSupport.h"
#include "tests/amplifier/q9core/DialogAnswers.h"
#include "tests/amplifier/q9window/AmplifierWindowSupport.h"
#include "tests/sim/amplifier/SimulatedRigSession.h"
#include "tests/sim/amplifier/SimulatedWindowSupport.h"

// A namespace of its own: the folder's sources are compiled together.
namespace simwinsettings {

using namespace amplwin;
using namespace simrig;
using dialoganswers::gAnswers;
using dialoganswers::Three;
using simwin::ChooseWithTheMouse;

constexpr double kInterval = 1e-5;                 // s
constexpr double kFirst = 0.002, kSecond = 0.003;  // s, the sequence's two segments

// A sequence "Step" of one sweep on the amplifier's stimulus and current
// monitor: `first` V for 2 ms, then `second` V for 3 ms.
struct StepMachinery : RigSession {
  bool Up(const std::string& dataFile) {
    if (!RigSession::Up(false) || !NewSequencePool()) return false;
    const Q9Types::Q9StateRecord& q = Q9Types::State;
    seq = NewSweepSequence("Step", kInterval);
    auto* ch = rigtest::AddRecordingChannel(stimTree, seq, q.StimDac, q.ImonAdc, 0.0, "A");
    for (double duration : {kFirst, kSecond}) {
      auto* seg = static_cast<Stim::StimSegmentRecord*>(Tree::Create(stimTree, ch));
      seg->SegmentClass = Stim::Constant;
      seg->StoreKind = Stim::Stored;
      seg->Duration = duration;
      seg->DeltaVFactor = 1.0;
      seg->DeltaTFactor = 1.0;
    }
    return OpenExperiment(dataFile, 2, "Steps");
  }

  // Records one series of "Step" at the levels; the stored current read
  // back from the experiment file (empty when nothing was recorded).
  std::vector<float> Record(double first, double second) {
    auto* ch = static_cast<Stim::ChannelRecord*>(Tree::Get(seq, 1));
    ch->Holding = first;
    static_cast<Stim::StimSegmentRecord*>(Tree::Get(ch, 1))->Voltage = first;
    static_cast<Stim::StimSegmentRecord*>(Tree::Get(ch, 2))->Voltage = second;
    if (!RecordSeries("Step")) return {};
    auto* sweep = LastSeriesSweep();
    auto* t = sweep != nullptr ? static_cast<Vivero::TraceRecord*>(Tree::Get(sweep, 1)) : nullptr;
    if (t == nullptr || t->DataPoints <= 0) return {};
    std::vector<float> samples(static_cast<size_t>(t->DataPoints), 0.0f);
    if (!Display::ReadSamples(sweep, t, 0, t->DataPoints, samples.data(), true)) return {};
    return samples;
  }

  Stim::StimulationRecord* seq = nullptr;
};

// The mean of the samples [from, to).
double Mean(const std::vector<float>& s, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += s[i];
  return sum / static_cast<double>(to - from);
}

// ---- gain, holding and filter 2 on a resistor ----

constexpr double kResistor = 50e6;  // ohm: the cell file's calibration resistor
constexpr double kHold = -0.02;     // V, the window's holding
constexpr double kStepTo = 0.03;    // V, the second segment

struct GainCase {
  int entry;           // the gain list's entry
  double voltsPerAmp;  // its gain: the range's 5e6, 5e8 or 5e10 V/A times the output gain
  double filter2;      // Hz, the bandwidth asked for in the window
};
const GainCase kGainCases[] = {{0, 5e6, 1000}, {7, 5e8, 5000}, {9, 2e9, 2000}};

struct GainSeen {
  bool window = false;
  std::vector<std::vector<float>> sweeps;  // one per case
  std::vector<int> range, gain;            // the board's state after each choice
  std::string notebook;
};
GainSeen gGain;
std::string gDataFile;

bool RecordAtEachGain() {
  if (!simwin::OpenAmplifierWindow()) return true;
  gGain.window = true;
  gRig = &VrlSim::Get();
  PlayEntry(133, 0);  // filter 1: "Bessel 100 kHz"
  PlayEntry(191, 0);  // filter 2: "Bessel"
  PlayEntry(135, 0);  // the stimulus filter: "2 us"
  StepMachinery m;
  if (m.Up(gDataFile)) {
    for (const GainCase& c : kGainCases) {
      PlayEntry(138, c.entry);
      PlayReal(192, c.filter2);
      PlayReal(142, kHold);
      gGain.range.push_back(Q9Types::State.Range);
      gGain.gain.push_back(Q9Types::State.Gain);
      gGain.sweeps.push_back(m.Record(kHold, kStepTo));
    }
  }
  gGain.notebook = NotebookText();
  m.Down();
  gRig = nullptr;
  CloseWindow();
  return true;
}

// ---- AutoZero on a cell whose pipette has an offset ----

constexpr double kOffset = 0.008;                         // V, the pipette's offset
constexpr double kRs = 5e6, kRm = 500e6, kSeal = 10e9;    // ohm

struct ZeroSeen {
  bool window = false;
  std::vector<float> before, after;
  double v0 = 0;
  std::string notebook;
};
ZeroSeen gZero;

bool RecordAroundAutoZero() {
  if (!simwin::OpenAmplifierWindow()) return true;
  gZero.window = true;
  gRig = &VrlSim::Get();
  PlayEntry(138, 9);  // 2 mV/pA
  PlayReal(142, 0);
  StepMachinery m;
  if (m.Up(gDataFile)) {
    gZero.before = m.Record(0, 0);
    Click(164);  // "AutoZero"
    gZero.v0 = StimBase::State.AutoZeroValue;
    gZero.after = m.Record(0, 0);
  }
  gZero.notebook = NotebookText();
  m.Down();
  gRig = nullptr;
  CloseWindow();
  return true;
}

// ---- the debug pane's CC offset calibration ----

// The headstage's CC offset DAC code of no current at each CC gain (0.1, 1,
// 10, 100 pA/mV), each off the default calibration's 2048 by its own amount;
// a DAC unit is 0.15 mV of current-clamp command, which the model cell
// injects at 1 nA per volt.
constexpr double kCCZeros[4] = {2048 - 120, 2048 + 180, 2048 + 90, 2048 - 60};
constexpr int kCCGain = 1;                    // the CC gain list's entry: 1 pA/mV
constexpr double kCCVoltsPerUnit = 0.15e-3;   // V
constexpr double kCCAmpsPerVolt = 1e-9;       // the model cell's current per command volt

struct CCSeen {
  bool window = false, pane = false;
  int ccGain = -1;                 // the board state's CC gain in current clamp
  int mode = -1;                   // the board state's mode after the choice
  uint16_t codeBefore = 0;         // the CC offset DAC as current clamp left it
  uint16_t recordBefore[4] = {}, recordAfter[4] = {};  // the calibration record's CC offsets
  uint16_t codeAfter = 0;          // the CC offset DAC after the calibration
  double currentGain = 0;          // V/A of the current monitor in current clamp
  std::vector<float> before, after;  // the current-clamp baseline around the calibration
  std::string notebook;            // the calibration's lines
};
CCSeen gCC;

bool CalibrateTheCCOffsetFromTheDebugPane() {
  AmplCell::Params cell = AmplCell::Settings();
  std::copy(std::begin(kCCZeros), std::end(kCCZeros), cell.ccOffsetZeros);
  AmplCell::Reset(cell);
  ModDialog::WriteAllDialogs = true;  // the pane, as its marker file gives it
  const bool window = simwin::OpenAmplifierWindow();
  ModDialog::WriteAllDialogs = false;
  if (!window) return true;
  gCC.window = true;
  gCC.pane = Qor9Debug::DebugOn;
  gRig = &VrlSim::Get();
  PlayReal(142, 0);                    // 0 mV, no current through the cell
  Click(4);  // "Show All": the whole window, the debug pane with it
  // The mode list: "Whole Cell" (the CC gain is chosen outside current
  // clamp), the gain, then "Current Clamp".
  ChooseWithTheMouse(144, Amplifier::kWholeCell);
  ChooseWithTheMouse(212, kCCGain);
  ChooseWithTheMouse(144, Amplifier::kCClamp);
  gCC.mode = Q9Types::State.Mode;
  PlayReal(140, 0);                    // I-hold 0 pA
  gCC.ccGain = Q9Types::State.CCGain;
  gCC.currentGain = Q9Types::State.CurrentGain;
  StepMachinery m;
  if (gCC.pane && m.Up(gDataFile)) {
    gCC.codeBefore = AmplSim::Registers(0, 0)[15];
    std::copy(std::begin(Q9Scale::Scale.CCOffsetDacs), std::end(Q9Scale::Scale.CCOffsetDacs), gCC.recordBefore);
    gCC.before = m.Record(0, 0);
    NotebookCapture::ClearLines();
    Click(307);  // "CCStimDacOffset"
    gCC.notebook = NotebookText();
    gCC.codeAfter = AmplSim::Registers(0, 0)[15];
    std::copy(std::begin(Q9Scale::Scale.CCOffsetDacs), std::end(Q9Scale::Scale.CCOffsetDacs), gCC.recordAfter);
    gCC.after = m.Record(0, 0);
  }
  if (gCC.notebook.empty()) gCC.notebook = NotebookText();
  m.Down();
  gRig = nullptr;
  CloseWindow();
  return true;
}

// ---- the amplifier menu: Log Tracking, Info, Initialize ----

constexpr double kCm = 20e-12, kGrown = 26e-12;  // F, the cell before and after it grows
constexpr double kTrackHold = -0.06;              // V
constexpr double kTrackDelay = 0.25, kTrackFor = 1.625;  // s: tracking every 250 ms, logged for 1.625 s
constexpr double kPass = 0.05;                      // s between two passes of the main loop

struct MenuSeen {
  bool window = false, picked = false, checked = false, uncheckedAfter = false;
  std::vector<std::string> tracking;  // the tracking lines while logged
  size_t linesUnlogged = 0;           // tracking lines written after the second pick
  double armedAt = 0;                 // the program's clock when tracking was switched on
  std::vector<bool> background;       // Enable Background off, then on: its mark and setting agree
  std::vector<size_t> linesInBackground;  // tracking lines in the background, Enable Background off, then on
  double cslowBefore = 0;             // Auto C-slow on the cell before it grows
  std::vector<std::string> info;      // the Info dialog's texts
  int32_t questions = 0;              // Initialize's questions
  bool boardAgrees = false;           // after Initialize: board, state and window
  double imonBefore = 0, imon = 0;    // the current monitor before and after
  int32_t modeAfter = -1, modeShown = -1;  // the recording mode after Initialize, and the mode list's
  std::string notebook;
};
MenuSeen gMenu;

// Every dialog's texts kept, its first button pressed.
bool KeepTextsPressFirst(ToolkitDialogs::DialogRef d, int16_t, int16_t& itemHit, void*) {
  for (int16_t i = 1; i <= ToolkitDialogs::CountDITL(d); ++i) gMenu.info.push_back(ToolkitDialogs::GetDialogItemString(d, i));
  itemHit = 1;
  return true;
}

// A tracking line in scientific units (the program's setting at its first
// start): the time (s), C-slow (F) and the series conductance (S).
struct Tracked {
  double time = 0, cslow = 0, gseries = 0;
};
bool ReadTrackingLine(const std::string& line, Tracked& t) {
  char rest = 0;
  return std::sscanf(line.c_str(), " %lf %lf %lf %c", &t.time, &t.cslow, &t.gseries, &rest) == 3;
}
bool IsTrackingLine(const std::string& line) {
  Tracked t;
  return ReadTrackingLine(line, t);
}

size_t TrackingLines() {
  size_t n = 0;
  for (const auto& l : NotebookCapture::Lines()) n += IsTrackingLine(l.text) ? 1 : 0;
  return n;
}

// The program's main loop for `seconds` of its clock: the amplifier's
// periodic task on every pass, passes 50 ms apart. The Amplifier window is
// behind another window meanwhile, so that the task refreshes the I/O
// readings between the tracking's passes. (In front, the task runs the
// test dovur, and the tracking waits while its sweep acquires; this rig's
// board, whose clock moves a millisecond a look between series, keeps a
// dovur sweep acquiring over many passes, which would put the tracking
// passes late by the rig's pacing rather than the program's.)
void RunMainLoopFor(double seconds) {
  const bool front = BravikQor9::WindowInFront;
  BravikQor9::WindowInFront = false;
  const double end = ProgramClock() + seconds;
  while (ProgramClock() < end) {
    Amplifier::PeriodicTask();
    ProgramWait(kPass);
  }
  BravikQor9::WindowInFront = front;
}

bool PickFromTheAmplifierMenu() {
  if (!simwin::OpenAmplifierWindow(true)) return true;
  gMenu.window = true;
  const auto savedClock = BravikQor9::Clock;
  const auto savedSealClock = StimSeal::Clock;
  BravikQor9::Clock = &ProgramClock;
  StimSeal::Clock = &ProgramClock;
  Amplifier::InstallMenu();
  const int32_t menu = Qor9Menus::Qor9Menu;
  gMenu.picked = menu != 0;
  if (gMenu.picked) {
    PlayEntry(138, 9);  // 2 mV/pA
    PlayEntry(144, Amplifier::kOnCell);     // the mode list: "On Cell",
    PlayEntry(144, Amplifier::kWholeCell);  // then "Whole Cell"
    PlayReal(142, kTrackHold);
    Click(175);  // Auto C-slow
    gMenu.cslowBefore = Q9Types::State.CSlow;
    menutest::Pick(menu, "Log Tracking");
    gMenu.checked = ModMenus::GetItemChecked(menu, Qor9Menus::iWriteCapTrack);
    PlayReal(151, kTrackDelay);  // the tracking's delay, s
    gMenu.armedAt = ProgramClock();
    PlayBool(176, true);  // "Track"
    AmplCell::Params grown = AmplCell::Settings();
    grown.cMembrane = kGrown;
    AmplCell::Reset(grown);
    NotebookCapture::ClearLines();
    RunMainLoopFor(kTrackFor);
    for (const auto& l : NotebookCapture::Lines()) {
      if (IsTrackingLine(l.text)) gMenu.tracking.push_back(l.text);
    }
    // Enable Background picked off: with the program in the background
    // the tracking waits; picked on again, it goes on there.
    for (bool on : {false, true}) {
      menutest::Pick(menu, "Enable Background");
      gMenu.background.push_back(ModMenus::GetItemChecked(menu, Qor9Menus::iBackground) == on &&
                                 Setup::Settings.BackgroundEnabled == on);
      MacEnv::gInBackground = true;
      NotebookCapture::ClearLines();
      RunMainLoopFor(1.5 * kTrackDelay);
      MacEnv::gInBackground = false;
      gMenu.linesInBackground.push_back(TrackingLines());
    }
    menutest::Pick(menu, "Log Tracking");
    gMenu.uncheckedAfter = !ModMenus::GetItemChecked(menu, Qor9Menus::iWriteCapTrack);
    NotebookCapture::ClearLines();
    RunMainLoopFor(2.5 * kTrackDelay);
    gMenu.linesUnlogged = TrackingLines();
    PlayBool(176, false);

    ToolkitDialogs::SetResponder(&KeepTextsPressFirst, nullptr);
    char info[128] = {};
    ModMenus::GetItemText(menu, Qor9Menus::iSerialNo, info);
    menutest::Pick(menu, info);
    ToolkitDialogs::SetResponder(nullptr, nullptr);

    gMenu.imonBefore = Q9Auto::ReadImon(200);
    Alert::ClearQuestions();
    Alert::QueueAnswers({1});
    char init[128] = {};
    ModMenus::GetItemText(menu, Qor9Menus::iInitQor9, init);
    menutest::Pick(menu, init);
    gMenu.questions = static_cast<int32_t>(Alert::Questions().size());
    const Q9Types::Q9StateRecord& q = Q9Types::State;
    const AmplSim::Panel board = AmplSim::PanelOf(0, 0);
    gMenu.boardAgrees = board.range == q.Range && Shown(138) == q.Range * 7 + q.Gain && board.voltageClamp;
    gMenu.imon = Q9Auto::ReadImon(200);
    gMenu.modeAfter = StimBase::State.RecordingMode;
    gMenu.modeShown = static_cast<int32_t>(Shown(144));
  }
  gMenu.notebook = NotebookText();
  Qor9Menus::Shutdown();
  BravikQor9::Clock = savedClock;
  StimSeal::Clock = savedSealClock;
  CloseWindow();
  return true;
}

// ---- the amplifier menu's settings ----

constexpr double kPipetteC = 10e-12;  // F, the pipette's capacitance

struct SettingsSeen {
  bool window = false, picked = false;
  double cfastNormal = 0, cfastExtended = 0, cfastComputed = 0;  // Auto C-fast's result, F
  double injectedExtended = 0, injectedNormal = 0, cfastBack = 0;  // the board's C-fast, the program's
  int32_t rangeHigh = -1, rangeAfter = -1;  // the board's range on the high range, after the C-fast range
  bool cfastOn = false, cfastMarked = false, computedMarked = false, modesDisabled = false, cfastOff = false;
  bool computed = false, lookup = false;
  // the dialogs' settings as the next action finds them
  double timeoutCFast = 0, timeoutOffset = 0, timeoutGLeak = 0, refresh = 0, searchDelay = 0;
  double cslowVolts = 0, cslowTimeout = 0, overshoot = 0, backoff = 0, timeoutRs = 0;
  int32_t cslowCycles = 0;
  double cslow = 0;  // Auto C-slow on the cell after the break-in, with those settings
  std::vector<std::string> refused;  // the texts of the refusals
  std::string notebook, notebookRange;
};
SettingsSeen gSet;

bool PickTheMenusSettings() {
  if (!simwin::OpenAmplifierWindow(true)) return true;
  gSet.window = true;
  const auto savedClock = BravikQor9::Clock;
  const auto savedSealClock = StimSeal::Clock;
  BravikQor9::Clock = &ProgramClock;
  StimSeal::Clock = &ProgramClock;
  Amplifier::InstallMenu();
  ToolkitDialogs::SetResponder(&dialoganswers::Respond, nullptr);
  const int32_t menu = Qor9Menus::Qor9Menu;
  gSet.picked = menu != 0;
  if (gSet.picked) {
    const Q9Types::Q9StateRecord& q = Q9Types::State;
    PlayEntry(138, 9);  // 2 mV/pA
    PlayEntry(144, Amplifier::kOnCell);
    PlayReal(142, 0);
    Click(169);  // Auto C-fast, by the lookup table
    gSet.cfastNormal = q.CFast1 + q.CFast2;
    // The high current range chosen, then the extended C-fast range on.
    PlayEntry(138, 14);
    gSet.rangeHigh = AmplSim::PanelOf(0, 0).range;
    NotebookCapture::ClearLines();
    menutest::Pick(menu, "Extended C-fast Range");
    gSet.cfastOn = q.CFastHigh;
    gSet.rangeAfter = AmplSim::PanelOf(0, 0).range;
    gSet.cfastMarked = ModMenus::GetItemChecked(menu, Qor9Menus::iCFastRange);
    gSet.computedMarked = ModMenus::GetItemChecked(Qor9Menus::CFastMenu, 2);
    gSet.modesDisabled =
        !ModMenus::GetItemEnabled(Qor9Menus::CFastMenu, 1) && !ModMenus::GetItemEnabled(Qor9Menus::CFastMenu, 2);
    gSet.notebookRange = NotebookText();
    PlayEntry(138, 9);
    Click(169);
    gSet.cfastExtended = q.CFast1 + q.CFast2;
    gSet.injectedExtended = BoardSim::CFastInjected(0, 0);
    menutest::Pick(menu, "Extended C-fast Range");
    gSet.cfastOff = !q.CFastHigh && !ModMenus::GetItemChecked(menu, Qor9Menus::iCFastRange) &&
                    ModMenus::GetItemEnabled(Qor9Menus::CFastMenu, 1);
    gSet.injectedNormal = BoardSim::CFastInjected(0, 0);
    gSet.cfastBack = q.CFast1 + q.CFast2;
    // C-fast Mode > Computed, and Auto C-fast again.
    ModMenus::ExecuteMenuProc(Qor9Menus::CFastMenu, 2);
    gSet.computed = Q9Base::ComputedCFast && ModMenus::GetItemChecked(Qor9Menus::CFastMenu, 2) &&
                    !ModMenus::GetItemChecked(Qor9Menus::CFastMenu, 1);
    Click(169);
    gSet.cfastComputed = q.CFast1 + q.CFast2;
    ModMenus::ExecuteMenuProc(Qor9Menus::CFastMenu, 1);
    gSet.lookup = !Q9Base::ComputedCFast && ModMenus::GetItemChecked(Qor9Menus::CFastMenu, 1);

    // The settings dialogs, answered as the user types: each entry below
    // its minimum is raised to it; an Auto C-slow amplitude under 1 mV is
    // refused and the dialog comes back.
    gAnswers = {Three("0.5", "3", "4")};
    menutest::Pick(menu, "Timeout Settings");
    gSet.timeoutCFast = Q9Base::TimeoutCFast;
    gSet.timeoutOffset = Q9Base::TimeoutOffset;
    gSet.timeoutGLeak = Q9Base::TimeoutGLeak;
    gAnswers = {{{{4, "-1"}}, 1}};
    menutest::Pick(menu, "Monitor Refresh Interval");
    gSet.refresh = Qor9Base::RmembDelay;
    gAnswers = {{{{4, "0.1"}}, 1}};
    menutest::Pick(menu, "Search Mode Delay");
    gSet.searchDelay = q.SearchDelay;
    gAnswers = {Three("20", "10", "0.2")};
    menutest::Pick(menu, "Auto Rs-Comp Settings");
    gSet.overshoot = AmplSettings::Section.RsCompOvershoot;
    gSet.backoff = AmplSettings::Section.RsCompBackoff;
    gSet.timeoutRs = Q9Base::TimeoutRsComp;
    gAnswers = {Three("0.5", "10", "8"), {{}, 1}, Three("10", "20", "0.5")};
    Alert::ClearMessages();
    menutest::Pick(menu, "Auto C-slow Settings");
    for (const auto& message : Alert::Messages()) gSet.refused.push_back(message);
    gSet.cslowVolts = q.CSlowStimVolts;
    gSet.cslowCycles = q.CSlowCycles;
    gSet.cslowTimeout = q.TimeoutCSlow;
    // A zap breaks the patch in: Auto C-slow with those settings finds the cell.
    AmplCell::Params cell = AmplCell::Settings();
    cell.onCell = false;
    AmplCell::Reset(cell);
    PlayEntry(138, 9);
    PlayEntry(144, Amplifier::kWholeCell);
    Click(175);
    gSet.cslow = q.CSlow;
  }
  gSet.notebook = NotebookText();
  gAnswers.clear();
  ToolkitDialogs::SetResponder(nullptr, nullptr);
  Qor9Menus::Shutdown();
  BravikQor9::Clock = savedClock;
  StimSeal::Clock = savedSealClock;
  CloseWindow();
  return true;
}

class SimulatedWindowSettingsTest : public SimulatedRunTest {
 protected:
  SimulatedWindowSettingsTest() : SimulatedRunTest("simwinset") {}
  // The start on a whole cell of 20 pF that the menu's tests drive (run
  // once: both tests read what it saw).
  void StartWithTheTrackingCell() {
    if (gMenu.window) return;
    char text[200];
    std::snprintf(text, sizeof text,
                  "Resistor = 0\nPatch = WholeCell\nRs = %g\nRm = %g\nCm = %g\nSeal = %g\nCPipette = 0\n"
                  "Offset = 0\nNoise = 0\n",
                  kRs, kRm, kCm, kSeal);
    gMenu = {};
    StartWithCell(Cell("track.cell", text), &PickFromTheAmplifierMenu);
  }
};

// The 50% point of a four-pole Bessel's step response lies at its group
// delay, 2.1139 / (2 pi fc) for the filter whose -3 dB corner is fc (the
// polynomial's corner at unit delay is 2.1139 rad/s).
double BesselDelay(double fc) { return 2.1139 / (2 * M_PI * fc); }

TEST_F(SimulatedWindowSettingsTest, GainHoldingAndFilterTwoShowInTheRecordedSweep) {
  char text[160];
  std::snprintf(text, sizeof text, "Resistor = %g\nOffset = 0\nNoise = 0\n", kResistor);
  gDataFile = folder + "gain";
  gGain = {};
  StartWithCell(Cell("resistor.cell", text), &RecordAtEachGain);
  ASSERT_TRUE(gGain.window);
  ASSERT_EQ(gGain.sweeps.size(), std::size(kGainCases)) << gGain.notebook;
  const size_t n1 = static_cast<size_t>(kFirst / kInterval + 0.5);
  const size_t n = n1 + static_cast<size_t>(kSecond / kInterval + 0.5);
  for (size_t k = 0; k < std::size(kGainCases); ++k) {
    const GainCase& c = kGainCases[k];
    SCOPED_TRACE("gain entry " + std::to_string(c.entry));
    const std::vector<float>& s = gGain.sweeps[k];
    ASSERT_EQ(s.size(), n) << gGain.notebook;
    // the board: range = entry / 7, gain = entry % 7
    EXPECT_EQ(gGain.range[k], c.entry / 7);
    EXPECT_EQ(gGain.gain[k], c.entry % 7);
    // One converter unit (10 V over 32768) at this gain, in amperes.
    const double unit = 10.0 / 32768 / c.voltsPerAmp;
    // The holding drives V / R through the resistor, then the step's level.
    const double atHold = kHold / kResistor, atStep = kStepTo / kResistor;
    EXPECT_NEAR(Mean(s, n1 / 2, n1), atHold, 2 * unit + 0.01 * std::fabs(atHold));
    EXPECT_NEAR(Mean(s, n - n1 / 2, n), atStep, 2 * unit + 0.01 * std::fabs(atStep));
    // The step's half-way point: filter 2's delay, and some 15 us at most
    // of filter 1 at 100 kHz, the 2-us stimulus filter and the converters.
    const double half = 0.5 * (atHold + atStep);
    size_t i = n1;
    while (i < n && s[i] < half) ++i;
    ASSERT_LT(i, n);
    const double crossing = (static_cast<double>(i - n1) - (s[i] - half) / (s[i] - s[i - 1])) * kInterval;
    std::printf("gain %d: %.4f nA at holding, %.4f nA at the step, half way after %.1f us (%.1f us expected)\n",
                c.entry, Mean(s, n1 / 2, n1) * 1e9, Mean(s, n - n1 / 2, n) * 1e9, crossing * 1e6,
                BesselDelay(c.filter2) * 1e6);
    EXPECT_GE(crossing, BesselDelay(c.filter2));
    EXPECT_LE(crossing, BesselDelay(c.filter2) + 15e-6);
  }
}

TEST_F(SimulatedWindowSettingsTest, AutoZeroTakesThePipetteOffsetsCurrentOffTheBaseline) {
  char text[200];
  std::snprintf(text, sizeof text,
                "Resistor = 0\nPatch = WholeCell\nRs = %g\nRm = %g\nCm = 20e-12\nSeal = %g\nCPipette = 0\n"
                "Offset = %g\nNoise = 0\n",
                kRs, kRm, kSeal, kOffset);
  gDataFile = folder + "zero";
  gZero = {};
  StartWithCell(Cell("offset.cell", text), &RecordAroundAutoZero);
  ASSERT_TRUE(gZero.window);
  ASSERT_FALSE(gZero.before.empty()) << gZero.notebook;
  ASSERT_FALSE(gZero.after.empty()) << gZero.notebook;
  // At 0 mV the offset alone drives its current through the cell and the seal.
  const double offsetCurrent = kOffset / (kRs + kRm) + kOffset / kSeal;
  const double unit = 10.0 / 32768 / 2e9;
  const double before = Mean(gZero.before, 0, gZero.before.size());
  const double after = Mean(gZero.after, 0, gZero.after.size());
  std::printf("baseline %.2f pA before AutoZero, %.3f pA after; V0 %.2f mV\n", before * 1e12, after * 1e12,
              gZero.v0 * 1e3);
  EXPECT_NEAR(std::fabs(before), offsetCurrent, 0.05 * offsetCurrent);
  EXPECT_NEAR(after, 0, 2 * unit + 0.03 * offsetCurrent);
  // V0 cancels the offset: within the offset DAC's step (the AutoZero's).
  EXPECT_NEAR(gZero.v0, -kOffset, 0.5e-3);
}

TEST_F(SimulatedWindowSettingsTest, TheDebugPanesCCOffsetCalibrationFindsTheHeadstagesZero) {
  gDataFile = folder + "ccoffset";
  gCC = {};
  StartWithCell(Cell("cc.cell", "Resistor = 0\nPatch = WholeCell\nOffset = 0\nNoise = 0\n"),
                &CalibrateTheCCOffsetFromTheDebugPane);
  ASSERT_TRUE(gCC.window);
  ASSERT_TRUE(gCC.pane);
  ASSERT_EQ(gCC.mode, Q9Types::kCurrentClamp);
  ASSERT_EQ(gCC.ccGain, kCCGain);
  ASSERT_FALSE(gCC.before.empty()) << gCC.notebook;
  ASSERT_FALSE(gCC.after.empty()) << gCC.notebook;
  const double zero = kCCZeros[kCCGain];
  // One converter unit of the current monitor (10 V over 32768), in
  // amperes and in CC offset DAC units.
  const double unit = 10.0 / 32768 / gCC.currentGain;
  const double unitsPerUnit = unit / (kCCAmpsPerVolt * kCCVoltsPerUnit);
  const double before = Mean(gCC.before, 0, gCC.before.size());
  const double after = Mean(gCC.after, 0, gCC.after.size());
  std::printf("CC baseline %.2f pA at DAC %u, %.3f pA at DAC %u (zero %.0f); %s\n", before * 1e12,
              gCC.codeBefore, after * 1e12, gCC.codeAfter, zero, gCC.notebook.c_str());
  // Before: the distance of the DAC from the zero drives its current.
  const double offsetCurrent = (gCC.codeBefore - zero) * kCCVoltsPerUnit * kCCAmpsPerVolt;
  EXPECT_GT(std::fabs(offsetCurrent), 20 * unit);
  EXPECT_NEAR(before, offsetCurrent, 2 * unit + 0.02 * std::fabs(offsetCurrent));
  // The zero found is the present CC gain's (within the monitor's
  // resolution and the DAC's truncation), on the board and in the record;
  // the other gains' entries stay.
  EXPECT_NEAR(gCC.codeAfter, zero, 1 + unitsPerUnit);
  EXPECT_EQ(gCC.recordAfter[kCCGain], gCC.codeAfter);
  for (int g = 0; g < 4; ++g) {
    if (g != kCCGain) {
      EXPECT_EQ(gCC.recordAfter[g], gCC.recordBefore[g]) << g;
    }
  }
  // After: the current-clamp baseline is zero.
  EXPECT_NEAR(after, 0, 1.5 * unit);
  // The Notebook: the gain's line, the start value, one line per
  // iteration and the result with its millivolts.
  EXPECT_NE(gCC.notebook.find("\nCC10pA\n"), std::string::npos);
  const size_t done = gCC.notebook.find("iterations: ");
  ASSERT_NE(done, std::string::npos);
  int count = 0, value = 0;
  double millivolts = 0;
  ASSERT_EQ(std::sscanf(gCC.notebook.c_str() + done, "iterations: %d -> %d = %lf mV", &count, &value, &millivolts), 3);
  EXPECT_EQ(value, gCC.codeAfter);
  EXPECT_NEAR(millivolts, (value - 2048) * 0.15, 0.051);
  EXPECT_GE(count, 2);
  EXPECT_LE(count, 26);
  EXPECT_EQ(gCC.notebook.find("not converged"), std::string::npos);
}

TEST_F(SimulatedWindowSettingsTest, TheAmplifierMenusTrackingInfoAndInitialize) {
  StartWithTheTrackingCell();
  ASSERT_TRUE(gMenu.window);
  ASSERT_TRUE(gMenu.picked);
  for (const auto& l : gMenu.tracking) std::printf("%s\n", l.c_str());
  // Log Tracking: checked, then unchecked by the second pick.
  EXPECT_TRUE(gMenu.checked);
  EXPECT_TRUE(gMenu.uncheckedAfter);
  EXPECT_NEAR(gMenu.cslowBefore, kCm, 0.02 * kCm);
  // Tracking every 250 ms from the main loop over 1.625 s: one line a
  // pass, on the schedule the switch set (whole intervals after it, within
  // a pass of the loop); the last has followed the cell to its new
  // capacitance, with the series conductance 1 / Rs.
  ASSERT_GE(gMenu.tracking.size(), 6u) << gMenu.notebook;
  EXPECT_LE(gMenu.tracking.size(), 7u) << gMenu.notebook;
  std::vector<Tracked> lines(gMenu.tracking.size());
  for (size_t k = 0; k < lines.size(); ++k) {
    ASSERT_TRUE(ReadTrackingLine(gMenu.tracking[k], lines[k]));
    const double due = gMenu.armedAt + static_cast<double>(k + 1) * kTrackDelay;
    EXPECT_GE(lines[k].time, due - 1e-6) << gMenu.tracking[k];
    EXPECT_LT(lines[k].time, due + kPass + 1e-6) << gMenu.tracking[k];
  }
  EXPECT_NEAR(lines.back().cslow, kGrown, 0.02 * kGrown) << gMenu.tracking.back();
  EXPECT_NEAR(lines.back().gseries, 1 / kRs, 0.03 / kRs) << gMenu.tracking.back();
  // In the background the tracking stops while Enable Background is off.
  ASSERT_EQ(gMenu.background.size(), 2u);
  EXPECT_TRUE(gMenu.background[0]);
  EXPECT_TRUE(gMenu.background[1]);
  EXPECT_EQ(gMenu.linesInBackground[0], 0u);
  EXPECT_GE(gMenu.linesInBackground[1], 1u);
  // Not logged: the tracking goes on without lines.
  EXPECT_EQ(gMenu.linesUnlogged, 0u);
  // Info names the simulated board: its serial number and version letter.
  bool serial = false, version = false;
  for (const auto& t : gMenu.info) {
    serial |= t.find("Serial Number: 100001") != std::string::npos;
    version |= t.find("Version Q") != std::string::npos;
  }
  EXPECT_TRUE(serial);
  EXPECT_TRUE(version);
  // Initialize asks once and starts the board again on the window's range
  // and gain, in voltage clamp.
  EXPECT_EQ(gMenu.questions, 1);
  EXPECT_TRUE(gMenu.boardAgrees);
}

// After Initialize the cell sees the holding it saw before, in the Whole
// Cell mode chosen in the window: the monitor reads the same current.
TEST_F(SimulatedWindowSettingsTest, InitializeKeepsTheHoldingTheCellSees) {
  StartWithTheTrackingCell();
  ASSERT_TRUE(gMenu.picked);
  const double atHold = kTrackHold / (kRs + kRm) + kTrackHold / kSeal;
  EXPECT_NEAR(gMenu.imonBefore, atHold, 0.03 * std::fabs(atHold)) << gMenu.notebook;
  EXPECT_NEAR(gMenu.imon, gMenu.imonBefore, 0.01 * std::fabs(atHold)) << gMenu.notebook;
  EXPECT_EQ(gMenu.modeAfter, Amplifier::kWholeCell);
  EXPECT_EQ(gMenu.modeShown, Amplifier::kWholeCell);
}

}  // namespace simwinsettings

namespace simwinsettings {

TEST_F(SimulatedWindowSettingsTest, TheAmplifierMenusRangesAndSettings) {
  char text[200];
  std::snprintf(text, sizeof text,
                "Resistor = 0\nPatch = OnCell\nSeal = %g\nCPipette = %g\nOffset = 0\nNoise = 0\n", kSeal,
                kPipetteC);
  gSet = {};
  StartWithCell(Cell("settings.cell", text), &PickTheMenusSettings);
  ASSERT_TRUE(gSet.window);
  ASSERT_TRUE(gSet.picked);
  // Auto C-fast finds the pipette's capacitance by the lookup table and
  // computed; the C-fast Mode submenu marks the method chosen.
  EXPECT_NEAR(gSet.cfastNormal, kPipetteC, 0.03 * kPipetteC);
  EXPECT_TRUE(gSet.computed);
  EXPECT_NEAR(gSet.cfastComputed, kPipetteC, 0.03 * kPipetteC);
  EXPECT_TRUE(gSet.lookup);
  // The extended C-fast range on the high current range: the board leaves
  // the high range with the Notebook's word; the range is marked, and the
  // C-fast method is the computed one, the submenu closed to a choice.
  EXPECT_EQ(gSet.rangeHigh, 2);
  EXPECT_EQ(gSet.rangeAfter, 1);
  EXPECT_NE(gSet.notebookRange.find("No high gain range in extended C-fast mode!"), std::string::npos)
      << gSet.notebookRange;
  EXPECT_TRUE(gSet.cfastOn);
  EXPECT_TRUE(gSet.cfastMarked);
  EXPECT_TRUE(gSet.computedMarked);
  EXPECT_TRUE(gSet.modesDisabled);
  // In the extended range Auto C-fast finds the same pipette, and the
  // board injects what the program says; off again, the normal range takes
  // the same capacitance over.
  EXPECT_NEAR(gSet.cfastExtended, kPipetteC, 0.03 * kPipetteC);
  EXPECT_NEAR(gSet.injectedExtended, gSet.cfastExtended, 0.02 * kPipetteC);
  EXPECT_TRUE(gSet.cfastOff);
  EXPECT_NEAR(gSet.injectedNormal, kPipetteC, 0.03 * kPipetteC);
  EXPECT_NEAR(gSet.cfastBack, gSet.injectedNormal, 0.02 * kPipetteC);
  // The dialogs' minimums: time-outs 1 s, the refresh 0.3 s for a negative
  // entry, the search delay 0.3333 s; the percentages as fractions.
  EXPECT_EQ(gSet.timeoutCFast, 1.0);
  EXPECT_EQ(gSet.timeoutOffset, 3.0);
  EXPECT_EQ(gSet.timeoutGLeak, 4.0);
  EXPECT_DOUBLE_EQ(gSet.refresh, 0.3);
  EXPECT_DOUBLE_EQ(gSet.searchDelay, 0.3333);
  EXPECT_DOUBLE_EQ(gSet.overshoot, 0.2);
  EXPECT_DOUBLE_EQ(gSet.backoff, 0.1);
  EXPECT_EQ(gSet.timeoutRs, 1.0);
  // Auto C-slow: 0.5 mV refused, then 10 mV, 20 cycles and the time-out's
  // minimum kept; the next Auto C-slow finds the cell's capacitance.
  ASSERT_EQ(gSet.refused.size(), 1u);
  EXPECT_EQ(gSet.refused[0].rfind("The C-slow Peak Amplitude ( ", 0), 0u) << gSet.refused[0];
  EXPECT_NE(gSet.refused[0].find("V ) must be  >=  1mV."), std::string::npos) << gSet.refused[0];
  EXPECT_DOUBLE_EQ(gSet.cslowVolts, 0.01);
  EXPECT_EQ(gSet.cslowCycles, 20);
  EXPECT_EQ(gSet.cslowTimeout, 1.0);
  EXPECT_NEAR(gSet.cslow, kCm, 0.03 * kCm) << gSet.notebook;
}

}  // namespace simwinsettings
