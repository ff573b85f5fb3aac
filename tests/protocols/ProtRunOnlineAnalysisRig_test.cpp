// The online analysis of protocol runs on the simulated rig
// (ProtRunRigFixture.h), the measures compared with the model cell's
// circuit (seal 10 GOhm, Rs 100 MOhm, Cm 10 pF, Rm 1 GOhm, no pipette
// capacitance) or with the samples read back from the data file.
//
// Each sweep of "Step" holds at -70 mV for 10 ms, steps to Vs for 20 ms
// (-60 mV, then -50 mV), ramps from Vs to 0 mV in 20 ms and returns to the
// holding for 10 ms: the step's transient carries the membrane's charge,
// the ramp's current is a straight line whose slope is the input
// conductance times the ramp's rate.
#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "amplifier/control/Lookups.h"
#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Set.h"
#include "amplifier/q9core/Q9Types.h"
#include "acquisition/sweeps/Continuous.h"
#include "analysis/OnlineGraphs.h"
#include "analysis/OnlineRun.h"
#include "base/RealTime.h"
#include "hooks/OnlineCalls.h"
#include "lockin/LockIn.h"
#include "lockin/LockInCalc.h"
#include "lockin/LockInQ9.h"
#include "lab/solutions/SolFile.h"
#include "lab/solutions/SolutionDialog.h"
#include "platform/toolkit/ToolkitDraw.h"
#include "platform/toolkit/ToolkitWindows.h"
#include "shell/ControlDialog.h"
#include "sim/amplifier/AmplCell.h"
#include "tests/analysis/AnalysisSupport.h"
#include "tests/protocols/ProtRunRigFixture.h"

namespace onlineanalysis {

using namespace rigtest;

constexpr int32_t kSweeps = 2;
constexpr double kDt = 1e-5;
constexpr double kSeal = 10e9, kRs = 100e6, kCm = 10e-12, kRm = 1e9;
// The segments' ends on the trace's clock.
constexpr double kStepAt = 0.01, kRampAt = 0.03, kRampEnd = 0.05, kSweepEnd = 0.06;

double StepVoltage(int32_t sweep) { return -0.06 + 0.01 * (sweep - 1); }

// The circuit: the seal beside Rs in series with Rm || Cm.
struct Circuit {
  double gIn = 1 / kSeal + 1 / (kRs + kRm);  // the steady input conductance
  double k = kRm / (kRs + kRm);              // the membrane's share of a voltage
  double tau = kCm * kRs * kRm / (kRs + kRm);
  double vs = 0, rate = 0;
  explicit Circuit(int32_t sweep) : vs(StepVoltage(sweep)), rate((0 - StepVoltage(sweep)) / (kRampEnd - kRampAt)) {}
  // The current just after a step from the holding: the holding's plus the
  // step across the seal and across Rs (the membrane's capacitance holds
  // its potential for that moment); the filtered current stays below it.
  double Onset() const { return kHolding * gIn + (vs - kHolding) * (1 / kRs + 1 / kSeal); }
  // The charge the step moves onto the membrane beyond the steady current.
  double Charge() const { return kCm * (vs - kHolding) * k * k; }
  // The ramp's voltage and, once its onset has settled, its current: the
  // conductance's share plus the membrane's charging at the ramp's rate.
  double RampVoltage(double t) const { return vs + rate * (t - kRampAt); }
  double RampCurrent(double t) const { return gIn * RampVoltage(t) + rate * kCm * k * k; }
  // The ramp's time at which the current reaches `level`.
  double RampTimeOf(double level) const { return kRampAt + ((level - rate * kCm * k * k) / gIn - vs) / rate; }
};

class ProtRunOnlineAnalysisRig : public ProtRunRigFixture {
 protected:
  void SetUp() override {
    ProtRunRigFixture::SetUp();
    if (HasFatalFailure()) return;
    Cell(kSeal, kRs, kCm, kRm, 0, 0, 0);
    step->NumberSweeps = kSweeps;
    step->SweepInterval = 0.2;
    step->SampleInterval = kDt;
    ChannelRecord* ch = StepFrom(StepVoltage(1), 0.01);
    const double durations[] = {kStepAt, kRampAt - kStepAt, kRampEnd - kRampAt};
    for (int32_t n = 1; n <= 3; ++n) static_cast<StimSegmentRecord*>(Tree::Get(ch, n))->Duration = durations[n - 1];
    auto* ramp = static_cast<StimSegmentRecord*>(Tree::Get(ch, 3));
    ramp->SegmentClass = Stim::Ramp;
    ramp->Voltage = 0;
    ramp->VoltageSource = 0;
    auto* back = static_cast<StimSegmentRecord*>(Tree::Create(stimTree, ch));
    *back = *static_cast<StimSegmentRecord*>(Tree::Get(ch, 1));
    back->Duration = kSweepEnd - kRampEnd;
    Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Step");

    OnlineSettings(32);
    OnlineWindowSettings();
    analysis.Create(32);
    NotebookCapture::ClearLines();
  }
  void TearDown() override {
    analysis.Reset();
    ProtRunRigFixture::TearDown();
  }

