// The Amplifier window of the amplifiers of the model-8 line on the
// "-SIMULATE" rig (a configuration naming the model 8 or the model 800 under
// the program's control: the simulated start puts the model 8 on the
// interface's main digital port, the model 800 on the USB): the gain, the
// recording mode and the filter chosen in the window reach the amplifier,
// which reports them back (the model 8 in its status word, the model 800 in
// its settings), and a sweep a protocol then records stores the mode, the
// filter's bandwidth and the current monitor at the gain chosen. The
// simulated amplifiers' voltage monitor shows the stimulus they are given;
// their headstage holds a resistor (a cell file's "Resistor"), whose current
// their current output gives at the gain they hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "acquisition/sweeps/StimGen.h"
#include "amplifier/control/AmplInit.h"
#include "amplifier/control/AmplSettings.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/Lookups.h"
#include "amplifier/control/StimSeal.h"
#include "amplifier/others/Qor8.h"
#include "amplifier/others/Qor800Ampl.h"
#include "amplifier/others/Qor800_USB.h"
#include "amplifier/others/Qor8Ampl.h"
#include "amplifier/q9core/Qor9Menus.h"
#include "config/Setup.h"
#include "display/oscilloscope/Display.h"
#include "protocols/ProtBase.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "sim/amplifier/SimQor8.h"
#include "sim/hid/SimHid.h"
#include "sim/hid/SimQor800.h"
#include "sim/start/SimStart.h"
#include "sim/vrl/VrlSimControl.h"
#include "stimulus/PgfBase.h"
#include "tests/acquisition/interface/VrlTestSupport.h"
#include "tests/amplifier/q9window/AmplifierWindowSupport.h"
#include "tests/sim/amplifier/SimulatedRigSession.h"
#include "tests/shell/MenuPickSupport.h"
#include "tests/sim/amplifier/SimulatedWindowSupport.h"
#include "ui/dialogs/ModDialogLoop.h"

// A namespace of its own: the folder's sources are compiled together.
namespace simmodel8 {

using namespace amplwin;
using namespace simrig;
using simwin::ChooseWithTheMouse;

constexpr double kInterval = 1e-4;  // s
constexpr double kStep = 0.02;      // V, the stimulus' step after 5 ms at 0 V
constexpr double kCabled = 0.5;     // V, a second output's level, recorded with the current input
constexpr double kResistor = 250e6;  // ohm, on the headstage

// The command line of a "-SIMULATE" start with the resistor on the
// headstage (a cell file in `folder`).
void SimulateWithTheResistor(const std::string& folder) {
  const std::string cell = folder + "resistor.cell";
  // the pipette offset nulled on the front panel
  std::ofstream(cell) << "Resistor = " << kResistor << "\nNoise = 0\nOffset = 0\n";
  std::snprintf(MacEnv::CommandLine, sizeof MacEnv::CommandLine, "Torvane -NOLOGO -SIMULATE %s", cell.c_str());
}

// The current of a sweep of "Line" at `gain` (V/A) through the resistor:
// none at 0 V, the step's over the resistor once settled, each within a
// part in 500 or one and a half units of the input (3200 a volt) at that
// gain.
void ExpectTheResistorsCurrent(const std::vector<float>& current, double gain) {
  ASSERT_EQ(current.size(), 100u);
  const double unit = 1.5 / (3200.0 * gain);
  double mean = 0;
  for (size_t i = 25; i < 50; ++i) mean += current[i] / 25.0;
  EXPECT_NEAR(mean, 0, unit) << "at 0 V";
  const double amperes = kStep / kResistor;
  mean = 0;
  for (size_t i = 75; i < 100; ++i) mean += current[i] / 25.0;
  EXPECT_NEAR(mean, amperes, std::max(unit, 0.002 * std::fabs(amperes))) << "on the step";
}
// The filter list: the bandwidth of each entry (Hz), of the model 8 and of
// the model 800.
constexpr double kFilterHz[12] = {100, 300, 500, 700, 1e3, 3e3, 5e3, 7e3, 10e3, 20e3, 30e3, 100e3};
constexpr double kFilter800Hz[12] = {100, 300, 500, 700, 1e3, 3e3, 5e3, 7e3, 10e3, 30e3, 100e3, 100e3};
// The gain list's entries in mV/pA (6 and 13 are gaps).
constexpr double kGainMvPerPa[19] = {0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0, 0.5, 1, 2,
                                     5,     10,   20,   0,    50,  100, 200, 500, 1000};

// A sequence "Line" of one sweep: the stimulus output steps 0 -> kStep,
// the voltage monitor recorded with it; beside it the output cabled to the
// current input at kCabled (not scaled as a stimulus), the current input
// recorded with it.
struct LineMachinery : RigSession {
  bool Up(const std::string& dataFile, int16_t cabledDac, int32_t sweeps = 1) {
    if (!RigSession::Up(false) || !NewSequencePool()) return false;
    const Setup::SettingsRecord& c = Setup::Settings;
    auto* seq = NewSweepSequence("Line", kInterval);
    seq->NumberSweeps = sweeps;
    auto* v = rigtest::AddRecordingChannel(stimTree, seq, c.HoldOut, c.VoltageIn, 0.0, "V");
    auto* i = rigtest::AddRecordingChannel(stimTree, seq, cabledDac, c.CurrentIn, kCabled, "A");
    i->StimToDacFlags = 0;
    AddSteps(v, {{0.0, 0.005}, {kStep, 0.005}});
    AddSteps(i, {{kCabled, 0.005}, {kCabled, 0.005}});
    return OpenExperiment(dataFile, 2, "Line");
  }

