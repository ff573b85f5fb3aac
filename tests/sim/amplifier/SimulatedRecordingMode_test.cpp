// The Amplifier window's recording modes on the "-SIMULATE" rig: each mode
// chosen in the mode list with the mouse, seen in the board's clamp switches
// and in the sweeps a protocol then records from the whole-cell model cell.
// The voltage-clamp modes drive the pipette to the stimulus, with the
// inside-out and on-cell patches (whose membrane faces the pipette the other
// way) to its opposite, and store the current and the voltage monitor in
// the membrane's sense; current clamp injects the stimulus' current and the
// voltage monitor follows the cell's circuit. Every figure comes from the
// cell's circuit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "acquisition/sweeps/StimGen.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/q9core/Q9Types.h"
#include "display/oscilloscope/Display.h"
#include "protocols/ProtBase.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "sim/amplifier/AmplCell.h"
#include "sim/amplifier/AmplSim.h"
#include "sim/vrl/VrlSimControl.h"
#include "stimulus/PgfBase.h"
#include "tests/acquisition/interface/VrlTestSupport.h"
#include "tests/amplifier/q9window/AmplifierWindowSupport.h"
#include "tests/sim/amplifier/SimulatedRigSession.h"
#include "tests/sim/amplifier/SimulatedWindowSupport.h"

// A namespace of its own: the folder's sources are compiled together.
namespace simrecmode {

using namespace amplwin;
using namespace simrig;
using simwin::ChooseWithTheMouse;

// The cell: whole cell behind its access resistance, sealed, no pipette
// capacitance nor offset.
constexpr double kRs = 5e6, kRm = 500e6, kCm = 20e-12, kSeal = 10e9;  // ohm, F

constexpr double kInterval = 2e-5;  // s
// s, the segments: in voltage clamp at the holding, then at the step; in
// current clamp at no current, long enough for the membrane to forget the
// voltage clamp (six of its time constants), then at the injected current
constexpr double kVCFirst = 0.002, kVCSecond = 0.003, kCCFirst = 0.06, kCCSecond = 0.02;
constexpr double kHold = -0.02, kStepTo = 0.03;        // V in the window's, the membrane's, sense
constexpr double kInject = 0.05;                       // nA, the current-clamp step (50 pA)

// Two sequences of one sweep, each recording both monitors: "VC" steps the
// stimulus from the holding to kStepTo, the current monitor its first
// trace; "CC" injects kInject after kCCFirst at no current, the voltage
// monitor its first trace.
struct ModeMachinery : RigSession {
  bool Up(const std::string& dataFile) {
    if (!RigSession::Up(false) || !NewSequencePool()) return false;
    const Q9Types::Q9StateRecord& q = Q9Types::State;
    Sequence("VC", 1, q.ImonAdc, q.VmonAdc, "A", "V", kHold, kVCFirst, kStepTo, kVCSecond);
    Sequence("CC", 2, q.VmonAdc, q.ImonAdc, "V", "A", 0.0, kCCFirst, kInject, kCCSecond);
    return OpenExperiment(dataFile, 2, "Modes");
  }

  void Sequence(const char* name, uint8_t amplMode, int16_t first, int16_t second, const char* firstUnit,
                const char* secondUnit, double from, double firstFor, double to, double secondFor) {
    auto* seq = NewSweepSequence(name, kInterval);
    auto* ch = rigtest::AddRecordingChannel(stimTree, seq, Q9Types::State.StimDac, first, from, firstUnit);
    ch->AmplMode = amplMode;
    auto* in = static_cast<Stim::ChannelRecord*>(Tree::Create(stimTree, seq));
    *in = *ch;
    in->DacKind = 0;  // the other monitor, an input without an output of its own
    in->AdcChannel = second;
    Strings::AssignStd(in->AdcUnit, secondUnit);
    for (Stim::ChannelRecord* c : {ch, in}) AddSteps(c, {{from, firstFor}, {to, secondFor}});
  }

