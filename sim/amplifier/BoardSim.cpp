// BoardSim: see BoardSim.h.
#include "sim/amplifier/BoardSim.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <iterator>
#include <vector>

#include "sim/amplifier/AmplSim.h"
#include "sim/amplifier/BoardTruth.h"

namespace BoardSim {

namespace {

struct Model {
  Wiring wiring;
  Board boards[kRacks][kBoards];
  Board scratch;
  double outputs[8] = {};  // volts of the analog outputs
  uint64_t random = 0x9E3779B97F4A7C15ull;
  // time-constant states of the latched board's paths
  double lastTime = -1;
  double stimY = 0, stimV = 0;  // stimulus filter output and its rate
  double rsY = 0;               // Rs-compensation low-pass output
  // the sample-and-hold of the test DAC's front-panel output (first rack)
  bool shTracking = false;
  double shHeld = 0, shTime = 0;
  // The interface's timing (Wiring::timed): each output's recent steps, the
  // outputs as the board sees them during an evaluation (viewing), the time
  // the board was evaluated at last, and each input's sample interval.
  struct Edge {
    double time, step;
  };
  std::deque<Edge> edges[8];
  bool viewing = false;
  double seen[8] = {};
  // A tracked evaluation (Timed, kTracked): the current path takes the
  // outputs' filtered means over each of its own substeps (window), the
  // other paths their means over the whole evaluation (seen).
  bool tracking = false, windowed = false;
  double window0 = 0, window1 = 0;
  // the window's means worked out ahead (windowMeans: valid per output)
  bool windowMeans = false;
  bool meanValid[8] = {};
  double mean[8] = {};
  double boardTime = -1, lag = 0;
  struct InputClock {
    double last = -1, interval = 0;
  };
  InputClock clocks[32];
};
Model gModel;

// A reproducible standard normal deviate (Box-Muller on a 64-bit LCG).
double Uniform(uint64_t& state) {
  state = state * 6364136223846793005ull + 1442695040888963407ull;
  return (static_cast<double>(state >> 11) + 0.5) / 9007199254740992.0;
}
double Gauss(uint64_t& state) {
  double u1 = Uniform(state), u2 = Uniform(state);
  return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
}

double FilteredOutput(int32_t channel, double x0, double x1);

double Output(int32_t channel) {
  if (channel < 0 || channel >= 8) return 0.0;
  if (gModel.windowed) {
    if (gModel.windowMeans && gModel.meanValid[channel]) return gModel.mean[channel];
    return FilteredOutput(channel, gModel.window0, gModel.window1);
  }
  return gModel.viewing ? gModel.seen[channel] : gModel.outputs[channel];
}

// ---- The interface's timing (Wiring::timed).

// The step response of the two converter filters in cascade (first-order
// lags a and b, either 0 for none) at t after the step, and its integral
// from the step to t.
double FilteredStep(double t, double a, double b) {
  if (t <= 0) return 0.0;
  if (a <= 0 || b <= 0) {
    const double c = std::max(a, b);
    return c > 0 ? 1.0 - std::exp(-t / c) : 1.0;
  }
  if (std::fabs(a - b) < 1e-9 * a) return 1.0 - (1.0 + t / a) * std::exp(-t / a);
  return 1.0 - (a * std::exp(-t / a) - b * std::exp(-t / b)) / (a - b);
}
double FilteredStepIntegral(double t, double a, double b) {
  if (t <= 0) return 0.0;
  if (a <= 0 || b <= 0) {
    const double c = std::max(a, b);
    return c > 0 ? t - c * (1.0 - std::exp(-t / c)) : t;
  }
  if (std::fabs(a - b) < 1e-9 * a) return t - (2.0 * a * (1.0 - std::exp(-t / a)) - t * std::exp(-t / a));
  return t - (a * a * (1.0 - std::exp(-t / a)) - b * b * (1.0 - std::exp(-t / b))) / (a - b);
}

// How long a step takes to settle through the converter filters.
double SettlingSpan() {
  const PathSim::Timing& t = gModel.wiring.timing;
  return 25.0 * std::max(t.outputTau, t.inputTau);
}

// An output through both converter filters, averaged over (x0, x1] (its
// value at x1 when x1 <= x0): its present value less the steps that had
// not settled by x0, each added back with its filtered part.
double FilteredOutput(int32_t channel, double x0, double x1) {
  const Model& m = gModel;
  const PathSim::Timing& t = m.wiring.timing;
  const double span = SettlingSpan();
  double v = m.outputs[channel];
  const std::deque<Model::Edge>& edges = m.edges[channel];
  for (auto e = edges.rbegin(); e != edges.rend() && e->time > std::min(x0, x1) - span; ++e) {
    v -= e->step;
    if (e->time >= x1) continue;
    const double part = x1 > x0 ? (FilteredStepIntegral(x1 - e->time, t.outputTau, t.inputTau) -
                                   FilteredStepIntegral(x0 - e->time, t.outputTau, t.inputTau)) /
                                      (x1 - x0)
                                : FilteredStep(x1 - e->time, t.outputTau, t.inputTau);
    v += e->step * part;
  }
  return v;
}

// The outputs as the board sees them over (x0, x1].
void View(double x0, double x1) {
  Model& m = gModel;
  for (int32_t c = 0; c < 8; ++c) m.seen[c] = FilteredOutput(c, x0, x1);
  m.viewing = true;
}

// An output through both converter filters followed over consecutive
// windows: the two filters' states carried from one window's end to the
// next (exact over each stretch the output holds), so that a window's mean
// costs a few exponentials whatever the number of recent steps. Usable
// when both filters are there and differ (else FilteredOutput).
struct FilterTrack {
  double x = 0, u = 0, p = 0, q = 0;  // time, held output, after the first filter, after both
  double a = 0, b = 0;
  const std::deque<Model::Edge>* edges = nullptr;
  size_t next = 0;  // the first step after x
  static bool Usable(const PathSim::Timing& t) {
    return t.outputTau > 0 && t.inputTau > 0 && std::fabs(t.outputTau - t.inputTau) > 1e-9 * t.outputTau;
  }
  void Start(int32_t channel, double at) {
    const Model& m = gModel;
    a = m.wiring.timing.outputTau;
    b = m.wiring.timing.inputTau;
    x = at;
    edges = &m.edges[channel];
    u = m.outputs[channel];
    p = u;
    const double span = SettlingSpan();
    size_t i = edges->size();
    while (i > 0 && (*edges)[i - 1].time > at) {
      u -= (*edges)[i - 1].step;
      --i;
    }
    next = i;
    p = u;
    for (size_t k = i; k > 0 && (*edges)[k - 1].time > at - span; --k)
      p -= (*edges)[k - 1].step * std::exp(-(at - (*edges)[k - 1].time) / a);
    q = FilteredOutput(channel, at, at);
  }
  // Advances over (x, x + length] with u held; the integral of q over it.
  double Hold(double length) {
    const double ea = std::exp(-length / a), eb = std::exp(-length / b);
    const double pu = p - u, qu = q - u, c = pu * a / (a - b);
    const double integral = u * length + c * a * (1 - ea) + (qu - c) * b * (1 - eb);
    p = u + pu * ea;
    q = u + c * ea + (qu - c) * eb;
    x += length;
    return integral;
  }
  // The mean over (x, to], the output's steps in it taken where they fall.
  double MeanTo(double to) {
    const double from = x;
    double integral = 0;
    while (next < edges->size() && (*edges)[next].time <= to) {
      integral += Hold((*edges)[next].time - x);
      u += (*edges)[next].step;
      ++next;
    }
    integral += Hold(to - x);
    return to > from ? integral / (to - from) : q;
  }
};

// The substeps after an output step, in units of the converter filters'
// longer time constant: short while the filtered step moves fast, longer as
// it settles (beyond the last the outputs are as good as settled).
constexpr double kTimingSubsteps[] = {0.25, 0.5, 0.75, 1.0, 1.4, 1.9, 2.6, 3.5, 4.8, 6.5, 8.0};

// Whether any output stepped within `span` before `x` (its filtered
// staircase may still move at x).
bool Unsettled(double x, double span) {
  for (const std::deque<Model::Edge>& edges : gModel.edges)
    if (!edges.empty() && edges.back().time > x - span) return true;
  return false;
}

// How a board path follows the outputs: at once (kStatic: one evaluation,
// exact), through the current path, whose substeps take the filtered
// outputs' means over each of them (kTracked: one evaluation), or through
// paths that need the evaluation in substeps (kStepped).
enum class Follows { kStatic, kTracked, kStepped };

// The board's answer on `input` at the sample time `time` through the
// interface's timing: the board evaluated one sample interval (of that
// input) and the DA-to-AD delay earlier, the outputs through the
// converter filters. Between the last evaluation and that time a kStepped
// path steps through the outputs' steps and their settling in substeps
// (each with the filtered outputs' mean over it, the probe's noise held),
// so that it sees the filtered staircase; a kTracked evaluation gives the
// other paths the mean over the whole interval and the current path its
// substeps' own; a kStatic path, or any once the outputs have settled,
// takes the filtered outputs' value at that time (exact). `at` evaluates
// the board at a time and says whether it answers. Untimed: `at` at the
// sample's time.
template <typename At>
bool Timed(int32_t input, double time, Follows follows, At&& at, double& value) {
  const bool dynamic = follows == Follows::kStepped;
  Model& m = gModel;
  if (!m.wiring.timed) return at(time, value);
  Model::InputClock& clock = m.clocks[input & 31];
  const double gap = clock.last >= 0 ? time - clock.last : -1;
  if (gap > 0 && gap <= 0.02) clock.interval = gap;
  if (gap != 0) clock.last = time;
  m.lag = clock.interval + m.wiring.timing.delay;
  const double target = std::max(time - m.lag, m.boardTime);
  const double from = m.boardTime;
  const double tau = std::max(m.wiring.timing.outputTau, m.wiring.timing.inputTau);
  const double settle = kTimingSubsteps[std::size(kTimingSubsteps) - 1] * tau;
  static std::vector<double> points;
  points.clear();
  if (dynamic && from >= 0 && target - from <= 0.01 && Unsettled(target, settle + (target - from))) {
    for (const std::deque<Model::Edge>& edges : m.edges) {
      for (auto e = edges.rbegin(); e != edges.rend() && e->time > from - settle; ++e) {
        if (e->time >= target) continue;
        if (e->time > from) points.push_back(e->time);
        for (double k : kTimingSubsteps) {
          const double x = e->time + k * tau;
          if (x >= target) break;
          if (x > from) points.push_back(x);
        }
      }
    }
    // the last substep short: a path that follows the outputs at once
    // answers their value at the sample's time, not a mean
    if (target - 1e-9 > from && Unsettled(target, settle)) points.push_back(target - 1e-9);
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end(), [](double a, double b) { return b - a < 1e-10; }),
                 points.end());
  }
  double last = from;
  double scratch = 0;
  if (!points.empty()) {
    ProbeSim::HoldNoise(true);
    for (double x : points) {
      if (x >= target - 1e-10) break;
      View(last, x);
      (void)at(x, scratch);  // a substep only moves the board along: neither the value nor the answer is used
      last = x;
    }
    ProbeSim::HoldNoise(false);
  }
  const bool tracked = follows == Follows::kTracked && from >= 0 && target - from <= 0.01 &&
                       Unsettled(target, settle + (target - from));
  View(tracked || (dynamic && last >= 0 && target - last <= 0.01) ? last : target, target);
  m.tracking = tracked;
  const bool answers = at(target, value);
  m.tracking = false;
  m.viewing = false;
  m.boardTime = target;
  return answers;
}