  struct Stored {
    std::vector<float> voltage, current;
    int mode[2] = {-1, -1};
    double bandwidth[2] = {};
  };
  Stored Record() {
    Stored out;
    if (!RecordSeries("Line")) return out;
    auto* sweep = LastSeriesSweep();
    if (sweep == nullptr || Tree::Entries(sweep) != 2) return out;
    for (int k = 0; k < 2; ++k) {
      auto* t = static_cast<Vivero::TraceRecord*>(Tree::Get(sweep, k + 1));
      std::vector<float>& into = k == 0 ? out.voltage : out.current;
      out.mode[k] = t->RecordingMode;
      out.bandwidth[k] = t->Bandwidth;
      into.assign(static_cast<size_t>(std::max(t->DataPoints, 0)), 0.0f);
      if (into.empty() || !Display::ReadSamples(sweep, t, 0, t->DataPoints, into.data(), true)) into.clear();
    }
    return out;
  }
};

// One setting of the window: the gain entry, the recording mode and the
// filter entry chosen, in that order.
struct Setting {
  int gain, mode, filter;
};
const Setting kSettings[] = {
    {10, Amplifier::kWholeCell, 8},  // 5 mV/pA, voltage clamp, 10 kHz
    {3, Amplifier::kOnCell, 2},      // 0.05 mV/pA (low range), 500 Hz
    // 100 mV/pA (on the model 8 current clamp takes it down to its
    // highest there, 20 mV/pA, entry 12); 3 kHz
    {15, Amplifier::kCClamp, 5},
};

struct SettingSeen {
  bool remote = false;
  // the amplifier's: the model 8's indices from its status word; the model
  // 800's gain (mV/pA), mode ("vc", "cc") and filter (Hz)
  int gainIndex = -1, modeIndex = -1, filterIndex = -1;
  double gain800 = 0, filter800 = 0;
  std::string mode800;
  int shownGain = -1, shownMode = -1, shownFilter = -1;  // the window's lists afterwards
  LineMachinery::Stored stored;
};
struct Seen {
  bool found = false, window = false, machinery = false;
  std::vector<SettingSeen> settings;
  std::string notebook;
};
Seen gSeen;
std::string gDataFile;
char gLetter = 'B';

// The program's main loop for the model 800: its periodic task, which
// sends the queued commands and takes the replies.
void Settle() {
  if (gLetter != 'C') return;
  for (int pass = 0; pass < 400; ++pass) Qor8::PeriodicTask();
}

// The program's output whose value the interface reads back on the current
// input: the rig's cable from the model 8's current output.
int16_t CabledOutput() {
  const int32_t physical = Vrl::AdcMappings[Setup::Settings.CurrentIn] % 4;
  for (int16_t d = 0; d < 4; ++d) {
    if (d != Setup::Settings.HoldOut && Vrl::DacMappings[d] == physical) return d;
  }
  return -1;
}

// The amplifier of the model-8 line of board version `letter` started under
// the program's control (`found`: it answered), on the model 800's clocks,
// and the Amplifier window opened on it, every item shown (`window`); on
// the way out the window closed, the amplifier shut down and the program's
// settings and state as they were.
class Model8LineSession {
 public:
  // `choice`: 5 the amplifier under the program's control, 6 under its
  // front panel's (the model 8 only).
  explicit Model8LineSession(char letter, uint8_t choice = 5) {
    const Setup::SettingsRecord& c = Setup::Settings;
    StartTheModel8Line(choice, letter);
    found = letter == 'C' ? Qor800Ampl::Active : Qor8Ampl::Active;
    if (!found) return;
    ConfigureOneBoardWindow(c.CurrentIn, c.VoltageIn, c.HoldOut, false);
    Amplifier::ActiveAmplToAmplKind();
    Amplifier::HoldingOutput = true;
    Amplifier::SetEnableVrl(true);
    window = AmplInit::InitializeDialog();
  }
  ~Model8LineSession() {
    if (window) CloseWindow();
    StopTheModel8Line();
    Setup::Settings = saved_;
    StimBase::State = savedState_;
  }
  Model8LineSession(const Model8LineSession&) = delete;
  Model8LineSession& operator=(const Model8LineSession&) = delete;
  bool found = false, window = false;

