// The Amplifier window of the amplifiers of the model-8 line on the
// "-SIMULATE" rig (a configuration naming the model 8 or the model 800 under
// the program's control: the simulated start puts the model 8 on the
// interface's main digital port, the model 800 on the USB): the gain, the
// recording mode and the filter chosen in the window reach the amplifier,
// which reports them back (the model 8 in its status word, the model 800 in
// its settings), and a sweep a protocol then records stores the mode, the
// filter's bandwidth and the current monitor at the gain chosen. The
// simulated amplifiers have no headstage: their voltage monitor shows the
// stimulus they are given, and a cable from an interface output stands in
// for their current output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "acquisition/sweeps/StimGen.h"
#include "amplifier/control/AmplInit.h"
#include "amplifier/control/AmplSettings.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/Lookups.h"
#include "amplifier/others/Qor8.h"
#include "amplifier/others/Qor800Ampl.h"
#include "amplifier/others/Qor800_USB.h"
#include "amplifier/others/Qor8Ampl.h"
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
#include "tests/sim/amplifier/SimulatedWindowSupport.h"
#include "ui/dialogs/ModDialogLoop.h"

// A namespace of its own: the folder's sources are compiled together.
namespace simmodel8 {

using namespace amplwin;
using namespace simrig;
using simwin::ChooseWithTheMouse;

constexpr double kInterval = 1e-4;  // s
constexpr double kStep = 0.02;      // V, the stimulus' step after 5 ms at 0 V
constexpr double kCabled = 0.5;     // V, the output cabled to the current input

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
  bool Up(const std::string& dataFile, int16_t cabledDac) {
    if (!RigSession::Up(false) || !NewSequencePool()) return false;
    const Setup::SettingsRecord& c = Setup::Settings;
    auto* seq = NewSweepSequence("Line", kInterval);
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

bool Model8Line() {
  const Setup::SettingsRecord saved = Setup::Settings;
  const StimBase::StateRecord savedState = StimBase::State;
  Setup::SettingsRecord& c = Setup::Settings;
  const Model800Clocks clocks;
  StartTheModel8Line(5, gLetter);  // the model 8 under the program's control
  gSeen.found = gLetter == 'C' ? Qor800Ampl::Active : Qor8Ampl::Active;
  for (const auto& q : Alert::Questions()) gSeen.notebook += "\nasked: " + q.text;
  if (gSeen.found) {
    // the Amplifier window, every item shown
    ConfigureOneBoardWindow(c.CurrentIn, c.VoltageIn, c.HoldOut, false);
    Amplifier::ActiveAmplToAmplKind();
    Amplifier::HoldingOutput = true;
    Amplifier::SetEnableVrl(true);
    gSeen.window = AmplInit::InitializeDialog();
  }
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
    CloseWindow();
  }
  StopTheModel8Line();
  Setup::Settings = saved;
  StimBase::State = savedState;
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
    std::snprintf(MacEnv::CommandLine, sizeof MacEnv::CommandLine, "Torvane -NOLOGO -SIMULATE");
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
      // filter's bandwidth; the voltage monitor shows the stimulus; the
      // current input's volts are amperes at the gain (mV/pA = 1e9 V/A),
      // of the other sign in the modes of a turned-round patch (inside out,
      // on cell).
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
      const double sign = s.mode == Amplifier::kInOut || s.mode == Amplifier::kOnCell ? -1 : 1;
      const double amperes = sign * kCabled / (kGainMvPerPa[gain] * 1e9);
      EXPECT_NEAR(Mean(st.current, 25, 100), amperes, 0.002 * std::fabs(amperes));
    }
  }
}

}  // namespace simmodel8