// Advances the two-pole stimulus filter (corner fo, quality q) and the
// one-pole Rs low-pass (tau) from the last sample to `time`, their inputs
// held over the step; a long pause leaves them settled.
void Advance(double time, double stimIn, double fo, double q, double rsIn, double tau) {
  Model& m = gModel;
  double dt = m.lastTime < 0 ? 1.0 : time - m.lastTime;
  m.lastTime = time;
  if (dt <= 0) return;
  if (dt > 0.01) {
    m.stimY = stimIn;
    m.stimV = 0;
    m.rsY = rsIn;
    return;
  }
  double w = 6.283185307179586 * fo;
  int32_t steps = static_cast<int32_t>(std::ceil(dt * w / 0.02)) + 1;
  double h = dt / steps;
  const double w2 = w * w, wq = w / q;
  double y = m.stimY, v = m.stimV;
  for (int32_t i = 0; i < steps; ++i) {
    // semi-implicit Euler of y'' = w^2 (u - y) - (w / q) y'
    const double nextV = v + h * (w2 * (stimIn - y) - wq * v);
    const double nextY = y + h * nextV;
    // a step that leaves the state as it was (the filter settled on its
    // held input, to the bit) leaves it so at every step after it
    const bool settled = nextY == y && nextV == v && std::signbit(nextV) == std::signbit(v);
    v = nextV;
    y = nextY;
    if (settled) break;
  }
  m.stimY = y;
  m.stimV = v;
  m.rsY = rsIn + (m.rsY - rsIn) * std::exp(-dt / tau);
}

// ---- The current path: probe input, filter 1, time-constant network,
// output amplifier, filter 2, current monitor, HF compensation, test
// integrator (see BoardSim.h).

constexpr double kTwoPi = 6.283185307179586;
// The shortest the Rs fraction makes the C-slow time constant, as a part of it.
constexpr double kRsFractionFloor = 0.02;
// The step at which the current path reads the probe's noise and, with the
// test input held, the test capacitors' current through the HF stage (s).
// The noise is read as its mean over the step, held: that folds the noise
// around multiples of 1 / step into the band, for the input stage's rising
// noise (C dv/dt, rising up to its poles at 250 and 500 kHz) a part 2 / B
// of it, B = (1 + x^2)(1 + x^2 / 4), x = 1 / (step x 250 kHz): 22 % at 2 us,
// 2.4 % at 1 us.
constexpr double kProbeReadStep = 1e-6;

// A two-pole low-pass (corner fo, quality q) as y and its rate.
struct TwoPole {
  double y = 0, v = 0;
  void Settle(double u) {
    y = u;
    v = 0;
  }
  // The constants of a step of length h at a corner and quality: the same
  // for every substep of an interval, worked out once for all of them.
  struct Rk4 {
    double a = 0, b = 0;             // w / q and w^2
    double h = 0, half = 0, sixth = 0;  // h, 0.5 h, h / 6
  };
  static Rk4 Constants(double fo, double q, double h) {
    const double w = kTwoPi * fo;
    return {w / q, w * w, h, 0.5 * h, h / 6};
  }
  // One RK4 step of y'' = w^2 (u - y) - (w / q) y' with u held.
  void Step(double u, const Rk4& k) {
    const double a = k.a, b = k.b, half = k.half;
    const double y0 = y, v0 = v;
    const double k1y = v0, k1v = b * (u - y0) - a * v0;
    const double y1 = y0 + half * k1y, v1 = v0 + half * k1v;
    const double k2y = v1, k2v = b * (u - y1) - a * v1;
    const double y2 = y0 + half * k2y, v2 = v0 + half * k2v;
    const double k3y = v2, k3v = b * (u - y2) - a * v2;
    const double y3 = y0 + k.h * k3y, v3 = v0 + k.h * k3v;
    const double k4y = v3, k4v = b * (u - y3) - a * v3;
    y = y0 + k.sixth * (k1y + 2 * k2y + 2 * k3y + k4y);
    v = v0 + k.sixth * (k1v + 2 * k2v + 2 * k3v + k4v);
  }
  // The same step as a matrix: with the input held, the equation and each
  // of RK4's stages depend on y only through y - u, so that a step takes
  // (y - u, v) to M (y - u, v), M being the step's own polynomial in the
  // system matrix. Its columns are the steps of the two unit states; a
  // substep then costs four products instead of the four stages' sixteen
  // (the same numbers to the rounding of the sums).
  struct Map {
    double yy = 1, yv = 0, vy = 0, vv = 1;
  };
  static Map MapOf(const Rk4& k) {
    TwoPole fromY{1, 0}, fromV{0, 1};
    fromY.Step(0, k);
    fromV.Step(0, k);
    return {fromY.y, fromV.y, fromY.v, fromV.v};
  }
  // A step of a section whose state the caller keeps in its own locals.
  [[gnu::always_inline]] static inline void Advance(double& y, double& v, double u, const Map& k) {
    const double e = y - u, v0 = v;
    y = u + (k.yy * e + k.yv * v0);
    v = k.vy * e + k.vv * v0;
  }
};

// The current monitor as mux 15 shows it before its pole: the test input
// through the HF-compensation switch setting's gain and the gain-trim DAC.
double CurrentMonitor(const Board& b, const uint16_t* r, double test) {
  int32_t hfSwitch = std::min(2, static_cast<int32_t>(r[27] & 3));
  return test * b.hfGain[hfSwitch] * r[19] / 1024.0;
}