 private:
  const Setup::SettingsRecord saved_ = Setup::Settings;
  const StimBase::StateRecord savedState_ = StimBase::State;
  const Model800Clocks clocks_;
};

bool Model8Line() {
  const Model8LineSession session(gLetter);
  gSeen.found = session.found;
  gSeen.window = session.window;
  for (const auto& q : Alert::Questions()) gSeen.notebook += "\nasked: " + q.text;
  if (gSeen.window) {
    gRig = &VrlSim::Get();
    LineMachinery m;
    const int16_t cabled = CabledOutput();
    gSeen.machinery = cabled >= 0 && m.Up(gDataFile, cabled);
    if (gSeen.machinery) {
      for (const Setting& s : kSettings) {
        SettingSeen seen;
        PlayEntry(138, s.gain);
        Settle();
        ChooseWithTheMouse(144, s.mode);
        Settle();
        PlayEntry(192, s.filter);
        Settle();
        if (gLetter == 'C') {
          const SimQor800::Settings& a = SimQor800::State();
          seen.remote = a.remote;
          seen.gain800 = a.gain;
          seen.mode800 = a.mode;
          seen.filter800 = a.filter;
        } else {
          seen.remote = (SimQor8::StatusWord(1e9) & 0x0400) != 0;
          seen.gainIndex = SimQor8::GainIndex();
          seen.modeIndex = SimQor8::Mode();
          seen.filterIndex = SimQor8::FilterIndex();
        }
        seen.shownGain = static_cast<int>(Shown(138));
        seen.shownMode = static_cast<int>(Shown(144));
        seen.shownFilter = static_cast<int>(Shown(192));
        seen.stored = m.Record();
        gSeen.settings.push_back(seen);
      }
      ChooseWithTheMouse(144, Amplifier::kWholeCell);
    }
    gSeen.notebook += NotebookText();
    m.Down();
    gRig = nullptr;
  }
  return true;
}

class SimulatedModel8LineTest : public SimulatedRunTest {
 protected:
  SimulatedModel8LineTest() : SimulatedRunTest("simmodel8") {}
};

double Mean(const std::vector<float>& s, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += s[i];
  return sum / static_cast<double>(to - from);
}

TEST_F(SimulatedModel8LineTest, GainModeAndFilterReachTheAmplifierAndTheRecordedSweep) {
  for (char letter : {'B', 'C'}) {
    SCOPED_TRACE(letter == 'C' ? "model 800" : "model 8");
    gLetter = letter;
    SimulateWithTheResistor(folder);
    gDataFile = folder + "line" + letter;
    gSeen = {};
    ASSERT_TRUE(SimStart::Wrap(&Model8Line)());
    ASSERT_TRUE(gSeen.found) << gSeen.notebook;
    ASSERT_TRUE(gSeen.window);
    ASSERT_TRUE(gSeen.machinery) << gSeen.notebook;
    ASSERT_EQ(gSeen.settings.size(), std::size(kSettings));
    for (size_t k = 0; k < std::size(kSettings); ++k) {
      const Setting& s = kSettings[k];
      const SettingSeen& seen = gSeen.settings[k];
      SCOPED_TRACE("gain " + std::to_string(s.gain) + ", mode " + std::to_string(s.mode));
      const bool cc = s.mode == Amplifier::kCClamp;
      // The model 8 in current clamp goes no higher than 20 mV/pA.
      const int gain = cc && letter == 'B' ? std::min(s.gain, 12) : s.gain;
      const double bandwidth = (letter == 'C' ? kFilter800Hz : kFilterHz)[s.filter];
      // The amplifier under remote control holds what the window chose:
      // the model 8 the list's gain entry as its index, its voltage-clamp
      // (2) or current-clamp (4) mode index, the filter entry; the model
      // 800 the gain in mV/pA, "vc" or "cc", the filter's bandwidth.
      EXPECT_TRUE(seen.remote);
      if (letter == 'C') {
        EXPECT_DOUBLE_EQ(seen.gain800, kGainMvPerPa[gain]);
        EXPECT_EQ(seen.mode800, cc ? "cc" : "vc");
        EXPECT_DOUBLE_EQ(seen.filter800, bandwidth);
      } else {
        EXPECT_EQ(seen.gainIndex, gain);
        EXPECT_EQ(seen.modeIndex, cc ? 4 : 2);
        EXPECT_EQ(seen.filterIndex, s.filter);
      }
      EXPECT_EQ(seen.shownGain, gain);
      EXPECT_EQ(seen.shownMode, s.mode);
      EXPECT_EQ(seen.shownFilter, s.filter);
      // The sweep: both traces carry the mode and the current monitor the
      // filter's bandwidth; the voltage monitor shows the stimulus; in
      // voltage clamp the current input's volts are the resistor's amperes
      // at the gain (mV/pA = 1e9 V/A); in the modes of a turned-round patch
      // (inside out, on cell) the program puts the command out inverted and
      // reads the current inverted, so the stored current keeps its sign.
      const LineMachinery::Stored& st = seen.stored;
      ASSERT_EQ(st.voltage.size(), 100u) << gSeen.notebook;
      ASSERT_EQ(st.current.size(), 100u) << gSeen.notebook;
      EXPECT_EQ(st.mode[0], s.mode);
      EXPECT_EQ(st.mode[1], s.mode);
      EXPECT_DOUBLE_EQ(st.bandwidth[1], bandwidth);
      if (!cc) {
        EXPECT_NEAR(Mean(st.voltage, 25, 50), 0, 0.2e-3);
        EXPECT_NEAR(Mean(st.voltage, 75, 100), kStep, 0.2e-3);
      }
      // (In current clamp the sequence's step, given in volts, asks for
      // more current than the output's range: not compared.)
      if (!cc) ExpectTheResistorsCurrent(st.current, kGainMvPerPa[gain] * 1e9);
    }
  }
}


// ---- the model 800 unplugged from the USB while a series records ----

constexpr int32_t kUnplugSweeps = 8;   // the series' sweeps
constexpr int32_t kUnplugAfter = 3;    // sweeps in the file when the cable is pulled

// What one series left: the current of each sweep as the experiment holds
// it, and the amplifier's gain (mV/pA) while it recorded.
struct SeriesSeen {
  bool ran = false;
  std::vector<std::vector<float>> currents;
  double amplifierGain = 0, amplifierFilter = 0;  // mV/pA, Hz
  double bandwidth = -1;  // the current traces' bandwidth (Hz), when all agree
};
struct UnplugSeen {
  bool found = false, window = false, machinery = false, unplugged = false;
  SeriesSeen during;           // the series the amplifier was unplugged in
  std::string detachedNotebook; // the Notebook while it ran
  std::vector<std::string> detachedAlerts;
  bool connectedAfter = true;
  // The next gain chosen in the window while unplugged: the list's entry
  // afterwards, the amplifier's gain, the Notebook, and the series then.
  int shownGain = -1;
  std::string commandNotebook;
  SeriesSeen unpluggedSeries;
  // Plugged in again and "Initialize" chosen: connected, the gain chosen
  // then, and the series then.
  bool connectedAgain = false;
  SeriesSeen pluggedSeries;
  // Every series read back after a close and a reopen.
  std::vector<std::vector<std::vector<float>>> reopened;
  std::string notebook;
};
UnplugSeen gUnplug;

// The sweeps of the open experiment's last series.
int32_t SweepsOfLastSeries() {
  void* series = Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2);
  return series == nullptr ? 0 : Tree::Entries(series);
}