  // What a series of the sequence stored: both traces' samples and
  // recording modes (empty when nothing was recorded).
  struct Stored {
    std::vector<float> first, second;
    int mode[2] = {-1, -1};
  };
  Stored Record(const char* sequence) {
    Stored out;
    if (!RecordSeries(sequence)) return out;
    auto* sweep = LastSeriesSweep();
    if (sweep == nullptr || Tree::Entries(sweep) != 2) return out;
    for (int k = 0; k < 2; ++k) {
      auto* t = static_cast<Vivero::TraceRecord*>(Tree::Get(sweep, k + 1));
      std::vector<float>& into = k == 0 ? out.first : out.second;
      out.mode[k] = t->RecordingMode;
      into.assign(static_cast<size_t>(std::max(t->DataPoints, 0)), 0.0f);
      if (into.empty() || !Display::ReadSamples(sweep, t, 0, t->DataPoints, into.data(), true)) into.clear();
    }
    return out;
  }
};

// The mean of the samples [from, to).
double Mean(const std::vector<float>& s, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += s[i];
  return sum / static_cast<double>(to - from);
}

// What each mode gave.
struct ModeSeen {
  int chosen = -1;
  int listShown = -1;           // the mode list's entry afterwards
  int boardMode = -1;           // the board state's mode
  bool vcSwitch = false, ccSwitch = false;  // the board's clamp switches (its register image)
  double pipette = 0;           // V, the pipette potential the headstage applies after the sweep
  ModeMachinery::Stored stored;
};
struct Seen {
  bool window = false;
  std::vector<ModeSeen> modes;
  std::string notebook;
};
Seen gSeen;
std::string gDataFile;

bool RecordInEachMode() {
  if (!simwin::OpenAmplifierWindow()) return true;
  gSeen.window = true;
  gRig = &VrlSim::Get();
  PlayEntry(138, 9);  // 2 mV/pA
  PlayEntry(133, 0);  // filter 1: "Bessel 100 kHz"
  PlayEntry(191, 2);  // filter 2: "Bypass"
  ModeMachinery m;
  if (m.Up(gDataFile)) {
    const int modes[] = {Amplifier::kInOut, Amplifier::kOnCell, Amplifier::kOutOut, Amplifier::kWholeCell,
                         Amplifier::kCClamp};
    for (int mode : modes) {
      ModeSeen s;
      s.chosen = mode;
      ChooseWithTheMouse(144, mode);
      if (mode == Amplifier::kCClamp) {
        PlayReal(140, 0);  // I-hold 0 pA
      } else {
        PlayReal(142, kHold);
      }
      s.listShown = static_cast<int>(Shown(144));
      s.boardMode = Q9Types::State.Mode;
      const AmplSim::Panel panel = AmplSim::PanelOf(0, 0);
      s.vcSwitch = panel.voltageClamp;
      s.ccSwitch = panel.currentClamp;
      s.stored = m.Record(mode == Amplifier::kCClamp ? "CC" : "VC");
      const double vmonFactor = Q9Types::State.VmonFactor > 0 ? Q9Types::State.VmonFactor : 0.1;
      s.pipette = AmplCell::VoltageMonitor() * vmonFactor;
      gSeen.modes.push_back(s);
    }
    ChooseWithTheMouse(144, Amplifier::kWholeCell);
  }
  gSeen.notebook = NotebookText();
  m.Down();
  gRig = nullptr;
  CloseWindow();
  return true;
}

class SimulatedRecordingModeTest : public SimulatedRunTest {
 protected:
  SimulatedRecordingModeTest() : SimulatedRunTest("simrecmode") {}
};

// The pipette potential in current clamp at t after the step's start,
// injecting i: the pipette floats on the seal and the access resistance,
// the membrane (Cm parallel Rm) charges through the access resistance:
//   Vp = (i Rs Rseal + Vm Rseal) / (Rs + Rseal)
//   Cm dVm/dt = (i Rseal - Vm) / (Rs + Rseal) - Vm / Rm
double CurrentClampPipette(double i, double t) {
  const double g = 1 / (kRs + kSeal) + 1 / kRm;
  const double vmEnd = i * kSeal / (kRs + kSeal) / g;
  const double vm = vmEnd * (1 - std::exp(-t * g / kCm));
  return (i * kRs * kSeal + vm * kSeal) / (kRs + kSeal);
}

TEST_F(SimulatedRecordingModeTest, EachModeSwitchesTheBoardAndShowsInTheRecordedSweep) {
  char text[200];
  std::snprintf(text, sizeof text,
                "Resistor = 0\nPatch = WholeCell\nRs = %g\nRm = %g\nCm = %g\nSeal = %g\nCPipette = 0\n"
                "Offset = 0\nNoise = 0\n",
                kRs, kRm, kCm, kSeal);
  gDataFile = folder + "modes";
  gSeen = {};
  StartWithCell(Cell("modes.cell", text), &RecordInEachMode);
  ASSERT_TRUE(gSeen.window);
  ASSERT_EQ(gSeen.modes.size(), 5u) << gSeen.notebook;
  const double unit = 10.0 / 32768 / 2e9;  // A, one converter unit of the current monitor at 2 mV/pA
  // The steady current through the cell and the seal at the pipette potential v.
  auto steady = [](double v) { return v / (kRs + kRm) + v / kSeal; };
  for (const ModeSeen& s : gSeen.modes) {
    SCOPED_TRACE("mode " + std::to_string(s.chosen));
    const bool cc = s.chosen == Amplifier::kCClamp;
    // the list, the board state and the board's switches
    EXPECT_EQ(s.listShown, s.chosen);
    EXPECT_EQ(s.boardMode, cc ? Q9Types::kCurrentClamp : Q9Types::kVoltageClamp);
    EXPECT_EQ(s.vcSwitch, !cc);
    EXPECT_EQ(s.ccSwitch, cc);
    // both traces carry the mode
    EXPECT_EQ(s.stored.mode[0], s.chosen);
    EXPECT_EQ(s.stored.mode[1], s.chosen);
    const size_t n1 = static_cast<size_t>((cc ? kCCFirst : kVCFirst) / kInterval + 0.5);
    const size_t n = n1 + static_cast<size_t>((cc ? kCCSecond : kVCSecond) / kInterval + 0.5);
    ASSERT_EQ(s.stored.first.size(), n) << gSeen.notebook;
    ASSERT_EQ(s.stored.second.size(), n) << gSeen.notebook;
    if (!cc) {
      // The inside-out and on-cell patches turn the membrane round: the
      // pipette goes to the opposite of the window's potential (here the
      // holding, which the sweep's end restores).
      const double sign = s.chosen == Amplifier::kInOut || s.chosen == Amplifier::kOnCell ? -1 : 1;
      EXPECT_NEAR(s.pipette, sign * kHold, 0.5e-3);
      // Stored in the membrane's sense: the voltage monitor at the
      // window's levels, the current at the holding and the step.
      const std::vector<float>& i = s.stored.first;
      const std::vector<float>& v = s.stored.second;
      EXPECT_NEAR(Mean(v, n1 / 2, n1), kHold, 0.5e-3);
      EXPECT_NEAR(Mean(v, n - n1 / 2, n), kStepTo, 0.5e-3);
      EXPECT_NEAR(Mean(i, n1 / 2, n1), steady(kHold), 2 * unit + 0.02 * std::fabs(steady(kHold)));
      EXPECT_NEAR(Mean(i, n - n1 / 2, n), steady(kStepTo), 2 * unit + 0.02 * std::fabs(steady(kStepTo)));
      continue;
    }
    // Current clamp: the current monitor shows the injected current, the
    // voltage monitor the pipette charging the membrane.
    const std::vector<float>& v = s.stored.first;
    const std::vector<float>& i = s.stored.second;
    const double injected = kInject * 1e-9;
    EXPECT_NEAR(Mean(i, n1 / 2, n1), 0, 0.05 * injected);
    EXPECT_NEAR(Mean(i, n - 100, n), injected, 0.03 * injected);
    EXPECT_NEAR(Mean(v, n1 / 2, n1), 0, 0.3e-3);
    for (double t : {0.001, 0.003, 0.007, 0.012, 0.0195}) {
      const size_t k = n1 + static_cast<size_t>(t / kInterval + 0.5);
      const double expected = CurrentClampPipette(injected, t);
      std::printf("CC at %.1f ms: %.3f mV, the circuit %.3f mV\n", t * 1e3, v[k] * 1e3, expected * 1e3);
      EXPECT_NEAR(v[k], expected, 0.1e-3 + 0.01 * expected) << "t = " << t;
    }
  }
}

}  // namespace simrecmode