struct CurrentState {
  double lastTime = -1;
  TwoPole probe, f1, f2a, f2b;
  double qFast = 0, qSlow = 0, out = 0, hf = 0;  // the network's correction components
  double intY = 0, intW = 0;  // test integrator and its auto-zero state
};
CurrentState gCurrent;

// What the current path shows at one time.
struct CurrentOut {
  double mux7 = 0, mux8 = 0, mux14 = 0, mux15 = 0, integrator = 0, imon = 0, outAmp = 0;
  double probeOffsetCodes = 0;  // the probe-offset DAC's distance from its zero
};

double TestInput(const Board& b, const uint16_t* r) {
  if ((r[45] & 1) != 0) {
    int32_t loop = gModel.wiring.testInputLoop;
    return (loop >= 0 ? Output(loop) : 0.0) * b.testInputGain + Output(gModel.wiring.testDac) * b.shLeak;
  }
  return b.testDacOpen ? 0.0 : Output(gModel.wiring.testDac) * b.testInputGain;
}

double LoopOutput(int32_t dac) { return dac >= 0 ? Output(dac) : 0.0; }

// The test input as the filtered outputs stand at `time` (a tracked
// evaluation's other paths take their means over the interval): the test
// capacitors' current into the probe holds it over the current path's
// evaluation, as the untimed board holds the outputs' staircase.
double TestInputAt(const Board& b, const uint16_t* r, double time) {
  Model& m = gModel;
  m.window0 = m.window1 = time;
  m.windowed = true;
  const double test = TestInput(b, r);
  m.windowed = false;
  return test;
}

// The drive of the injection capacitors: in the extended stimulus range
// (register 29 bit 3) their driver follows the command, which is vrefX2
// larger per stimulus-DAC volt, so that the C-slow compensation and the
// test ramp through the capacitors inject vrefX2 as much for the same stage
// output (the monitors of the stages, mux 3 and the test DAC, read as in the
// normal range).
double CapDrive(const Board& b, const uint16_t* r) { return (r[29] & 8) != 0 ? b.vrefX2 : 1.0; }

// The test capacitors' current into the probe's input: the test ramp
// through the capacitors the test range selects (see CapPath).
double TestCapCurrent(const Board& b, const uint16_t* r, double test) {
  return CapDrive(b, r) *
         ProbeSim::TestCapacitorCurrent(b.probe, r, test, b.cap.testRamp, b.cap.cInj1pF, b.cap.cInj10pF);
}

// The current into the probe's input at a time (ProbeSim), with the
// pipette at the stimulus and the Vp-offset DAC after their zeros (volts,
// code), and the test capacitors' current.
// The command potential per stimulus-DAC volt: the reference's gain, in the
// extended stimulus range times its factor.
double CommandPerVolt(const Board& b, const uint16_t* r) { return b.vrefGain * ((r[29] & 8) != 0 ? b.vrefX2 : 1.0); }

// The pipette follows the command: the stimulus DAC (after its zero)
// through the reference's gain, and the Vp-offset DAC.
double ProbeCurrent(const Board& b, const uint16_t* r, double testCurrent, double time, double stimZero = 0,
                    double vpZero = 2048) {
  const double command = (Output(gModel.wiring.stimulusDac) - stimZero) * CommandPerVolt(b, r);
  const double vp = ProbeSim::PipettePotential(b.probe, r, command, vpZero, b.vpOffsetSpan);
  return ProbeSim::InputCurrent(b.probe, r, vp, testCurrent, time);
}
// The current path's probe input: every current into the probe, the test
// capacitors' included (on a board with installed truth they follow at the
// steps of the path's filters: TestCapsThroughHf). On such a board
// (capsThroughHf) the currents pass the probe's HF response and the HF
// compensation's direct and main paths (HfSim::Compensated, the gain
// following the HF and gain-trim DACs), inverted as the probe's stage
// inverts; the network's correction components follow filter 1. Elsewhere
// they take the trim stage alone (ProbeSim::CurrentSignal). Either way the
// test capacitors' current and the probe's own currents and noise pass the
// same filters to the monitors.
double ProbeInput(const Board& b, const uint16_t* r, double test, double time, bool capsThroughHf) {
  const double stimZero = b.pipetteStimZero / gModel.wiring.unitsPerVolt;
  if (capsThroughHf) {
    const double u = ProbeSim::RangeGain(b.probe, r) * ProbeCurrent(b, r, 0.0, time, stimZero, b.pipetteVpZero);
    return -HfSim::Compensated(b.hf, r, u, time);
  }
  return ProbeSim::CurrentSignal(
      b.probe, r, ProbeCurrent(b, r, TestCapCurrent(b, r, test), time, stimZero, b.pipetteVpZero));
}

// On a board with installed truth: the test capacitors' current (held over
// the sample interval, as the test DAC's staircase drives it) through the
// feedback resistor and the HF stage, read at a step of the path's filters
// (the stage's response moves within an interval).
double TestCapsThroughHf(const Board& b, const uint16_t* r, const HfSim::Coefficients& hf, double test,
                         double time) {
  const double u = ProbeSim::RangeGain(b.probe, r) * TestCapCurrent(b, r, test);
  return -HfSim::CompensatedTest(hf, u, time);
}

int32_t Filter1Setting(const uint16_t* r) {
  for (int32_t k = 0; k < 4; ++k)
    if ((r[28] & (1u << k)) != 0) return k;
  return -1;
}

int32_t OutputGainIndex(const uint16_t* r) {
  int32_t step = (r[31] & 1) == 0 ? 0 : (r[31] & 2) == 0 ? 1 : 2;
  return (r[30] & 4) != 0 ? step : 3 + step;
}

// The mux signal before the x64 stage, as filter 2's mux source sees it.
double MuxSourceSignal(const Board& b, const uint16_t* r, double test) {
  int32_t channel = r[41] & 0xF;
  double stimulus = Output(gModel.wiring.stimulusDac);
  double signal = channel == 5 ? test : channel == 13 ? (test + stimulus) * b.stimulusGain : 0.0;
  if (channel == b.deadMuxChannel) signal = 0;
  return signal * b.muxGain + b.muxOffset;
}