// The program's main loop while a protocol records series "Line": the
// protocol's step, then the amplifier's periodic task; `during` runs before
// each pass.
template <typename During>
SeriesSeen RecordThroughTheMainLoop(LineMachinery& m, During during) {
  SeriesSeen seen;
  m.ClearProtocol();
  Strings::AssignStd(m.Add(ProtBase::Series)->Params.Sequence.SequenceName, "Line");
  ProtBase::LastEvent = Tree::Entries(ProtBase::Protocol) - 1;
  ProtRun::StartProtocol(0, ProtBase::LastEvent, false, true);
  if (!StimBase::State.ProtocolRunning) return seen;
  seen.amplifierGain = SimQor800::State().gain;
  seen.amplifierFilter = SimQor800::State().filter;
  const double end = RigClock() + 60.0;
  while ((StimBase::State.ProtocolRunning || StimBase::State.Acquiring) && RigClock() < end) {
    during();
    ProtRun::NextProtocol();
    Amplifier::PeriodicTask();
    RigWait(1e-3);
  }
  seen.ran = !StimBase::State.ProtocolRunning;
  seen.currents = RigSession::LastSeriesTraces(2);
  void* series = Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2);
  for (int32_t w = 1; series != nullptr && w <= Tree::Entries(series); ++w) {
    auto* t = static_cast<Vivero::TraceRecord*>(Tree::Get(Tree::Get(series, w), 2));
    if (w == 1) seen.bandwidth = t->Bandwidth;
    else if (t->Bandwidth != seen.bandwidth) seen.bandwidth = -1;
  }
  return seen;
}