  // A function of `kind` measuring the trace between the times `from` and
  // `to` of the sweep (cursors relative to the trace); extrema unrefined,
  // as a new function has them.
  OnlineFunctionRecord* Add(int32_t kind, double from = 0, double to = kSweepEnd) {
    OnlineFunctionRecord* f = analysis.Add(kind);
    f->CursorSource = 1;
    f->LBound = from / kSweepEnd;
    f->RBound = to / kSweepEnd;
    f->ToNotebook = false;
    return f;
  }
  using ProtRunRigFixture::Add;

  // Runs the protocol; `each(sweep number, its stored samples)` after each
  // sweep has been analysed.
  template <class Each>
  void Record(Each&& each, int32_t sweeps = kSweeps) {
    StartWholeProtocol();
    ASSERT_TRUE(StimBase::State.ProtocolRunning) << Lines();
    int32_t checked = 0;
    SeriesRecord* series = nullptr;
    const double end = RigClock() + 30.0;
    PassUntilDone(end, [&] {
      if (StimBase::State.RecordingSeries != nullptr) series = static_cast<SeriesRecord*>(StimBase::State.RecordingSeries);
      if (series == nullptr || OnlineRun::SweepNumber <= checked) return;
      ++checked;
      SCOPED_TRACE("sweep " + std::to_string(checked));
      auto* sweep = static_cast<SweepRecord*>(Tree::Get(series, checked));
      ASSERT_NE(sweep, nullptr);
      auto* trace = static_cast<TraceRecord*>(Tree::Get(sweep, 1));
      ASSERT_NE(trace, nullptr);
      each(checked, StoredSamples(trace));
    });
    EXPECT_EQ(checked, sweeps) << Lines();
  }

  // Graph g in analysis window 1: function y over function x, red square
  // markers, neither sweeps nor series overlaid.
  OnlineGraphRecord& PointGraph(int32_t g, int16_t x, int16_t y) {
    analysis.root->GraphWindow[g] = 1;
    OnlineGraphRecord& r = analysis.method->Graph[g];
    r.On = true;
    r.Overlay = r.OverlaySweeps = false;
    r.Entry[0].On = true;
    r.Entry[0].XFunction = x;
    r.Entry[0].YFunction = y;
    r.Entry[0].MarkerType = 5;
    r.Entry[0].TraceColor = false;
    return r;
  }
  // The analysis graph windows, closed again at the end of a test.
  struct GraphWindows {
    ~GraphWindows() { OnlineGraphs::Shutdown(); }
  };
  // Whether graph 0 shows a red marker at (x, y) on the screen.
  static bool RedMarkerInGraph0(double x, double y) {
    Graphics::GraphicsWindow* w = OnlineGraphs::GraphDescr[0].Graph.DataWindow;
    if (w == nullptr) return false;
    int32_t h = 0, v = 0;
    Graphics::WindowToLocal(w, x, y, h, v);
    ToolkitDraw::PortRef port = ToolkitWindows::GetWindowPort(OnlineGraphs::GraphDialog1.macWindow);
    for (int32_t dv = -1; dv <= 1; ++dv) {
      for (int32_t dh = -1; dh <= 1; ++dh) {
        if ((ToolkitDraw::GetPixel32(port, static_cast<int16_t>(h + dh), static_cast<int16_t>(v + dv)) & 0xFFFFFF) ==
            0xFF0000) {
          return true;
        }
      }
    }
    return false;
  }