// capsThroughHf: the probe's currents pass its HF stage (a board with
// installed truth).
CurrentOut CurrentPath(const Board& b, const uint16_t* r, double time, bool capsThroughHf) {
  CurrentState& c = gCurrent;
  const double test = TestInput(b, r);
  const double stimulus = Output(gModel.wiring.stimulusDac);
  // probe input and filter 1: the test DAC on the probe's output, and the
  // current into its input (its fixture and leak; the test capacitors' and
  // the noise are added at each step of the filters, below)
  const double probeOther = ProbeInput(b, r, 0.0, time, capsThroughHf);
  double probe = ((r[26] & 2) != 0 ? -test * b.probeTestGain : 0.0) + probeOther;
  double offsetCode = b.probeOffsetDacStuck >= 0 ? b.probeOffsetDacStuck : r[17];
  double probeOffset = (offsetCode - b.probeOffsetZero) / 2048.0 * b.probeOffsetSpan;
  auto f1Input = [&] { return c.probe.y * b.f1Gain; };
  int32_t f1 = Filter1Setting(r);
  // time-constant network: the HF stage's correction components
  const HfSim::Component fastNet = HfSim::Fast(b.hf, r), slowNet = HfSim::Slow(b.hf, r);
  // output amplifier
  double gain = b.outGain[OutputGainIndex(r)];
  double toOut = (r[27] & 8) != 0 ? test : 0.0;
  double outFc = (r[30] & 1) != 0 ? b.outFilterFc[1] : (r[30] & 2) != 0 ? b.outFilterFc[2] : b.outFilterFc[0];
  // filter 2
  double f2a = b.f2HzPerCode * std::sqrt(std::fmax(1.0, static_cast<double>(r[10]) * r[11]));
  double f2b = b.f2HzPerCode * std::sqrt(std::fmax(1.0, static_cast<double>(r[12]) * r[13])) * b.f2Section2Off;
  double q2 = (r[39] & 1) != 0 ? b.f2QHigh : b.f2Q2;
  double muxSource = (r[31] & 8) != 0 ? MuxSourceSignal(b, r, test) : 0.0;
  double vmonSource = (r[44] & 4) != 0 ? stimulus : 0.0;
  // HF compensation
  double hfIn = CurrentMonitor(b, r, test);
  // test integrator
  double k = ((r[42] & 4) != 0 && !b.test1pFOpen ? b.int1pF : 0.0) + ((r[42] & 8) != 0 ? b.int10pF : 0.0);
  double intIn = (r[39] & 0xC) != 0 ? test : 0.0;
  double wAz = kTwoPi * b.autoZeroFo;

  // the parts' noise of the probe (ProbeSim, physicalNoise), read at each
  // step of the path's filters (the charge it passes over the step: the
  // path's own bandwidth sets what it passes), through the same stage as
  // the probe's other currents
  const bool partsNoise = b.probe.physicalNoise;
  const double feedback = ProbeSim::RangeGain(b.probe, r);
  // (the HF stage's coefficients, the same for every read of the evaluation)
  const HfSim::Coefficients hfStage = capsThroughHf ? HfSim::CompensatedCoefficients(b.hf, r) : HfSim::Coefficients{};
  auto noiseAt = [&](double t) {
    if (!partsNoise) return 0.0;
    const double current = ProbeSim::NoiseCurrent(b.probe, r, t);
    if (capsThroughHf) return -HfSim::CompensatedNoise(hfStage, feedback * current, t);
    return ProbeSim::CurrentSignal(b.probe, r, current);
  };
  // the test capacitors' current: elsewhere than on a board with installed
  // truth it takes the trim stage as the probe's other currents do (linear
  // in the test input); held at the test input as it stands at the time
  // until a tracked evaluation's substeps follow it
  const double capsPerTest =
      capsThroughHf ? 0.0 : ProbeSim::CurrentSignal(b.probe, r, TestCapCurrent(b, r, 1.0));
  double capsTest = gModel.tracking ? TestInputAt(b, r, time) : test;
  auto capsAt = [&](double t) {
    return capsThroughHf ? TestCapsThroughHf(b, r, hfStage, capsTest, t) : capsPerTest * capsTest;
  };
  // the probe's input at a time: its currents, the test capacitors' and the
  // parts' noise
  auto probeAt = [&](double t) { return probe + capsAt(t) + noiseAt(t); };

  auto outputOf = [&](double y7) { return (y7 + toOut) * gain + b.outOffset; };
  auto networkOf = [&](double y1) { return y1 + c.qFast + c.qSlow; };
  auto f2Input = [&](double out) { return ((r[31] & 4) != 0 ? out : 0.0) + muxSource + vmonSource; };

  double dt = c.lastTime < 0 ? 1e9 : time - c.lastTime;
  if (dt > 0) c.lastTime = time;
  if (dt > 0.01) {
    c.probe.Settle(probeAt(time));
    double u1 = f1Input();
    c.f1.Settle(u1);
    c.qFast = fastNet.Settled(u1);
    c.qSlow = slowNet.Settled(u1);
    c.out = std::clamp(outputOf(u1), -12.0, 12.0);
    c.f2a.Settle(f2Input(c.out) * b.f2Section1Gain);
    c.f2b.Settle(c.f2a.y * b.f2Section2Gain);
    c.hf = hfIn;
  }
  if (dt > 0) {
    // the integrator always runs; the fast paths step when not settled, and
    // a section whose transient has died out over the interval is settled
    auto done = [dt](double fo, double q) { return kTwoPi * fo * std::min(q, 0.5 / q) * dt > 25; };
    const double f1Fo = f1 >= 0 ? b.f1Fo[f1] : 0.0;
    // with the parts' noise filter 1 is stepped always: it sets the
    // bandwidth of the noise, which enters at the steps
    const bool probeDone = done(b.probeFo, b.probeQ);
    const bool f1Done = f1 < 0 || (!partsNoise && done(f1Fo, b.f1Q[f1]));
    const bool f2aDone = false, f2bDone = false;  // slow sections: always stepped
    double fast = 0;
    if (dt <= 0.01) {
      if (!probeDone) fast = std::max(fast, b.probeFo);
      if (!f1Done) fast = std::max(fast, f1Fo);
      if (!f2aDone) fast = std::max(fast, f2a);
      if (!f2bDone) fast = std::max(fast, f2b);
      fast *= kTwoPi;
    }
    double slow = std::max(wAz, 1e-3);
    double span = std::min(dt, 600.0);
    int32_t steps = static_cast<int32_t>(std::ceil(span * std::max(fast, slow) / 0.3)) + 1;
    steps = std::min(steps, 200000);
    double h = span / steps;
    // The substeps are all of one length: their constants (the sections'
    // coefficients, the one-pole decays) are worked out once, and the
    // path's state is carried in locals over the loop.
    const double f1Gain = b.f1Gain, outOffset = b.outOffset;
    const double f2Section1Gain = b.f2Section1Gain, f2Section2Gain = b.f2Section2Gain;
    const bool f2FromOut = (r[31] & 4) != 0;
    double kIn = k * intIn;
    const double wAzQ = wAz / b.autoZeroQ, intGain = h * wAz * wAz, halfH = 0.5 * h;
    // a tracked evaluation (the interface's timing): the inputs that follow
    // the test and stimulus outputs take their filtered means over each
    // substep (after a pause of the path the held means do)
    Model& m = gModel;
    const bool track = m.tracking && span <= 1e-3;
    // the outputs the inputs read, followed window by window
    const int32_t followed[3] = {gModel.wiring.testDac, gModel.wiring.stimulusDac,
                                 (r[45] & 1) != 0 ? gModel.wiring.testInputLoop : -1};
    FilterTrack tracks[3];
    const bool tracked = track && FilterTrack::Usable(m.wiring.timing);
    if (tracked)
      for (int32_t j = 0; j < 3; ++j)
        if (followed[j] >= 0 && followed[j] < 8) tracks[j].Start(followed[j], time - span);
    auto follow = [&](int32_t i) {
      m.window0 = time - span + i * h;
      m.window1 = m.window0 + h;
      m.windowed = true;
      if (tracked) {
        m.windowMeans = true;
        for (int32_t j = 0; j < 3; ++j)
          if (followed[j] >= 0 && followed[j] < 8 && !m.meanValid[followed[j]]) {
            m.mean[followed[j]] = tracks[j].MeanTo(i + 1 == steps ? time : m.window1);
            m.meanValid[followed[j]] = true;
          }
      }
      const double testNow = TestInput(b, r);
      capsTest = testNow;
      probe = ((r[26] & 2) != 0 ? -testNow * b.probeTestGain : 0.0) + probeOther;
      toOut = (r[27] & 8) != 0 ? testNow : 0.0;
      muxSource = (r[31] & 8) != 0 ? MuxSourceSignal(b, r, testNow) : 0.0;
      vmonSource = (r[44] & 4) != 0 ? Output(gModel.wiring.stimulusDac) : 0.0;
      hfIn = CurrentMonitor(b, r, testNow);
      kIn = k * ((r[39] & 0xC) != 0 ? testNow : 0.0);
      m.windowed = false;
      m.windowMeans = false;
      for (bool& v : m.meanValid) v = false;
    };
    double intY = c.intY, intW = c.intW;
    if (dt <= 0.01) {
      const TwoPole::Map probeK =
          probeDone ? TwoPole::Map{} : TwoPole::MapOf(TwoPole::Constants(b.probeFo, b.probeQ, h));
      const TwoPole::Map f1K = f1Done ? TwoPole::Map{} : TwoPole::MapOf(TwoPole::Constants(f1Fo, b.f1Q[f1], h));
      const TwoPole::Map f2aK = TwoPole::MapOf(TwoPole::Constants(f2a, b.f2Q1, h));
      const TwoPole::Map f2bK = TwoPole::MapOf(TwoPole::Constants(f2b, q2, h));
      const double fastDecay = fastNet.Decay(h), slowDecay = slowNet.Decay(h);
      const double outDecay = std::exp(-h / (1.0 / (kTwoPi * outFc)));
      const double hfDecay = std::exp(-h / (1.0 / (kTwoPi * b.hfPole)));
      // (the sections' states in locals of their own over the loop)
      double probeY = c.probe.y, probeV = c.probe.v, f1Y = c.f1.y, f1V = c.f1.v;
      double f2aY = c.f2a.y, f2aV = c.f2a.v, f2bY = c.f2b.y, f2bV = c.f2b.v;
      double qFast = c.qFast, qSlow = c.qSlow, out = c.out, hf = c.hf;
      // the probe's noise is read over runs of substeps of about
      // kProbeReadStep (as the charge it passes over the run): far finer
      // than the path's filters (at most 70 kHz), and several times fewer
      // draws than the probe's poles need substeps. The test capacitors'
      // current through the HF stage follows the tracked test input at
      // every substep while it moves; with the test input held, the stage
      // is read at the middle of each run (its response moves slowly
      // against a run).
      const int32_t run = std::max(1, static_cast<int32_t>(kProbeReadStep / h));
      // whether the test input moves over the evaluation (a step of the
      // test DAC, or of the output that drives the test input, still
      // settling through the converter filters)
      bool testMoves = false;
      if (track && capsThroughHf)
        for (const int32_t j : {0, 2})
          if (followed[j] >= 0 && followed[j] < 8 && !m.edges[followed[j]].empty() &&
              m.edges[followed[j]].back().time > time - span - SettlingSpan())
            testMoves = true;
      double noiseIn = 0, capsIn = capsThroughHf ? 0.0 : capsPerTest * capsTest;
      // the HF stage's input from the test capacitors while the test input
      // is held (the one the stage reads at every run)
      const double capsHeldInput =
          capsThroughHf && !track ? ProbeSim::RangeGain(b.probe, r) * TestCapCurrent(b, r, capsTest) : 0.0;
      // (the substeps into the current run: a read at its first)
      int32_t intoRun = 0;
      for (int32_t i = 0; i < steps; ++i, intoRun = intoRun + 1 == run ? 0 : intoRun + 1) {
        if (track) follow(i);
        // a section fed by a stepped section takes the mean of its source
        // over the substep, so that the cascade does not lag by half a
        // substep per section (a settled source follows the held input)
        double before = probeY * f1Gain;
        const double t0 = time - span + i * h;
        if (partsNoise && intoRun == 0) noiseIn = noiseAt(time - span + std::min(steps, i + run) * h);
        if (capsThroughHf) {
          if (testMoves) {
            capsIn = TestCapsThroughHf(b, r, hfStage, capsTest, t0 + 0.5 * h);
          } else if (intoRun == 0) {
            const double at = t0 + 0.5 * std::min(run, steps - i) * h;
            capsIn = track ? TestCapsThroughHf(b, r, hfStage, capsTest, at)
                           : -HfSim::CompensatedTest(hfStage, capsHeldInput, at);
          }
        } else if (track) {
          capsIn = capsPerTest * capsTest;
        }
        const double probeIn = probe + capsIn + noiseIn;
        if (probeDone) probeY = probeIn, probeV = 0;
        else TwoPole::Advance(probeY, probeV, probeIn, probeK);
        double u1 = probeDone ? probeY * f1Gain : 0.5 * (before + probeY * f1Gain);
        before = f1Y;
        if (f1Done) f1Y = probeY * f1Gain, f1V = 0;
        else TwoPole::Advance(f1Y, f1V, u1, f1K);
        double y1 = f1Done ? f1Y : 0.5 * (before + f1Y);
        qFast = fastNet.Stepped(qFast, y1, h, fastDecay);
        qSlow = slowNet.Stepped(qSlow, y1, h, slowDecay);
        double target = ((f1Y + qFast + qSlow) + toOut) * gain + outOffset;
        target = target < -12.0 ? -12.0 : 12.0 < target ? 12.0 : target;
        out = target + (out - target) * outDecay;
        double u2 = ((f2FromOut ? out : 0.0) + muxSource + vmonSource) * f2Section1Gain;
        before = f2aY;
        if (f2aDone) f2aY = u2, f2aV = 0;
        else TwoPole::Advance(f2aY, f2aV, u2, f2aK);
        double u3 = 0.5 * (before + f2aY) * f2Section2Gain;
        if (f2bDone) f2bY = u3, f2bV = 0;
        else TwoPole::Advance(f2bY, f2bV, u3, f2bK);
        hf = hfIn + (hf - hfIn) * hfDecay;
        // y' = k u - (w / Q) y - z, z' = w^2 y: k s / (s^2 + w s / Q + w^2)
        double dy = kIn - wAzQ * intY - intW;
        intW += intGain * (intY + halfH * dy);
        intY += h * dy;
      }
      c.probe = {probeY, probeV};
      c.f1 = {f1Y, f1V};
      c.f2a = {f2aY, f2aV};
      c.f2b = {f2bY, f2bV};
      c.qFast = qFast;
      c.qSlow = qSlow;
      c.out = out;
      c.hf = hf;
    } else {
      for (int32_t i = 0; i < steps; ++i) {
        double dy = kIn - wAzQ * intY - intW;
        intW += intGain * (intY + halfH * dy);
        intY += h * dy;
      }
    }
    c.intY = intY;
    c.intW = intW;
  }
  CurrentOut o;
  // the probe-offset DAC shows at the filter-1 output's tap (mux 7); its
  // injection into the current monitor's tap is its own (mux 14)
  o.mux7 = networkOf(c.f1.y) + probeOffset * b.f1Gain;
  o.probeOffsetCodes = offsetCode - b.probeOffsetZero;
  o.outAmp = c.out;
  o.mux14 = -c.out * b.imon1Gain;
  if ((r[24] & 2) != 0) o.mux14 += LoopOutput(gModel.wiring.extCCLoop) * b.extCCGain;
  o.mux8 = c.f2a.y;
  o.imon = -c.f2b.y * b.imon2Gain + (r[6] - b.f2OffsetNull) / 128.0 * b.f2OffsetSpan;
  o.mux15 = c.hf;
  o.integrator = std::clamp(c.intY, -11.0, 11.0);
  return o;
}