// A while of the program's main loop with nothing recording.
void Idle() {
  for (int pass = 0; pass < 400; ++pass) Amplifier::PeriodicTask();
}

// Every series of the open experiment: the current of each sweep.
std::vector<std::vector<std::vector<float>>> AllCurrents() {
  std::vector<std::vector<std::vector<float>>> all;
  void* root = StimBase::State.DataFile.ViveroRoot;
  for (int32_t g = 1; root != nullptr && g <= Tree::Entries(root); ++g) {
    void* group = Tree::Get(root, g);
    for (int32_t s = 1; s <= Tree::Entries(group); ++s) {
      void* series = Tree::Get(group, s);
      std::vector<std::vector<float>> sweeps;
      for (int32_t w = 1; w <= Tree::Entries(series); ++w) {
        auto* sweep = static_cast<Vivero::SweepRecord*>(Tree::Get(series, w));
        auto* t = Tree::Entries(sweep) >= 2 ? static_cast<Vivero::TraceRecord*>(Tree::Get(sweep, 2)) : nullptr;
        std::vector<float> samples(t != nullptr ? static_cast<size_t>(t->DataPoints) : 0, 0.0f);
        if (t != nullptr && !Display::ReadSamples(sweep, t, 0, t->DataPoints, samples.data(), true)) samples.clear();
        sweeps.push_back(samples);
      }
      all.push_back(sweeps);
    }
  }
  return all;
}

// The line's machinery on the rig with the sequence of `sweeps` sweeps,
// the experiment opened as gDataFile.
bool LineUp(LineMachinery& m, int32_t sweeps) {
  gRig = &VrlSim::Get();
  const int16_t cabled = CabledOutput();
  return cabled >= 0 && m.Up(gDataFile, cabled, sweeps);
}

// Every series of the experiment after a close and a reopen.
std::vector<std::vector<std::vector<float>>> ReopenedCurrents() {
  FileIO::CloseFiles(true);
  Strings::AssignStd(Setup::Settings.DataFile, gDataFile);
  return FileIO::OpenFiles(true, false, 5, false) ? AllCurrents() : std::vector<std::vector<std::vector<float>>>{};
}