  analysistest::Analysis analysis;
};

// The sum of the samples from time `from` up to `to` (excluded) that pass
// `keep`, times the interval.
template <class Keep>
double SampleSum(const std::vector<double>& y, double from, double to, Keep keep) {
  double sum = 0;
  for (auto i = static_cast<size_t>(std::lround(from / kDt)); i < static_cast<size_t>(std::lround(to / kDt)); ++i) {
    if (keep(y[i])) sum += y[i];
  }
  return sum * kDt;
}

TEST_F(ProtRunOnlineAnalysisRig, ChargesSlopesThresholdsAndExtremaFollowTheCircuit) {
  const double peakTo = kStepAt + 0.005, level = 5e-12, crossLevel = -30e-12, at = 0.045;
  const double rampFrom = kRampAt + 0.01;  // ten time constants into the ramp
  Add(10, kStepAt + 0.01, kRampAt);        // 1 the steady current of the step's second half
  Add(11, kStepAt, kRampAt);               // 2 the step's integral
  OnlineFunctionRecord* q = Add(27);       // 3 its charge beyond the steady current
  Strings::Assign(q->ParseText, "f[2] - f[1] * 0.02");
  Add(15, kStepAt, kRampAt);               // 4 anodic and
  Add(16, kStepAt, kRampAt);               // 5 cathodic charge
  for (int32_t kind : {7, 8, 14, 76, 53, 104}) Add(kind, kStepAt, peakTo);  // 6..11 the transient's top
  for (int32_t kind : {9, 75, 103, 13, 102, 12}) Add(kind, rampFrom, kRampEnd);  // 12..17 the ramp
  for (int32_t kind : {77, 79}) Add(kind, rampFrom, kRampEnd)->Constant = level;  // 18, 19
  Add(66, rampFrom, kRampEnd);                                                   // 20 the reversal
  Add(99, kStepAt, peakTo)->Constant = crossLevel;                               // 21 the crossings
  Add(98)->Constant = at;                                                        // 22 y(x)

  const auto R = [](int32_t n) { return OnlineRun::GetLastResult(n); };
  Record([&](int32_t sweep, const std::vector<double>& y) {
    ASSERT_EQ(y.size(), static_cast<size_t>(std::lround(kSweepEnd / kDt)));
    const Circuit c(sweep);
    // The transient's top: the largest stored sample of its first 5 ms.
    size_t top = static_cast<size_t>(std::lround(kStepAt / kDt));
    for (size_t i = top; i < static_cast<size_t>(std::lround(peakTo / kDt)); ++i) {
      if (y[i] > y[top]) top = i;
    }
    const double topTime = static_cast<double>(top) * kDt;
    const double onset = c.Onset();
    const double steady = c.vs * c.gIn;
    const double rampSize = c.gIn * c.rate * (kRampEnd - rampFrom);
    // The ramp's current is known to 1 % of its rise over the cursors, its
    // crossings to the time the ramp takes for that.
    const double within = 0.01 * rampSize, late = within / (c.gIn * c.rate);
    // The window's first sample still reads the holding current (the
    // monitor is a sample behind the command): the extremum of larger
    // magnitude is that or the top.
    const double first = y[static_cast<size_t>(std::lround(kStepAt / kDt))];
    const bool topWins = std::fabs(y[top]) > std::fabs(first);
    const struct {
      int32_t function;
      double expected, tolerance;
      const char* what;
    } rows[] = {
        {1, steady, 0.005 * std::fabs(steady), "Mean: Vs / (Rseal || (Rs + Rm))"},
        {3, c.Charge(), 0.02 * c.Charge(), "Int - Mean * 20 ms: Cm dV (Rm / (Rs + Rm))^2"},
        {4, SampleSum(y, kStepAt, kRampAt, [](double v) { return v > 0; }), 1e-17, "Anodic Q: the positive samples"},
        {5, -SampleSum(y, kStepAt, kRampAt, [](double v) { return v < 0; }), 1e-17, "Cathodic Q: the negative samples"},
        {7, y[top], 1e-16, "Maximum: the largest sample"},
        {6, topWins ? y[top] : kHolding * c.gIn, topWins ? 1e-16 : 0.005 * std::fabs(first), "Extremum"},
        {8, topWins ? topTime : kStepAt, 1e-9, "Time to Extremum"},
        {9, topTime, 1e-9, "Time to Maximum"},
        {10, c.vs, 1e-9, "Extr. Amplitude: the step's voltage"},
        {11, c.vs, 1e-9, "Max. Amplitude: the step's voltage"},
        {12, c.RampCurrent(rampFrom), within, "Minimum: the ramp's current at the left cursor"},
        {13, rampFrom, 2 * kDt, "Time to Minimum"},
        {14, c.RampVoltage(rampFrom), 2 * kDt * c.rate, "Min. Amplitude: the ramp's voltage there"},
        {15, c.gIn * c.rate, 0.01 * c.gIn * c.rate, "Slope: Gin x dV/dt"},
        {16, c.RampCurrent(0), within, "Intercept: the line at the trace's start"},
        {17, rampSize * rampSize / 12, 0.02 * rampSize * rampSize / 12, "Variance of a straight line"},
        {18, c.RampTimeOf(level), late, "Time to Threshold"},
        {19, c.RampVoltage(c.RampTimeOf(level)), late * c.rate, "Threshold Ampl.: the voltage there"},
        {20, c.RampVoltage(c.RampTimeOf(0)), late * c.rate, "Reversal: the voltage of no current"},
        {21, 2, 0, "Thres. Crossings: up at the step, down in the decay"},
        {22, c.RampCurrent(at), within, "Y(x): the ramp's current at 45 ms"},
    };
    for (const auto& row : rows) EXPECT_NEAR(R(row.function), row.expected, row.tolerance) << row.what;
    // The transient's top lies between the steady current and the onset's.
    EXPECT_GT(R(7), steady + 0.5 * (onset - steady));
    EXPECT_LE(R(7), onset * 1.001);
    EXPECT_EQ(topWins, sweep == 2) << "the top outgrows the holding current with the larger step";
    EXPECT_NEAR(R(2), SampleSum(y, kStepAt, kRampAt, [](double) { return true; }), 1e-17) << "Integral";
  });
}

// The membrane has no spiking channels: the action-potential measures are
// taken on the current's spike at the step, a fast rise (the monitor's
// filter) and the membrane's exponential decay to the new steady current.
// The baseline is the holding segment before the step, the measuring range
// the first quarter of the step and the ramp after it (10 ms).
TEST_F(ProtRunOnlineAnalysisRig, ActionPotentialMeasuresOfTheCapacitiveSpike) {
  constexpr double kLevel = 0.2;  // the rise and decay levels: 20 and 80 %
  for (int32_t kind = 84; kind <= 95; ++kind) {
    OnlineFunctionRecord* f = analysis.Add(kind);
    f->RBound = 0.25;
    f->Constant = kLevel;
    f->ToNotebook = false;
  }
  const auto R = [](int32_t kind) { return OnlineRun::GetLastResult(kind - 83); };
  Record([&](int32_t sweep, const std::vector<double>& y) {
    const Circuit c(sweep);
    // The baseline: the mean of the holding segment's stored samples. The
    // first sweep's holding segment still holds the charging from 0 V to
    // the holding (far beyond the monitor's range): only later sweeps have
    // the holding current there.
    const auto from = static_cast<size_t>(std::lround(kStepAt / kDt));
    double baseline = 0;
    for (size_t i = 0; i < from; ++i) baseline += y[i];
    baseline /= static_cast<double>(from);
    if (sweep > 1) {
      EXPECT_NEAR(baseline, kHolding * c.gIn, 0.01 * std::fabs(kHolding * c.gIn));
    }
    // The spike's top from the stored samples, above the baseline.
    size_t top = from;
    for (size_t i = from; i < from + 1000; ++i) {
      if (y[i] > y[top]) top = i;
    }
    const double max = y[top] - baseline;
    // The decay: w(t) = plateau + A exp(-t / tau) down to the step's steady
    // current; the time from level a down to level b is
    // tau ln((a - plateau) / (b - plateau)), none when b is not above the
    // plateau (the first sweep's baseline lies far below the holding
    // current).
    const double plateau = c.vs * c.gIn - baseline;
    const double hi = (1 - kLevel) * max, lo = kLevel * max, half = 0.5 * max;
    const double nan = std::nan("");
    const double decay = lo > plateau ? c.tau * std::log((hi - plateau) / (lo - plateau)) : nan;
    const double halfTime = c.tau * std::log((hi - plateau) / (half - plateau));
    EXPECT_EQ(lo > plateau, sweep > 1);
    const struct {
      int32_t kind;
      double expected, tolerance;
      const char* what;
    } rows[] = {
        {84, baseline, 1e-16, "AP baseline: the holding segment's mean"},
        {85, max, 1e-16, "AP Amplitude: the top above the baseline"},
        {86, static_cast<double>(top - from) * kDt, 1e-9, "AP Time to Max"},
        {92, decay, 0.003 * decay, "AP Decay Time: 80 % to 20 %"},
        {93, (lo - hi) / decay, 0.005 * (hi - lo) / decay, "AP Down Slope"},
        {95, halfTime, 0.003 * halfTime, "AP Decay Tau: 80 % to half"},
    };
    for (const auto& row : rows) {
      if (std::isnan(row.expected)) {
        EXPECT_TRUE(std::isnan(R(row.kind))) << row.what << ": " << R(row.kind);
      } else {
        EXPECT_NEAR(R(row.kind), row.expected, row.tolerance) << row.what;
      }
    }
    // The top is the current through the seal and the access resistance at
    // most (over the holding current); the rise is the monitor's, within
    // its first samples.
    EXPECT_LE(y[top], c.Onset() * 1.001);
    EXPECT_GT(R(89), 0);
    EXPECT_LE(R(89), 3 * kDt);
    EXPECT_NEAR(R(90), 0.6 * max / R(89), 1e-6 * std::fabs(R(90)));
  });
}

TEST_F(ProtRunOnlineAnalysisRig, TraceParametersAreTheAmplifiersWhileRecording) {
  // The user sets C-slow and G-series to the cell's Cm and 1 / Rs on the
  // amplifier's panel, an Rs value with its compensation off, and names the
  // solutions in the pipette and the bath. The board's current monitor is
  // the input the cell answers on.
  Q9Types::State.ImonAdc = 0;
  Q9Panel::SetMode(Q9Types::kVoltageClamp);
  Q9Panel::SetCSlowRange(1);
  Q9Panel::SetCSlow(kCm);
  Q9Panel::SetGSeries(1 / kRs);
  Q9Panel::SetRsValue(5e6);  // with Rs compensation off
  Play();
  Setup::Settings.ShowSol = 2;
  Setup::Settings.IntSols[0] = 3;
  Setup::Settings.ExtSols[0] = 7;
  // The solution base in use holds both, each with its value (free Ca);
  // the recording copies them into the experiment, where the solution
  // values are looked up.
  const bool baseWasOn = Setup::Settings.SolBaseOn;
  Setup::Settings.SolBaseOn = true;
  ASSERT_TRUE(SolFile::DefineSolBaseTree());
  SolutionDialog::SolBaseRoot = Tree::Create(SolutionDialog::SolBaseTree, nullptr);
  for (const auto& [index, value] : {std::pair{7, 2e-3}, std::pair{3, 1e-7}}) {
    auto* sol = static_cast<::Solution::SolutionRecord*>(
        Tree::Create(SolutionDialog::SolBaseTree, SolutionDialog::SolBaseRoot));
    sol->Index = index;
    sol->NumericValue = value;
  }
  struct BaseGone {
    bool wasOn;
    ~BaseGone() {
      SolutionDialog::ShutdownSolBase();
      Setup::Settings.SolBaseOn = wasOn;
    }
  } baseGone{baseWasOn};
  Add(10, kStepAt + 0.01, kRampAt);   // 1 the steady current
  Add(11, kStepAt, kRampAt);          // 2 the step's integral
  Strings::Assign(Add(27)->ParseText, "f[2] - f[1] * 0.02");  // 3 the charge
  for (int32_t kind : {17, 18, 57, 62, 63, 83, 71, 72}) Add(kind);  // 4..11

  const auto R = [](int32_t n) { return OnlineRun::GetLastResult(n); };
  Record([&](int32_t sweep, const std::vector<double>&) {
    const Circuit c(sweep);
    const struct {
      int32_t function;
      double expected, tolerance;
      const char* what;
    } rows[] = {
        {1, c.vs * c.gIn, 0.005 * std::fabs(c.vs * c.gIn), "Mean: the steady current as without C-slow"},
        {4, kCm, 1e-15, "C-slow"},
        {5, kRs, 1e-3 * kRs, "R-series: 1 / G-series"},
        {6, 0, 0, "Rs-value: none while the compensation is off"},
        {7, 3, 0, "Int. Solution"},
        {8, 7, 0, "Ext. Solution"},
        {9, 1, 0, "Trace Count"},
        {10, 1e-7, 0, "Int. Sol. Value"},
        {11, 2e-3, 0, "Ext. Sol. Value"},
    };
    for (const auto& row : rows) EXPECT_NEAR(R(row.function), row.expected, row.tolerance) << row.what;
    // C-slow injects Cm dV of its own into the pipette: the monitor sees
    // the membrane's charge less that.
    const double injected = kCm * (c.vs - kHolding);
    EXPECT_NEAR(R(3), c.Charge() - injected, 0.02 * c.Charge()) << "the step's charge beyond C-slow's";
  });
}

// The abscissae of time and of the stimulus, and the values stored with
// the trace and the sweep, as the recording took them: the parameters the
// user entered (seal resistance, cell potential, the ten sweep parameters
// with their units, pipette pressure), the leak compensation and membrane
// conductance as the amplifier's state holds them, the interface's digital
// input, the timer started 100 s before the run; the ramp's rate, duration
// and start from the stimulus (the X segment moved from the step to the
// ramp).
TEST_F(ProtRunOnlineAnalysisRig, TimesStimulusAndRecordedParametersAreThoseOfTheRecording) {
  namespace L = Lookups;
  Setup::EnterValue(L::Named(L::kSealResistance), 2.5e9);
  Setup::EnterValue(L::Named(L::kCellPotential), -0.065);
  auto& s = Setup::Settings;
  for (int32_t i = 0; i < 10; ++i) {
    Setup::ParamDescriptor& p = i < 9 ? s.UserParam[i] : s.UserParam10;
    Setup::EnterValue(p, 1.5 * (i + 1));
    Strings::AssignStd(p.Unit, "u" + std::to_string(i + 1));
  }
  Setup::EnterValue(s.PipettePressure, 12.5);
  const double timerStart = RealTime::GetTime() - 100;
  StimBase::State.TimerStart = timerStart;
  const int32_t kinds[] = {0,  52, 1,  2,   24,  6,   5,   54,  56,  55,  58,  59, 80, 81,
                           82, 106, 20, 108, 109, 110, 111, 112, 113, 114, 115, 61, 64};
  for (int32_t kind : kinds) Add(kind)->XOffs = kind == 5 || kind == 6 || kind == 54 ? 1 : 0;
  const auto R = [](int32_t n) { return OnlineRun::GetLastResult(n); };
  const auto F = [](int32_t n) {
    OnlineFunctionRecord* f = nullptr;
    EXPECT_TRUE(OnlineCalls::GetFunction(n, f));
    return f;
  };
  SeriesRecord* series = nullptr;
  Record([&](int32_t sweep, const std::vector<double>&) {
    if (series == nullptr) series = static_cast<SeriesRecord*>(StimBase::State.RecordingSeries);
    ASSERT_NE(series, nullptr);
    const auto* first = static_cast<const SweepRecord*>(Tree::Get(series, 1));
    const auto* w = static_cast<const SweepRecord*>(Tree::Get(series, sweep));
    const auto* t = static_cast<const TraceRecord*>(Tree::Get(w, 1));
    const Circuit c(sweep);
    const struct {
      double expected, tolerance;
      const char* what;
    } rows[] = {
        {static_cast<double>(sweep), 0, "Sweep Count"},
        {static_cast<double>(sweep), 0, "Analysis Index"},
        {w->Time - first->Time, 1e-9, "Time: since the series' first sweep"},
        {w->Time - timerStart, 1e-9, "Timer Time: since the timer's reset"},
        {w->Time - series->Time, 1e-9, "Series Time"},
        {c.rate, 1e-9, "ScanRate: the ramp's rise over its duration"},
        {kRampEnd - kRampAt, 1e-12, "Duration of the ramp"},
        {kRampAt, 1e-9, "SegTime.Rel: the ramp's start"},
        {2.5e9, 0, "Seal Resistance"},
        {-0.065, 0, "Cell Potential"},
        {Q9Types::State.GLeak, 0, "Leak Comp.: the amplifier's"},
        {Q9Types::State.GMembrane, 0, "M-conductance: the amplifier's"},
        {t->XPosition, 0, "X-position"},
        {t->YPosition, 0, "Y-position"},
        {t->ZPosition, 0, "Z-position"},
        {t->ZeroOffset, 0, "Zero Offset"},
        {3.0, 0, "Param2"},
        {4.5, 0, "Param3"},
        {6.0, 0, "Param4"},
        {7.5, 0, "Param5"},
        {9.0, 0, "Param6"},
        {10.5, 0, "Param7"},
        {12.0, 0, "Param8"},
        {13.5, 0, "Param9"},
        {15.0, 0, "Param10"},
        {12.5, 0, "Pip.Pressure"},
        {static_cast<double>(w->DigitalIn), 0, "Digital-in: the word the interface read"},
    };
    ASSERT_EQ(std::size(rows), std::size(kinds));
    for (size_t n = 0; n < std::size(rows); ++n) {
      EXPECT_NEAR(R(static_cast<int32_t>(n + 1)), rows[n].expected, rows[n].tolerance) << rows[n].what;
    }
    // The sweep parameters carry the units configured for them.
    for (int32_t p = 2; p <= 10; ++p) {
      EXPECT_STREQ(F(15 + p)->ResultUnit, ("u" + std::to_string(p)).c_str()) << "Param" << p;
    }
  });
}

// A series of long sweeps is read chunk by chunk, and the trace graph is
// redrawn with each chunk. The redraws restart nothing: the analysis index
// and the time since the series' first sweep go on from sweep to sweep,
// and the graph of the index over the sweep count keeps the points of the
// sweeps before (neither graph overlays series).
TEST_F(ProtRunOnlineAnalysisRig, ChunkRedrawsOfALongSweepKeepTheIndexTimeAndPoints) {
  constexpr int32_t kLong = 3;
  StimBase::State.MaxSamplePoints = 40000;
  StimBase::State.MaxStimPoints = 40000;
  step->NumberSweeps = kLong;
  step->SampleInterval = 1e-4;
  static_cast<StimSegmentRecord*>(Tree::Get(Tree::Get(step, 1), 4))->Duration = 1.2;  // a long sweep
  for (int32_t kind : {0, 52, 1, 47, 39}) Add(kind);  // 1 count, 2 index, 3 time, 4 and 5 the trace
  const struct {
    int16_t x, y;
  } graphs[] = {{1, 2}, {4, 5}};
  for (int32_t g = 0; g < 2; ++g) PointGraph(g, graphs[g].x, graphs[g].y);
  OnlineGraphRecord& points = analysis.method->Graph[0];
  points.XScaling.ScaleMode = points.YScaling.ScaleMode = 0;
  points.XScaling.Min = points.YScaling.Min = 0;
  points.XScaling.Max = points.YScaling.Max = 4;
  OnlineGraphs::ModuleInit();
  OnlineGraphs::InitModule();
  ASSERT_TRUE(OnlineGraphs::Initialize());
  GraphWindows windows;
  const auto drawn = &RedMarkerInGraph0;

  StartWholeProtocol();
  ASSERT_TRUE(StimBase::State.ProtocolRunning) << Lines();
  const auto R = [](int32_t n) { return OnlineRun::GetLastResult(n); };
  SeriesRecord* series = nullptr;
  int32_t analysed = 0, redraws = 0;
  PassUntilDone(RigClock() + 60.0, [&] {
    if (StimBase::State.RecordingSeries != nullptr) series = static_cast<SeriesRecord*>(StimBase::State.RecordingSeries);
    redraws = std::max(redraws, Continuous::Context().PlotCount);
    // A plot-only redraw evaluates nothing: a new sweep count is a sweep analysed.
    if (series == nullptr || !(R(1) > analysed)) return;
    analysed = static_cast<int32_t>(R(1));
    SCOPED_TRACE("sweep " + std::to_string(analysed));
    const auto* first = static_cast<const SweepRecord*>(Tree::Get(series, 1));
    const auto* sweep = static_cast<const SweepRecord*>(Tree::Get(series, analysed));
    ASSERT_NE(sweep, nullptr);
    EXPECT_TRUE(Continuous::Context().LongSweepMode);
    EXPECT_EQ(R(2), analysed) << "Analysis Index";
    EXPECT_NEAR(R(3), sweep->Time - first->Time, 1e-9) << "Time since the series' first sweep";
    for (int32_t k = 1; k <= analysed; ++k) EXPECT_TRUE(drawn(k, k)) << "the point of sweep " << k;
  });
  EXPECT_EQ(analysed, kLong) << Lines();
  EXPECT_GT(redraws, 1) << "the trace graph was redrawn chunk by chunk";
}

// Break in the Control window ends a series before its last sweep: a graph
// scaled automatically after each series, which draws when its series ends,
// shows the points of the sweeps recorded before the Break (here the sweep
// count over the analysis index).
TEST_F(ProtRunOnlineAnalysisRig, AfterBreakAGraphScaledAfterTheSeriesShowsTheSweepsRecorded) {
  constexpr int32_t kMany = 6, kBreakAfter = 3;
  step->NumberSweeps = kMany;
  for (int32_t kind : {0, 52}) Add(kind);  // 1 count, 2 index
  OnlineGraphRecord& r = PointGraph(0, 1, 2);
  r.XScaling.ScaleMode = r.YScaling.ScaleMode = 1;  // "Auto after Series"
  OnlineGraphs::ModuleInit();
  OnlineGraphs::InitModule();
  ASSERT_TRUE(OnlineGraphs::Initialize());
  GraphWindows windows;

  StartWholeProtocol();
  ASSERT_TRUE(StimBase::State.ProtocolRunning) << Lines();
  SeriesRecord* series = nullptr;
  PassUntilDone(RigClock() + 30.0, [&] {
    if (StimBase::State.RecordingSeries != nullptr) series = static_cast<SeriesRecord*>(StimBase::State.RecordingSeries);
    if (OnlineRun::SweepNumber == kBreakAfter && StimBase::State.ProgramStatus != StimBase::StatusBreak) {
      ControlDialog::SetBreak();
    }
  });
  ASSERT_NE(series, nullptr) << Lines();
  const int32_t recorded = Tree::Entries(series);
  ASSERT_GE(recorded, kBreakAfter) << Lines();
  ASSERT_LT(recorded, kMany) << "the series ended at the Break";
  ASSERT_EQ(OnlineRun::SweepNumber, recorded) << "every sweep recorded was measured";
  for (int32_t k = 1; k <= recorded; ++k) EXPECT_TRUE(RedMarkerInGraph0(k, k)) << "the point of sweep " << k;
}

// The lock-in functions: the sequence "LockIn" (ProtRunRigFixture.h) plays
// a 1 kHz sine of 20 mV around -60 mV onto the fixture's first cell (seal
// 10 GOhm, Rs 5 MOhm, Cm 20 pF, Rm 500 MOhm), with the lock-in in "Sine +
// DC" mode after a measured calibration on a 10 MOhm resistor. The lock-in
// runs in a process of its own (its module state outlives a test).
class ProtRunOnlineLockInRig : public ProtRunOnlineAnalysisRig {
 protected:
  void SetUp() override {
    ProtRunOnlineAnalysisRig::SetUp();
    if (HasFatalFailure()) return;
    LockInOnTheCell(LockInCalc::CalMeasured);
    seq = AddLockInSineSequence(stimTree, step);
    for (int16_t kind : {LockIn::KindCM, LockIn::KindGM, LockIn::KindGS})
      AddLockInEntry(stimTree, seq, kind);
    ClearProtocol();
    Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "LockIn");
  }
  void TearDown() override {
    LockInCalc::CalibrationFlag = false;
    LockInCalc::ExecutionMode = 0;
    LockIn::InitModules();
    ProtRunOnlineAnalysisRig::TearDown();
  }
  StimulationRecord* seq = nullptr;
};