void HealthyCurrentPath(Board& b, uint32_t seed) {
  uint64_t s = 0x9E6C63D0676A9A99ull ^ (static_cast<uint64_t>(seed) * 0x100000001B3ull);
  auto spread = [&s](double nominal, double fraction) { return nominal * (1.0 + fraction * (2.0 * Uniform(s) - 1.0)); };
  b.probeTestGain = spread(1.0, 0.005);
  b.probeFo = spread(250000, 0.02);
  b.probeQ = spread(0.55, 0.02);
  b.probeOffsetSpan = spread(0.5, 0.02);
  b.f1Gain = spread(1.0, 0.005);
  for (int32_t i = 0; i < 4; ++i) {
    b.f1Fo[i] = spread(b.f1Fo[i], 0.02);
    b.f1Q[i] = spread(b.f1Q[i], 0.02);
  }
  // (four draws once spent on the time-constant network, whose constants
  // are the HF stage's now: kept so that a seed gives the board it gave)
  for (int32_t k = 0; k < 4; ++k) Uniform(s);
  for (double& g : b.hfGain) g = spread(g, 0.01);
  b.hfPole = spread(150000, 0.03);
  for (double& g : b.outGain) g = spread(g, 0.005);
  b.outOffset = 0.002 * (2.0 * Uniform(s) - 1.0);
  b.imon1Gain = spread(1.0, 0.005);
  b.clipLevel = spread(10.7, 0.003);
  b.f2HzPerCode = spread(100, 0.02);
  b.f2Q1 = spread(0.54, 0.02);
  b.f2Q2 = spread(0.54, 0.02);
  b.f2QHigh = spread(1.3, 0.02);
  b.f2OffsetSpan = spread(0.5, 0.02);
  b.f2OffsetNull = 128 + 1 * (2.0 * Uniform(s) - 1.0);
  b.imon2Gain = spread(1.0, 0.005);
  b.int1pF = spread(100, 0.01);
  b.int10pF = spread(200, 0.01);
  b.autoZeroFo = spread(0.2, 0.03);
  b.autoZeroQ = spread(0.7, 0.03);
  b.vmonGain = spread(1.0, 0.005);
  b.extCCGain = spread(0.1, 0.01);
}

// ---- The capacitance compensation: C-fast, C-slow, G-series, Rs
// fraction and the injection capacitors (see BoardSim.h).

struct CapState {
  double lastTime = -1;
  double filtered = 0, cfast = 0, cslow = 0;
};
CapState gCap;

struct CapOut {
  double mux4 = 0, mux2 = 0, mux3 = 0;
};

uint16_t Switches(const CapPath& p, const uint16_t* r, int32_t reg) {
  return p.stuckSwitchRegister == reg ? static_cast<uint16_t>(r[reg] & ~p.stuckSwitchMask) : r[reg];
}

double Steps(uint16_t bits, const double* steps, int32_t count) {
  double sum = 0;
  for (int32_t k = 0; k < count; ++k)
    if ((bits & (1u << k)) != 0) sum += steps[k];
  return sum;
}

// The C-fast stage's gain without its feed-through (both amplitudes).
double CFastGain(const CapPath& p, const uint16_t* r) {
  const uint16_t r37 = Switches(p, r, 37), r43 = Switches(p, r, 43);
  return r[9] / 255.0 * p.cf1Dac + Steps(r43 & 7, p.cf1Steps, 3) + r[8] / 255.0 * p.cf2Dac +
         Steps(r37 & 0xF, p.cf2Steps, 4);
}