bool UnplugMidSeries() {
  const Model8LineSession session('C');  // the model 800
  UnplugSeen& seen = gUnplug;
  seen.found = session.found;
  seen.window = session.window;
  if (seen.window) {
    LineMachinery m;
    seen.machinery = LineUp(m, kUnplugSweeps);
    if (seen.machinery) {
      Amplifier::InstallMenu();
      PlayEntry(138, 10);  // 5 mV/pA
      Idle();
      NotebookCapture::ClearLines();
      Alert::ClearMessages();
      seen.during = RecordThroughTheMainLoop(m, [&] {
        if (!seen.unplugged && SweepsOfLastSeries() >= kUnplugAfter) {
          SimQor800::Unplug();
          seen.unplugged = true;
        }
      });
      Idle();
      seen.detachedNotebook = NotebookText();
      seen.detachedAlerts = Alert::Messages();
      seen.connectedAfter = Qor800_USB::IsConnected();

      // The next amplifier commands: a gain of 100 mV/pA and a filter of
      // 10 kHz chosen in the window.
      NotebookCapture::ClearLines();
      PlayEntry(138, 15);
      Idle();
      PlayEntry(192, 8);
      Idle();
      seen.shownGain = static_cast<int>(Shown(138));
      seen.commandNotebook = NotebookText();
      seen.unpluggedSeries = RecordThroughTheMainLoop(m, [] {});

      // Plugged in again, the amplifier started again from its menu.
      SimQor800::PlugIn();
      Alert::QueueAnswers({1});  // "Reset the ... ?": yes
      menutest::Pick(Qor9Menus::Qor9Menu, "Initialize QOR800 and Vrl-18");
      Idle();
      seen.connectedAgain = Qor800Ampl::Active && Qor800_USB::IsConnected();
      PlayEntry(138, 15);
      Idle();
      seen.pluggedSeries = RecordThroughTheMainLoop(m, [] {});
      Qor9Menus::Shutdown();

      seen.reopened = ReopenedCurrents();
    }
    seen.notebook += NotebookText();
    m.Down();
    gRig = nullptr;
  }
  return true;
}

// The model 800, the amplifier of the recording interface under the
// program's control, unplugged from the USB in the fourth sweep of a series
// of eight: the Notebook says once that it was detached, and the alert once;
// the series goes on to its end, its samples coming through the interface,
// each sweep's current at the gain the amplifier has. A gain chosen while it
// is unplugged cannot reach it: the sweeps recorded then carry the current at
// the gain the amplifier still has. Plugged in again and started from its
// menu ("Initialize"), it is connected and takes the gain chosen next. Every
// sweep of the three series reads back the same after a close and a reopen.
TEST_F(SimulatedModel8LineTest, AModel800UnpluggedMidSeriesLetsTheSeriesEndAndKeepsItsSweeps) {
  gLetter = 'C';
  SimulateWithTheResistor(folder);
  gDataFile = folder + "unplug";
  gUnplug = {};
  ASSERT_TRUE(SimStart::Wrap(&UnplugMidSeries)());
  const UnplugSeen& seen = gUnplug;
  ASSERT_TRUE(seen.found) << seen.notebook;
  ASSERT_TRUE(seen.window);
  ASSERT_TRUE(seen.machinery) << seen.notebook;
  ASSERT_TRUE(seen.unplugged);
  const std::string detached = " ## The QOR800 was detached from the USB bus! ## ";
  auto count = [](const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(seen.detachedNotebook, detached), 1u) << seen.detachedNotebook;
  EXPECT_EQ(std::count(seen.detachedAlerts.begin(), seen.detachedAlerts.end(), detached), 1) << seen.notebook;
  EXPECT_FALSE(seen.connectedAfter);

  // Each series: every sweep recorded, each sweep's current the
  // resistor's at the amplifier's gain (mV/pA = 1e9 V/A).
  auto whole = [](const SeriesSeen& series, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_TRUE(series.ran);
    ASSERT_EQ(series.currents.size(), static_cast<size_t>(kUnplugSweeps));
    EXPECT_DOUBLE_EQ(series.bandwidth, series.amplifierFilter);
    for (size_t w = 0; w < series.currents.size(); ++w) {
      SCOPED_TRACE("sweep " + std::to_string(w + 1));
      ExpectTheResistorsCurrent(series.currents[w], series.amplifierGain * 1e9);
    }
  };
  EXPECT_DOUBLE_EQ(seen.during.amplifierGain, 5.0);
  whole(seen.during, "unplugged in the series");
  whole(seen.unpluggedSeries, "recorded unplugged");
  EXPECT_DOUBLE_EQ(seen.unpluggedSeries.amplifierGain, 5.0) << "the gain chosen unplugged never reached it";
  EXPECT_EQ(seen.shownGain, 10) << "the window shows the amplifier's gain again";
  EXPECT_EQ(count(seen.commandNotebook, detached), 1u) << seen.commandNotebook;
  EXPECT_TRUE(seen.connectedAgain) << seen.notebook;
  EXPECT_DOUBLE_EQ(seen.pluggedSeries.amplifierGain, 100.0);
  whole(seen.pluggedSeries, "plugged in again");

  ASSERT_EQ(seen.reopened.size(), 3u) << seen.notebook;
  EXPECT_EQ(seen.reopened[0], seen.during.currents);
  EXPECT_EQ(seen.reopened[1], seen.unpluggedSeries.currents);
  EXPECT_EQ(seen.reopened[2], seen.pluggedSeries.currents);
}