TEST_F(ProtRunOnlineLockInRig, MeansPerSweepAreTheCellsCapacitanceAndConductances) {
  // The calibration run on the resistor, as the lock-in window starts it.
  AmplCell::Params cell = AmplCell::Settings();
  AmplCell::Params resistor = cell;
  resistor.calibrationResistor = 10e6;
  AmplCell::Reset(resistor);
  ArmLockInCalibration(seq);
  ASSERT_TRUE(RunProtocol(30.0)) << Lines();
  ASSERT_TRUE(LockInCalc::CriticalParams.MeasuredValid) << Lines();

  // The cell, its sweep analysed by the lock-in functions.
  const double cm = 20e-12, rs = 5e6, gm = 1 / 500e6 + 1 / 10e9;
  Cell(10e9, rs, cm, 500e6, 0, 0, 0);
  for (int32_t kind : {21, 22, 23, 107, 68, 67}) Add(kind)->YTrace = 1;
  // The phase of the cell's admittance at the sine's 1 kHz: the seal beside
  // Rs in series with Rm || Cm.
  const double w = 2 * M_PI * 1000;
  const std::complex<double> zm = 500e6 / std::complex<double>(1, w * 500e6 * cm);
  const std::complex<double> y = 1.0 / (rs + zm) + 1 / 10e9;
  const double phase = std::atan2(y.imag(), y.real()) * 180 / M_PI;
  const auto R = [](int32_t n) { return OnlineRun::GetLastResult(n); };
  Record(
      [&](int32_t, const std::vector<double>&) {
        const struct {
          int32_t function;
          double expected, tolerance;
          const char* what;
        } rows[] = {
            {1, cm, 0.005 * cm, "LockIn_CM: Cm"},
            {2, gm, 0.02 * gm, "LockIn_GM: 1 / Rm + 1 / Rseal"},
            {3, 1 / rs, 0.02 / rs, "LockIn_GS: 1 / Rs"},
            {4, 0.02, 1e-12, "LockIn_Ampl: the sine's amplitude"},
            {5, 1000, 1e-9, "LockIn_Freq: the sine's frequency"},
            {6, phase, 0.5, "LockIn_Phase: the admittance's phase in degrees"},
        };
        for (const auto& row : rows) EXPECT_NEAR(R(row.function), row.expected, row.tolerance) << row.what;
      },
      1);
}

// "LockIn_Freq" is the frequency the sine plays: a whole number of samples
// a cycle, the nearest to the stored cycle. A typed 4900 Hz at 10 us
// (20.4 samples) plays 20, 5000 Hz; 206 us (20.6) plays 21, 4761.9 Hz; a
// cycle of whole samples (200 us) is its own.
TEST_F(ProtRunOnlineLockInRig, TheFrequencyFunctionIsTheFrequencyPlayed) {
  LockInCalc::LockInPtr->Calibration = LockInCalc::CalManual;
  Add(68)->YTrace = 1;
  auto* ch = static_cast<ChannelRecord*>(Tree::Get(seq, 1));
  const struct {
    double cycle, hz;
  } rows[] = {{2e-4, 5000}, {1.0 / 4900, 5000}, {2.06e-4, 1 / 2.1e-4}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.cycle);
    ch->SineCycle = row.cycle;
    Record([&](int32_t, const std::vector<double>&) { EXPECT_NEAR(OnlineRun::GetLastResult(1), row.hz, 1e-6); }, 1);
  }
  ch->SineCycle = 1e-3;
}
}  // namespace onlineanalysis