// The C-slow stage's gain: multiplying, or dividing (see CapPath).
// The dividing C-slow stage's denominator: the DAC value (times the DAC's
// own full scale, csDac) and the units of its switch bits, at least 1.
double CSlowUnits(const CapPath& p, const uint16_t* r) {
  const uint16_t r34 = Switches(p, r, 34), r35 = Switches(p, r, 35);
  const auto bits = static_cast<uint16_t>((r34 & 0xF) | ((r35 & 1) << 4));
  return std::max(1.0, r[20] * p.csDac + Steps(bits, p.csDividerBits, 5));
}

double CSlowGain(const CapPath& p, const uint16_t* r) {
  if (p.csDivider > 0) return -p.csDivider / CSlowUnits(p, r);
  const uint16_t r34 = Switches(p, r, 34), r35 = Switches(p, r, 35);
  const auto bits = static_cast<uint16_t>((r34 & 0xF) | ((r35 & 1) << 4));
  return r[20] / 4095.0 * p.csDac + Steps(bits, p.csSteps, 5);
}


CapOut CapPaths(const Board& b, const uint16_t* r, double time) {
  const CapPath& p = b.cap;
  CapState& c = gCap;
  const double stimulus = Output(gModel.wiring.stimulusDac);
  const double filterTau = 1.0 / (kTwoPi * ((r[33] & 4) != 0 ? b.stimFilterFo : b.stimFilterFoOff));
  const uint16_t r29 = Switches(p, r, 29), r35 = Switches(p, r, 35);
  const uint16_t r36 = Switches(p, r, 36), r42 = Switches(p, r, 42);
  const uint16_t r43 = Switches(p, r, 43);
  const double cfTau = p.cfTau0 + Steps(r36 & 0xF, p.cfTauSteps, 4);
  const double cfGain = p.cfFeed + CFastGain(p, r);
  const double csGain = CSlowGain(p, r);
  const double gsTau = ((r35 & 4) != 0 ? p.gsTau[3] : (r35 & 2) != 0 ? p.gsTau[2] : p.gsTau[0]) *
                       ((r35 & 8) != 0 ? p.gsTau[1] / p.gsTau[0] : 1.0);
  const double csScale = p.csDivider > 0 && p.csTauUnits > 0 ? p.csTauUnits / CSlowUnits(p, r) : 1.0;
  const double csTau = gsTau * 410.0 / std::max<double>(1.0, r[21]) *
                       std::max(kRsFractionFloor, 1.0 - r[7] / p.rsFracFull) * csScale;
  const uint16_t inj = static_cast<uint16_t>((r42 & 3) | ((r43 & 8) >> 1));

  double dt = c.lastTime < 0 ? 1e9 : time - c.lastTime;
  if (dt > 0) c.lastTime = time;
  if (dt > 0.01) {
    c.filtered = c.cfast = c.cslow = stimulus;
  } else if (dt > 0) {
    // Exact over the interval with the stimulus held: the filter is a
    // one-pole lag of the stimulus, each network a one-pole lag of the
    // filter (its transient has a term of each time constant).
    const double e = c.filtered - stimulus;
    const double ef = std::exp(-dt / filterTau);
    auto lag = [&](double y, double tau) {
      const double et = std::exp(-dt / tau);
      if (std::fabs(tau - filterTau) < 1e-6 * filterTau) return stimulus + (y - stimulus + e * dt / tau) * et;
      const double a = e * filterTau / (filterTau - tau);
      return stimulus + a * ef + (y - stimulus - a) * et;
    };
    c.cfast = lag(c.cfast, cfTau);
    c.cslow = lag(c.cslow, csTau);
    c.filtered = stimulus + e * ef;
  }
  CapOut o;
  const bool high = (r29 & 4) != 0;
  o.mux4 = c.cfast * (high ? p.cfFeed : cfGain) + c.filtered * Steps(inj, p.inj1pF, 3);
  o.mux2 = (high ? c.cfast * cfGain * p.cfHigh : 0.0) + c.filtered * Steps(inj, p.inj10pF, 3);
  o.mux3 = c.cslow * csGain;
  return o;
}

void HealthyCapPath(CapPath& p, uint32_t seed) {
  uint64_t s = 0xC2B2AE3D27D4EB4Full ^ (static_cast<uint64_t>(seed) * 0x100000001B3ull);
  auto spread = [&s](double& value, double fraction) { value *= 1.0 + fraction * (2.0 * Uniform(s) - 1.0); };
  spread(p.cfFeed, 0.05);
  spread(p.cf1Dac, 0.01);
  spread(p.cf2Dac, 0.01);
  for (double& v : p.cf1Steps) spread(v, 0.01);
  for (double& v : p.cf2Steps) spread(v, 0.01);
  spread(p.cfHigh, 0.01);
  spread(p.cfTau0, 0.03);
  for (double& v : p.cfTauSteps) spread(v, 0.03);
  spread(p.csDac, 0.01);
  for (double& v : p.csSteps) spread(v, 0.01);
  for (double& v : p.gsTau) spread(v, 0.03);
  spread(p.rsFracFull, 0.005);
  for (double& v : p.inj1pF) spread(v, 0.01);
  for (double& v : p.inj10pF) spread(v, 0.01);
  spread(p.cInj1pF, 0.01);
  spread(p.cInj10pF, 0.01);
}

// The mux amplifier's output for a channel's signal: a dead channel carries
// nothing; the amplifier saturates at its rails, before the converter clips.
double MuxAmplifier(const Board& b, const uint16_t* r, int32_t channel, double signal) {
  if (channel == b.deadMuxChannel) signal = 0;
  double gain = b.muxGain * (channel == 13 && (r[39] & 2) != 0 ? b.muxX64 : 1.0);
  double out = std::fmax(-11.0, std::fmin(11.0, signal * gain));
  return out + b.muxOffset + (b.noise > 0 ? b.noise * Gauss(gModel.random) : 0.0);
}

}  // namespace

double CFastInjected(int32_t rack, int32_t board) {
  const Board& b = Of(rack, board);
  const uint16_t* r = AmplSim::Registers(rack, board);
  if (r == nullptr) return 0.0;
  const double capacitor = b.cap.cInj1pF + ((Switches(b.cap, r, 29) & 4) != 0 ? 2.0 / 3.0 * b.cap.cInj10pF : 0.0);
  return CFastGain(b.cap, r) / CommandPerVolt(b, r) * capacitor;
}

double CSlowInjected(int32_t rack, int32_t board) {
  const Board& b = Of(rack, board);
  const uint16_t* r = AmplSim::Registers(rack, board);
  if (r == nullptr) return 0.0;
  const uint16_t r42 = Switches(b.cap, r, 42), r43 = Switches(b.cap, r, 43);
  const double capacitor = ((r42 & 1) != 0 ? b.cap.cInj1pF : 0.0) + ((r42 & 2) != 0 ? b.cap.cInj10pF : 0.0) +
                           ((r43 & 8) != 0 ? b.cap.cInjSmall : 0.0);
  return std::fabs(CSlowGain(b.cap, r)) * CapDrive(b, r) / CommandPerVolt(b, r) * capacitor;
}

double CommandPotential(int32_t rack, int32_t board) {
  const Board& b = Of(rack, board);
  const uint16_t* r = AmplSim::Registers(rack, board);
  if (r == nullptr) return 0.0;
  const double zero = BoardTruth::Of(rack, board).vcStimZero / gModel.wiring.unitsPerVolt;
  return (Output(gModel.wiring.stimulusDac) - zero) * CommandPerVolt(b, r);
}

double PipetteOffset(int32_t rack, int32_t board) {
  const Board& b = Of(rack, board);
  const uint16_t* r = AmplSim::Registers(rack, board);
  if (r == nullptr) return 0.0;
  const BoardTruth::Truth& t = BoardTruth::Of(rack, board);
  return (r[16] - (t.installed ? t.vpOffsetZero : 2048.0)) / 2048.0 * b.vpOffsetSpan + t.probeOffset;
}

double GLeakInjected(int32_t rack, int32_t board) {
  const Board& b = Of(rack, board);
  const uint16_t* r = AmplSim::Registers(rack, board);
  if (r == nullptr) return 0.0;
  const double monitorPerStimulus = std::fabs(b.gLeakGain) * r[22] / 4095.0 * ((r[38] & 1) != 0 ? b.gLeakX10 : 1.0);
  return monitorPerStimulus / CommandPerVolt(b, r) / ProbeSim::RangeGain(b.probe, r);
}