// ---- the model 8's status word failing while a series records ----

// How the status lines fail: the amplifier switched off (they read 0), its
// cable pulled from the port (the open inputs read all ones; no word reaches
// the amplifier), a broken line stuck at 1 (the gain bits read a code no
// gain has; the words still reach the amplifier).
enum class StatusFault { SwitchedOff, CablePulled, Garbage };
struct StatusCase {
  const char* name;
  StatusFault fault;
  uint8_t choice;  // 5 remote, 6 local
};
std::string CaseName(const testing::TestParamInfo<StatusCase>& info) { return info.param.name; }

constexpr int32_t kFaultSweeps = 4, kFaultAfter = 2;
constexpr double kGain5 = 5e9;  // V/A, 5 mV/pA: gain entry 10

struct StatusSeen {
  bool found = false, window = false, machinery = false, faulted = false;
  double gainBefore = 0;      // the program's current gain (A/V) before the fault
  SeriesSeen during, after;  // the series the fault came in, and the next
  double gainAfter = 0;
  int shownGain = -1;
  std::vector<std::vector<std::vector<float>>> reopened;
  std::string notebook;
};
StatusSeen gStatus;
StatusCase gCase;

// Half a second of the program's main loop with nothing recording: the
// amplifier monitor reads the inputs and the status word a few times.
void IdleAWhile() {
  for (int pass = 0; pass < 50; ++pass) {
    Amplifier::PeriodicTask();
    RigWait(0.01);
  }
}

void Inject(StatusFault fault) {
  switch (fault) {
    case StatusFault::SwitchedOff: SimQor8::SetDead(true); break;
    case StatusFault::CablePulled: SimQor8::SetCablePulled(true); break;
    case StatusFault::Garbage: SimQor8::SetStuckBits(0x0003); break;
  }
}

