// The model 10 USB on the "-SIMULATE" rig: a configuration naming it (the
// start-up dialog's amplifier choice 1) makes the simulated Mdk 8+8 unit
// carry a model-10 board, whose command words and EEPROM lines go out on the
// unit's amplifier digital output and whose monitors reach the unit's
// inputs. The program's own start-up finds the board on the unit, a series
// a protocol records stores the cell's current, and the multiplexer reads
// on the unit's input 7.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/q9core/Q9AD.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Set.h"
#include "amplifier/q9core/Q9Types.h"
#include "base/RealTime.h"
#include "config/Setup.h"
#include "records/StimBase.h"
#include "sim/amplifier/AmplCell.h"
#include "sim/amplifier/AmplSim.h"
#include "sim/start/SimStart.h"
#include "tests/sim/amplifier/SimulatedRigSession.h"
#include "ui/windows/Alert.h"

// A namespace of its own: the folder's sources are compiled together.
namespace simusbboard {

using namespace simrig;

// The cell: access 10 MOhm, membrane 100 MOhm || 20 pF, seal 10 GOhm.
constexpr double kRs = 10e6, kRm = 100e6, kCm = 20e-12, kSeal = 10e9;
constexpr double kHolding = -0.06, kStep = -0.02;  // V, the sequence's levels
constexpr double kSegment = 0.004;                 // s, each of three
constexpr double kInterval = 2e-5;                 // s
constexpr int32_t kPoints = static_cast<int32_t>(kSegment / kInterval + 0.5);

// The steady current the cell draws at a pipette potential (A): the seal
// in parallel with the access and membrane resistances in series.
double Steady(double v) { return v / kSeal + v / (kRs + kRm); }

// The simulated Mdk 8+8 of the "-SIMULATE" start runs on the host's
// clock: so do the runs.
double HostClock() { return RealTime::GetTime(); }
void HostWait(double seconds) {
  if (seconds > 0.0) RealTime::SleepSeconds(seconds);
}

struct Seen {
  bool dialog = true, found = false, recorded = false;
  int32_t interfaceKind = -1, amplKind = -1, commandPort = -1, muxAdc = -1;
  char letter = 0;
  size_t commandWords = 0;                 // the board's words as it took them
  std::vector<std::vector<float>> sweeps;  // the stored current (A)
  double gain = 0;                         // the board's current gain (V/A) while recording
  double muxRead = 0, muxTruth = 0;        // the program's mux reading, the board's mux output (V)
  double vmonRead = 0;                     // the program's voltage-monitor reading (V)
  std::string notebook;
};
Seen gSeen;
std::string gFolder;

bool UsbSession() {
  const Setup::SettingsRecord saved = Setup::Settings;
  const StimBase::StateRecord savedState = StimBase::State;
  Setup::SettingsRecord& c = Setup::Settings;
  c.ActiveAmpl = 1;  // the model 10 USB, as the start-up dialog leaves the choice
  c.AmplVersion = 0;  // no board letter named yet
  SimStart::AfterConfiguration(gSeen.dialog);
  Alert::QueueAnswers({1});
  StimBase::State.RecordingMode = Amplifier::kWholeCell;
  Amplifier::InitializeHardware(true, false);
  // The user goes to Whole Cell: a start-up with the Amplifier window open
  // leaves the board in On Cell, whose holding is the patch's (the pipette
  // at its opposite).
  Amplifier::SetMode(Amplifier::kWholeCell);
  const Q9Types::Q9StateRecord& q = Q9Types::State;
  gSeen.found = Amplifier::AmplifierKind == Amplifier::kQor9 && Q9Set::SendToHardware;
  gSeen.interfaceKind = Vrl::GetBoardType();
  gSeen.amplKind = Q9Base::AmplKind;
  gSeen.letter = static_cast<char>(Q9Base::BoardVersion);
  gSeen.commandPort = q.CommandPort;
  gSeen.muxAdc = q.MuxAdc;
  gSeen.commandWords = AmplSim::Commands().size();
  if (gSeen.found) {
    RigSession m;
    if (m.Up(false) && m.NewSequencePool() && m.OpenExperiment(gFolder + "usb", 2, "Usb")) {
      Setup::Settings.ADBoard = VrlBase::kMdk88;  // the machinery's default is the Vrl18
      auto* seq = m.NewSweepSequence("Step", kInterval);
      seq->NumberSweeps = 2;
      auto* ch = rigtest::AddRecordingChannel(m.stimTree, seq, q.StimDac, q.ImonAdc, kHolding, "A");
      m.AddSteps(ch, {{kHolding, kSegment}, {kStep, kSegment}, {kHolding, kSegment}});
      gSeen.recorded = m.RecordSeries("Step");
      gSeen.sweeps = RigSession::LastSeriesTraces(1);
      gSeen.gain = AmplCell::CurrentGain(AmplSim::Registers(0, 0));
      // The amplifier's holding, as the window sets it, and the
      // multiplexer's current channel read as the automatic compensations
      // read it, once the cell has settled.
      StimBase::State.Holding = kHolding;
      Amplifier::SetVHold();
      Q9Panel::SetMux(14);
      HostWait(0.005);
      gSeen.muxRead = Q9AD::ReadAdcReal(q.MuxAdc, 1);
      gSeen.muxTruth = AmplCell::MuxMonitor();
      gSeen.vmonRead = Q9AD::ReadAdcReal(q.VmonAdc, 1);
    }
    m.Down();
  }
  gSeen.notebook = NotebookText();
  Amplifier::ShutdownHardware();
  Alert::QueueAnswers({});
  Setup::Settings = saved;
  StimBase::State = savedState;
  return true;
}

// What the session saw against the cell's circuit and the board's truth.
void CheckTheSession(char letter) {
  EXPECT_FALSE(gSeen.dialog);
  ASSERT_TRUE(gSeen.found) << gSeen.notebook;
  // The board found on the Mdk 8+8 as a model 10 USB of its letter, its
  // words taken from the unit's amplifier port.
  EXPECT_EQ(gSeen.interfaceKind, VrlBase::kMdk88);
  EXPECT_EQ(gSeen.amplKind, Q9Types::kModel10Usb);
  EXPECT_EQ(gSeen.letter, letter);
  EXPECT_EQ(gSeen.commandPort, 9);
  EXPECT_EQ(gSeen.muxAdc, 7);
  EXPECT_GT(gSeen.commandWords, 0u);
  ASSERT_TRUE(gSeen.recorded) << gSeen.notebook;
  ASSERT_EQ(gSeen.sweeps.size(), 2u);
  ASSERT_GT(gSeen.gain, 0);
  const double unit = 1.0 / 3200 / gSeen.gain;  // one converter unit (A)
  const double tau = kCm * kRs * kRm / (kRs + kRm);
  for (size_t w = 0; w < gSeen.sweeps.size(); ++w) {
    SCOPED_TRACE("sweep " + std::to_string(w + 1));
    const std::vector<float>& v = gSeen.sweeps[w];
    ASSERT_EQ(v.size(), static_cast<size_t>(3 * kPoints)) << gSeen.notebook;
    // settled at the holding before the step, at the step's end, and back
    // at the holding at the sweep's end
    const struct {
      size_t at;
      double level;
    } settled[] = {{kPoints - 1, kHolding}, {2 * kPoints - 1, kStep}, {3 * kPoints - 1, kHolding}};
    for (const auto& s : settled) {
      const double expected = Steady(s.level);
      EXPECT_NEAR(v[s.at], expected, 3 * unit + 0.01 * std::fabs(expected)) << "sample " << s.at;
    }
    // The step's capacitive transient, of the step's sign, through the
    // board's filters: below the step through the access resistance, well
    // above the steady current, within half a millisecond.
    const double step = kStep - kHolding;
    double largest = v[kPoints];
    for (size_t i = kPoints; i < kPoints + 25; ++i) largest = std::max(largest, static_cast<double>(v[i]));
    EXPECT_GT(largest, Steady(kStep) + 0.25 * step / kRs * std::exp(-4 * kInterval / tau));
    EXPECT_LT(largest, Steady(kHolding) + step / kRs);
  }
  // The program's mux reading is the board's multiplexer output at the
  // holding's current (the board's gain behind filter 1).
  const double muxVolts = Steady(kHolding) * gSeen.gain;
  EXPECT_NEAR(gSeen.muxTruth, muxVolts, 0.01 * std::fabs(muxVolts));
  EXPECT_NEAR(gSeen.muxRead, muxVolts, 0.01 * std::fabs(muxVolts) + 2e-3);
  // The voltage monitor on its input: the pipette at the holding, ten
  // times.
  EXPECT_NEAR(gSeen.vmonRead, 10 * kHolding, 2e-3);
}

class SimulatedUsbBoardTest : public SimulatedRunTest {
 protected:
  SimulatedUsbBoardTest() : SimulatedRunTest("simusb") {}
  void SetUp() override {
    SimulatedRunTest::SetUp();
    rigtest::gClock = &HostClock;
    rigtest::gWait = &HostWait;
  }
};

TEST_F(SimulatedUsbBoardTest, TheBoardOnTheMdk88RecordsTheCellsCurrent) {
  gFolder = folder;
  gSeen = {};
  StartWithCell(Cell("usb.cell", QuietWholeCell(kRs, kRm, kCm, kSeal)), &UsbSession);
  // no letter in the configuration: a 'T' board
  CheckTheSession('T');
}

// The model 10 USB's bursts, all through the program's interface on the
// resistor cell: a sine played on the stimulus output (20 mV at 500 Hz, 40
// samples a cycle at 50 us, between 5 ms at 0 mV before and after) with
// the current monitor read before the voltage monitor (the unit's one
// entry takes both, the current monitor on its first converter); the
// current monitor alone, two samples at the interface's slowest rate, 50
// ms; and at once the same sine with the voltage monitor read first, then
// the stimulus output's loop-back on AD 3 and the current monitor (the
// unit's first entry takes the voltage monitor alone, on its second
// converter, the second entry the current monitor).
struct BurstsSeen {
  bool found = false, slow = false;
  double slowInterval = 0;
  std::vector<int16_t> currentFirst[2], voltageFirst[2];  // each sine burst's current and voltage monitor
  std::string notebook;
};
BurstsSeen gBursts;

constexpr int32_t kQuiet = 100, kSine = 400, kBurst = kQuiet + kSine + kQuiet;

bool BurstsSession() {
  const Setup::SettingsRecord saved = Setup::Settings;
  const StimBase::StateRecord savedState = StimBase::State;
  Setup::Settings.ActiveAmpl = 1;  // the model 10 USB
  Setup::Settings.AmplVersion = 'T';
  bool dialog = true;
  SimStart::AfterConfiguration(dialog);
  Alert::QueueAnswers({1});
  Amplifier::InitializeHardware(true, false);
  const Q9Types::Q9StateRecord& q = Q9Types::State;
  gBursts.found = Amplifier::AmplifierKind == Amplifier::kQor9 && Vrl::GetBoardType() == VrlBase::kMdk88 &&
                  q.StimDac == 3 && q.VmonAdc == 5 && q.ImonAdc == 6;
  if (gBursts.found) {
    std::vector<int16_t> stimulus(kBurst);
    for (int32_t k = 0; k < kBurst; ++k) {
      const bool sine = k >= kQuiet && k < kQuiet + kSine;
      double volts = sine ? 0.02 * std::sin(2 * std::numbers::pi * (k - kQuiet) / 40.0) * q.StimDacScale : 0.0;
      stimulus[k] = static_cast<int16_t>(Vrl::VoltsToDacUnits(q.StimDac, volts));
    }
    const int16_t dacList[1] = {q.StimDac};
    int16_t* const dacBuffers[1] = {stimulus.data()};
    auto sineBurst = [&](const std::vector<int16_t>& adcs, std::vector<int16_t>* monitors) {
      std::vector<std::vector<int16_t>> in(adcs.size(), std::vector<int16_t>(kBurst));
      std::vector<int16_t*> inBuffers;
      for (auto& b : in) inBuffers.push_back(b.data());
      double interval = 5e-5;
      if (!Vrl::PolyStimAndSample(1, static_cast<int32_t>(adcs.size()), kBurst, kBurst, 1, dacList, adcs.data(),
                                  interval, dacBuffers, inBuffers.data()))
        return;
      for (size_t n = 0; n < adcs.size(); ++n) {
        if (adcs[n] == q.ImonAdc) monitors[0] = in[n];
        if (adcs[n] == q.VmonAdc) monitors[1] = in[n];
      }
    };
    sineBurst({q.ImonAdc, q.VmonAdc}, gBursts.currentFirst);
    int16_t slow[2] = {};
    int16_t* const slowBuffer[1] = {slow};
    const int16_t imonList[1] = {q.ImonAdc};
    gBursts.slowInterval = 0.05;
    gBursts.slow = Vrl::PolyStimAndSample(0, 1, 0, 2, 0, nullptr, imonList, gBursts.slowInterval, nullptr, slowBuffer);
    sineBurst({q.VmonAdc, 3, q.ImonAdc}, gBursts.voltageFirst);
  }
  gBursts.notebook = NotebookText();
  Amplifier::ShutdownHardware();
  Alert::QueueAnswers({});
  Setup::Settings = saved;
  StimBase::State = savedState;
  return true;
}

// The model cell hears each start of the simulated Mdk 8+8 unit, as the
// program's simulated start wires it for the model 10 USB: the sine burst
// that reads the voltage monitor first gives the samples of the one that
// reads it after the current monitor, also when it starts right after the
// slow burst; so its current lags the voltage monitor by the current's
// path delays alone. (A cell that had only the gaps between its reads
// would see no pause there, the sine burst's first read coming less than
// one and a half of the slow burst's 50 ms frames after its last: the
// current monitor, first in the slow burst's frames, would lead on, and
// the voltage monitor would read the instant of the frame before, a whole
// sample of lag, the staircase a level back, up to 100 units of its 640.)
TEST_F(SimulatedUsbBoardTest, AVoltageMonitorReadFirstGivesTheSamplesOfOneReadAfterTheCurrentMonitor) {
  gBursts = {};
  StartWithCell(Cell("resistor.cell", "Resistor = 10e6\nNoise = 0\nOffset = 0\n"), &BurstsSession);
  ASSERT_TRUE(gBursts.found) << gBursts.notebook;
  EXPECT_TRUE(gBursts.slow) << gBursts.notebook;
  EXPECT_EQ(gBursts.slowInterval, 0.05);
  for (int32_t m = 0; m < 2; ++m) {
    SCOPED_TRACE(m == 0 ? "the current monitor" : "the voltage monitor");
    const std::vector<int16_t>& after = gBursts.currentFirst[m];
    const std::vector<int16_t>& first = gBursts.voltageFirst[m];
    ASSERT_EQ(after.size(), static_cast<size_t>(kBurst)) << gBursts.notebook;
    ASSERT_EQ(first.size(), after.size()) << gBursts.notebook;
    // the sine reached the monitor: 20 mV at 10 V/V is 640 units on V-mon
    const auto [low, high] = std::minmax_element(after.begin() + kQuiet, after.end() - kQuiet);
    EXPECT_GT(*high - *low, m == 0 ? 1000 : 1200);
    // sample by sample within a converter unit, from the middle of the
    // first quiet stretch on (the first burst's first samples show the
    // cell settling from the start-up's commands)
    int32_t worst = 0;
    size_t at = 0;
    for (size_t k = kQuiet / 2; k < after.size(); ++k) {
      const int32_t d = std::abs(first[k] - after[k]);
      if (d > worst) {
        worst = d;
        at = k;
      }
    }
    EXPECT_LE(worst, 1) << "sample " << at << ": " << first[at] << " where " << after[at];
  }
}

}  // namespace simusbboard