double RsInjected(int32_t rack, int32_t board) {
  const Board& b = Of(rack, board);
  const uint16_t* r = AmplSim::Registers(rack, board);
  if (r == nullptr) return 0.0;
  return r[23] / 4095.0 * std::fabs(b.rsGain) * ((r[38] & 4) != 0 ? b.rsRange : 1.0) * ProbeSim::RangeGain(b.probe, r);
}

void Reset() {
  gModel = Model{};
  gCurrent = CurrentState{};
  BoardTruth::Reset();
  gCap = CapState{};
  CCSim::Reset();
  ProbeSim::Reset();
  HfSim::Reset();
}

void Configure(const Wiring& wiring) { gModel.wiring = wiring; }
const Wiring& WiringOf() { return gModel.wiring; }

Board& Of(int32_t rack, int32_t board) {
  if (rack < 0 || rack >= kRacks || board < 0 || board >= kBoards) return gModel.scratch;
  return gModel.boards[rack][board];
}

Board Healthy(uint32_t seed) {
  uint64_t s = 0x2545F4914F6CDD1Dull ^ (static_cast<uint64_t>(seed) * 0x100000001B3ull);
  auto spread = [&s](double nominal, double fraction) { return nominal * (1.0 + fraction * (2.0 * Uniform(s) - 1.0)); };
  Board b;
  b.testInputGain = spread(1.0, 0.005);
  b.stimulusGain = spread(1.0, 0.005);
  b.muxGain = spread(1.0, 0.005);
  b.muxX64 = spread(64.0, 0.01);
  b.muxOffset = 0.003 * (2.0 * Uniform(s) - 1.0);
  b.noise = 0.0002;
  b.refTrimGain = spread(5.0, 0.02);
  b.refTrimNull = spread(2550, 0.03);
  b.refTrimNullX2 = spread(2100, 0.03);
  b.imonOffset = 0.002 * (2.0 * Uniform(s) - 1.0);
  b.stimBufferGain = spread(1.0, 0.005);
  b.stimScaleGain = spread(1.0, 0.005);
  b.stimDacGain = spread(1.0, 0.005);
  b.stimFilterFo = spread(10000, 0.03);
  b.stimFilterFoOff = spread(40000, 0.03);
  b.stimFilterQ = spread(0.6, 0.03);
  b.gLeakGain = -spread(1.0, 0.01);
  b.gLeakX10 = spread(10.0, 0.01);
  b.gLeakFeedThru = spread(0.002, 0.2);
  b.vrefGain = spread(1.0, 0.005);
  b.vrefX2 = spread(2.0, 0.005);
  b.vpOffsetSpan = spread(0.2, 0.02);
  b.stimTo10pF = spread(0.5, 0.01);
  b.rsGain = spread(1.0, 0.01);
  b.rsRange = spread(10.0, 0.01);
  b.rsTauFast = spread(15e-6, 0.05);
  b.rsTauSlow = spread(40e-6, 0.05);
  HealthyCurrentPath(b, seed);
  HealthyCapPath(b.cap, seed);
  CCSim::Healthy(b.cc, seed);
  b.probe = ProbeSim::Healthy(seed);
  b.shGain = spread(1.0, 0.005);
  b.shDroop = spread(0.05, 0.5);
  b.shLeak = spread(0.001, 0.5);
  b.hf = HfSim::Healthy(seed);
  return b;
}

void AnalogOutput(void*, int32_t, int32_t channel, int16_t value, double time) {
  if (channel < 0 || channel >= 8) return;
  Model& m = gModel;
  const double volts = value / m.wiring.unitsPerVolt;
  if (m.wiring.timed && volts != m.outputs[channel]) {
    // the steps the converter filters and the delay still hold back (a
    // step long past has settled whatever the board's lag)
    std::deque<Model::Edge>& edges = m.edges[channel];
    edges.push_back({time, volts - m.outputs[channel]});
    while (!edges.empty() && (edges.front().time < time - 0.05 || edges.size() > 100000)) edges.pop_front();
  }
  m.outputs[channel] = volts;
}

namespace {

bool MuxVoltsAt(int32_t rack, int32_t board, const uint16_t* r, double time, double& volts) {
  const Board& b = Of(rack, board);
  int32_t channel = r[41] & 0xF;
  double testInput = TestInput(b, r);
  const BoardTruth::Truth& truth = BoardTruth::Of(rack, board);
  double stimulus = Output(gModel.wiring.stimulusDac) - truth.vcStimZero / gModel.wiring.unitsPerVolt;
  double scaleDac = b.stimScaleDacStuck ? 0.0 : r[4];
  double stimIn = -(testInput * b.stimScaleGain * (1.0 + scaleDac / 255.0) * r[5] / 128.0 + stimulus * b.stimDacGain);
  double rsTerm = (r[38] & 2) != 0 ? r[23] / 4095.0 * b.rsGain * ((r[38] & 4) != 0 ? b.rsRange : 1.0) : 0.0;
  double rsIn = (r[26] & 2) != 0 ? CurrentMonitor(b, r, testInput) * rsTerm : 0.0;
  Advance(time, stimIn, (r[33] & 4) != 0 ? b.stimFilterFo : b.stimFilterFoOff, b.stimFilterQ, rsIn,
          (r[38] & 8) != 0 ? b.rsTauSlow : b.rsTauFast);
  // the current path is advanced only for the channels that show it (a
  // pause of more than 10 ms settles it again)
  const bool currentChannel = channel == 7 || channel == 8 || channel == 14 || channel == 15 || channel == 4 ||
                              channel == 2;
  const CurrentOut current = currentChannel ? CurrentPath(b, r, time, truth.installed) : CurrentOut{};
  const CapOut cap = channel == 4 || channel == 2 || channel == 3 ? CapPaths(b, r, time) : CapOut{};
  double signal;
  const CCSim::Inputs ccInputs{testInput, Output(gModel.wiring.stimulusDac),
                               (r[24] & 2) != 0 ? LoopOutput(gModel.wiring.extCCLoop) * b.extCCGain : 0.0};
  const bool fromCC = CCSim::Signal(b.cc, r, channel, ccInputs, time, signal);
  switch (fromCC ? -1 : channel) {
    case -1: break;
    case 7: signal = current.mux7; break;
    case 8: signal = current.mux8; break;
    case 15: signal = current.mux15; break;
    case 4: signal = current.integrator + cap.mux4; break;
    case 3: signal = cap.mux3; break;
    case 5: signal = testInput; break;
    case 13: signal = (testInput + stimulus) * b.stimulusGain; break;
    case 11:
      signal = (r[32] & 3) == 2 ? LoopOutput(gModel.wiring.stimInputLoop) * b.stimBufferGain
                                : testInput * b.stimBufferGain;
      break;
    case 10: signal = gModel.stimY; break;
    case 14:
      signal = stimulus * (b.gLeakGain * r[22] / 4095.0 * ((r[38] & 1) != 0 ? b.gLeakX10 : 1.0) + b.gLeakFeedThru);
      if (truth.headstageLoaded) signal *= 0.3;
      // the output amplifier (inverted), and outside current clamp the
      // probe-offset DAC's own injection
      signal += current.mux14;
      if (!AmplSim::PanelOf(rack, board).currentClamp)
        signal += current.probeOffsetCodes * b.probeOffsetToMux14;
      break;
    case 0:
      signal = stimulus * b.vrefGain * ((r[29] & 8) != 0 ? b.vrefX2 : 1.0) + (r[16] - (truth.installed ? truth.vpOffsetZero : 2048.0)) / 2048.0 * b.vpOffsetSpan;
      if ((r[26] & 2) != 0) signal += testInput * b.rsFeedThru + gModel.rsY;
      if (truth.installed && (r[32] & 1) != 0)
        signal += testInput * (r[4] - truth.stimScaleZero) * r[5] / (truth.stimScaleK * 255.0 * 255.0);
      break;
    case 2: signal = stimulus * b.stimTo10pF + current.integrator + cap.mux2; break;
    case 6:
      signal = ProbeSim::Mux6(b.probe, r,
                              ProbeCurrent(b, r, TestCapCurrent(b, r, testInput), time,
                                           truth.vcStimZero / gModel.wiring.unitsPerVolt,
                                           truth.installed ? truth.vpOffsetZero : 2048.0));
      if (truth.installed) signal += 0.75 * b.probe.offset[ProbeSim::RangeOf(r)] - truth.probeOffset / 1.33;
      // the probe's parts' noise at its output, through the feedback's main
      // pole
      if (b.probe.physicalNoise)
        signal -= 0.75 * ProbeSim::OutputNoise(b.probe, r, b.hf.range[ProbeSim::RangeOf(r)].mainTau, time);
      break;
    default: return false;
  }
  volts = MuxAmplifier(b, r, channel, signal);
  return true;
}

}  // namespace