bool StatusFaultMidSeries() {
  // Nobody at the rig: each question takes its default (the mode alert's
  // window would wait for a button).
  const bool unattended = Alert::Unattended;
  Alert::Unattended = true;
  // The monitor goes by the program's clock, as the series does.
  const StimSeal::ClockProc sealClock = StimSeal::Clock;
  StimSeal::Clock = &ProgramClock;
  struct Restore {
    bool was;
    StimSeal::ClockProc clock;
    ~Restore() {
      Alert::Unattended = was;
      StimSeal::Clock = clock;
    }
  } restore{unattended, sealClock};
  const Model8LineSession session('B', gCase.choice);
  StatusSeen& seen = gStatus;
  seen.found = session.found;
  seen.window = session.window;
  if (seen.window) {
    LineMachinery m;
    seen.machinery = LineUp(m, kFaultSweeps);
    if (seen.machinery) {
      // 5 mV/pA: chosen in the window, or on the front panel's knob.
      if (gCase.choice == 5) PlayEntry(138, 10);
      else SimQor8::SetGainKnob(10);
      IdleAWhile();
      seen.gainBefore = Lookups::IGain().Value;
      NotebookCapture::ClearLines();
      seen.during = RecordThroughTheMainLoop(m, [&] {
        if (!seen.faulted && SweepsOfLastSeries() > kFaultAfter) {
          Inject(gCase.fault);
          seen.faulted = true;
        }
      });
      IdleAWhile();
      // Under the program's control, 100 mV/pA chosen: words that do not
      // reach an amplifier whose cable is pulled. (A switched-off one
      // fails the handshake of the remote check before: the driver is
      // inactive, as after "\"Demo\" Mode".)
      if (gCase.choice == 5 && gCase.fault == StatusFault::CablePulled) {
        PlayEntry(138, 15);
        IdleAWhile();
      }
      seen.after = RecordThroughTheMainLoop(m, [] {});
      IdleAWhile();
      seen.gainAfter = Lookups::IGain().Value;
      seen.shownGain = static_cast<int>(Shown(138));
      seen.notebook = NotebookText();
      seen.reopened = ReopenedCurrents();
    }
    m.Down();
    gRig = nullptr;
  }
  SimQor8::Reset();
  return true;
}

class Model8StatusFaultRig : public SimulatedRunTest, public testing::WithParamInterface<StatusCase> {
 protected:
  Model8StatusFaultRig() : SimulatedRunTest("simmodel8fault") {}
};

// The model 8 (under the program's control or its front panel's) at 5
// mV/pA, its status word failing in the third sweep of a series of four:
// the program never takes the word for the amplifier's gain. Every sweep of
// that series and of the next carries the current at the gain the amplifier
// has (a gain chosen after the fault does not reach it); the program and the
// window keep that gain, the Notebook says the amplifier does not answer,
// and every sweep reads back the same after a close and a reopen.
TEST_P(Model8StatusFaultRig, AStatusWordNoAmplifierShowsNeverScalesTheRecordedCurrent) {
  gCase = GetParam();
  gLetter = 'B';
  SimulateWithTheResistor(folder);
  gDataFile = folder + "status";
  gStatus = {};
  ASSERT_TRUE(SimStart::Wrap(&StatusFaultMidSeries)());
  const StatusSeen& seen = gStatus;
  ASSERT_TRUE(seen.found) << seen.notebook;
  ASSERT_TRUE(seen.machinery) << seen.notebook;
  ASSERT_TRUE(seen.faulted);
  ASSERT_DOUBLE_EQ(seen.gainBefore, 1 / kGain5) << seen.notebook;
  for (const SeriesSeen* series : {&seen.during, &seen.after}) {
    SCOPED_TRACE(series == &seen.during ? "the series of the fault" : "the next series");
    EXPECT_TRUE(series->ran);
    ASSERT_EQ(series->currents.size(), static_cast<size_t>(kFaultSweeps)) << seen.notebook;
    for (size_t w = 0; w < series->currents.size(); ++w) {
      SCOPED_TRACE("sweep " + std::to_string(w + 1));
      ExpectTheResistorsCurrent(series->currents[w], kGain5);
    }
  }
  EXPECT_DOUBLE_EQ(seen.gainAfter, 1 / kGain5);
  if (gCase.choice == 5) {
    EXPECT_EQ(seen.shownGain, 10);
  }
  EXPECT_NE(seen.notebook.find("QOR8 does not answer"), std::string::npos) << seen.notebook;
  ASSERT_EQ(seen.reopened.size(), 2u) << seen.notebook;
  EXPECT_EQ(seen.reopened[0], seen.during.currents);
  EXPECT_EQ(seen.reopened[1], seen.after.currents);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, Model8StatusFaultRig,
    testing::Values(StatusCase{"SwitchedOff_Remote", StatusFault::SwitchedOff, 5},
                    StatusCase{"SwitchedOff_Local", StatusFault::SwitchedOff, 6},
                    StatusCase{"CablePulled_Remote", StatusFault::CablePulled, 5},
                    StatusCase{"CablePulled_Local", StatusFault::CablePulled, 6},
                    StatusCase{"Garbage_Remote", StatusFault::Garbage, 5},
                    StatusCase{"Garbage_Local", StatusFault::Garbage, 6}),
    CaseName);

}  // namespace simmodel8