bool MuxVolts(int32_t rack, int32_t board, const uint16_t* r, double time, double& volts) {
  if (!gModel.wiring.timed) return MuxVoltsAt(rack, board, r, time, volts);
  const int32_t input = rack == 0 ? gModel.wiring.muxInput : gModel.wiring.muxInput2;
  // the test input's buffer and summing stage and the stimulus buffer
  // follow the outputs at once; the current path shows on channels 7, 8,
  // 15 and 14 (in current clamp the current-clamp circuit shows its own
  // on 14 and 15)
  const int32_t channel = r[41] & 0xF;
  const bool cc = AmplSim::PanelOf(rack, board).currentClamp;
  const Follows follows = channel == 5 || channel == 13 || channel == 11 ? Follows::kStatic
                          : channel == 7 || channel == 8 || (!cc && (channel == 15 || channel == 14))
                              ? Follows::kTracked
                              : Follows::kStepped;
  return Timed(input, time, follows, [&](double at, double& v) { return MuxVoltsAt(rack, board, r, at, v); },
               volts);
}

void RegistersChanged(int32_t rack, int32_t board, const uint16_t* r, double time) {
  if (rack != 0) return;
  CCSim::RegistersChanged(Of(rack, board).cc, r, time);
  Model& m = gModel;
  const Board& b = Of(rack, board);
  const bool tracking = (r[45] & 1) != 0 || b.shStuckTracking;
  if (m.shTracking && !tracking) {
    m.shHeld = Output(m.wiring.testDac) * b.shGain;
    m.shTime = time;
  }
  m.shTracking = tracking;
}

namespace {

int16_t AnswerAt(int32_t kind, int32_t input, int16_t loopback, double time) {
  const Wiring& w = gModel.wiring;
  if (input >= 0 && input == w.digitalAnalogAdc) {
    const uint16_t bits = AmplSim::LastDigitalWord(kind, 8) & 0xFF & ~w.digitalDeadBits;
    double volts = w.digitalAnalogVolts;
    for (int32_t i = 0; i < 8; ++i)
      if ((bits & (1u << i)) != 0) {
        volts = w.digitalAnalogVolts * (18 - i) / 20.0;
        break;
      }
    return static_cast<int16_t>(std::fmax(-32768.0, std::fmin(32767.0, std::round(volts * w.unitsPerVolt))));
  }
  int32_t board = AmplSim::LatchedBoard(0);
  // without a board nothing drives the current monitor
  if (board < 0) return input >= 0 && input == w.imonInput ? 0 : loopback;
  const Board& b = Of(0, board);
  const uint16_t* r = AmplSim::Registers(0, board);
  if (input >= 0 && input == w.testDacOutLoop) {
    const Model& m = gModel;
    double volts = m.shTracking ? Output(w.testDac) * b.shGain
                                : m.shHeld - std::copysign(std::fmin(std::fabs(m.shHeld), b.shDroop * (time - m.shTime)),
                                                           m.shHeld);
    volts += b.noise > 0 ? b.noise * Gauss(gModel.random) : 0.0;
    return static_cast<int16_t>(std::fmax(-32768.0, std::fmin(32767.0, std::round(volts * w.unitsPerVolt))));
  }
  if (input >= 0 && (input == w.vmonLoop || input == w.imon1Loop || input == w.imon2Loop)) {
    CurrentOut current = CurrentPath(b, r, time, BoardTruth::Of(0, board).installed);
    double volts = input == w.vmonLoop    ? Output(w.stimulusDac) * b.vmonGain
                   : input == w.imon1Loop ? current.mux14
                                          : current.imon + b.imonOffset;
    volts += b.noise > 0 ? b.noise * Gauss(gModel.random) : 0.0;
    return static_cast<int16_t>(std::fmax(-32768.0, std::fmin(32767.0, std::round(volts * w.unitsPerVolt))));
  }
  if (input >= 0 && input == w.vmonInput && input != w.imonInput) {
    const BoardTruth::Truth& t = BoardTruth::Of(0, board);
    if (!t.installed) return loopback;
    double v = BoardTruth::VmonVolts(t, Output(w.stimulusDac) - t.vcStimZero / w.unitsPerVolt, (r[33] & 1) != 0);
    // filter 2 on the voltage monitor (source 2, the current monitor
    // bypassing it): its offset DAC enters inverted
    if ((r[44] & 4) != 0 && (r[29] & 2) != 0) v -= (r[6] - t.f2OffsetVmon) / 128.0 * b.f2OffsetSpan;
    v += b.noise > 0 ? b.noise * Gauss(gModel.random) : 0.0;
    return static_cast<int16_t>(std::fmax(-32768.0, std::fmin(32767.0, std::round(v * w.unitsPerVolt))));
  }
  if (input != w.imonInput) return loopback;
  double volts = b.imonOffset;
  if (!b.refTrimFixture) volts += CurrentPath(b, r, time, BoardTruth::Of(0, board).installed).imon;
  if (b.refTrimFixture) {
    double step = Output(0) * b.refTrimGain;
    bool trimOn = (r[38] & 2) != 0;
    bool bathSense = (r[29] & 1) == 0;
    double null = (r[29] & 8) != 0 ? b.refTrimNullX2 : b.refTrimNull;
    double code = b.refTrimDacStuck ? b.stuckCode : r[23];
    volts += trimOn && bathSense ? step * (null - code) / null : step;
  }
  volts += b.noise > 0 ? b.noise * Gauss(gModel.random) : 0.0;
  double units = std::fmax(-32768.0, std::fmin(32767.0, std::round(volts * w.unitsPerVolt)));
  return static_cast<int16_t>(units);
}

}  // namespace

int16_t Answer(int32_t kind, int32_t input, int16_t loopback, double time) {
  const Wiring& w = gModel.wiring;
  // the board's monitors, the loops of its monitor outputs and the test
  // DAC's front-panel output (its sample-and-hold follows the DAC while it
  // tracks) pass the interface's timing; the digital fixture's ladder
  // holds its levels
  const bool monitor = input >= 0 && input != w.digitalAnalogAdc &&
                       (input == w.imonInput || input == w.vmonInput || input == w.vmonLoop ||
                        input == w.imon1Loop || input == w.imon2Loop || input == w.testDacOutLoop);
  if (!monitor || !w.timed || AmplSim::LatchedBoard(0) < 0) return AnswerAt(kind, input, loopback, time);
  double units = 0;
  // the voltage monitor follows the stimulus at once; the current
  // monitors show the current path
  const Follows follows = input == w.vmonInput || input == w.vmonLoop || input == w.testDacOutLoop
                             ? Follows::kStatic
                             : Follows::kTracked;
  // the evaluation below always answers, so the timed value always comes
  (void)Timed(input, time, follows,
              [&](double at, double& v) {
                v = AnswerAt(kind, input, loopback, at);
                return true;
              },
              units);
  return static_cast<int16_t>(units);
}

bool Clipping(int32_t rack, int32_t board, const uint16_t* r, double time) {
  if (rack != 0) return false;
  const Board& b = Of(rack, board);
  if (b.clipDead) return false;
  Model& m = gModel;
  if (m.wiring.timed) {
    // the detector sees the output amplifier as the board's last evaluation
    // left it, at the time the interface's timing puts the board at
    const double at = std::max(time - m.lag, m.boardTime);
    View(at, at);
    const bool clipping =
        std::fabs(CurrentPath(b, r, at, BoardTruth::Of(rack, board).installed).outAmp) > b.clipLevel;
    m.viewing = false;
    m.boardTime = at;
    return clipping;
  }
  return std::fabs(CurrentPath(b, r, time, BoardTruth::Of(rack, board).installed).outAmp) > b.clipLevel;
}

void Attach() {
  AmplSim::SetClipModel(&Clipping);
  AmplSim::SetMuxInput(gModel.wiring.muxInput);
  AmplSim::SetMuxInput2(gModel.wiring.muxInput2);
  AmplSim::SetMuxModel(&MuxVolts);
  const Wiring& w = gModel.wiring;
  if (w.imonInput >= 0 || w.vmonInput >= 0 || w.vmonLoop >= 0 || w.imon1Loop >= 0 || w.imon2Loop >= 0 ||
      w.testDacOutLoop >= 0 || w.digitalAnalogAdc >= 0)
    AmplSim::SetAnswer(&Answer);
  AmplSim::SetRegisterHook(&RegistersChanged);
}

}  // namespace BoardSim
