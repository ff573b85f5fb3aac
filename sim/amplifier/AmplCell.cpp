#include "sim/amplifier/AmplCell.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <iterator>
#include <vector>
#include <utility>

#include "sim/amplifier/AmplSim.h"
#include "sim/amplifier/CCSim.h"

namespace AmplCell {

namespace {

constexpr double kFast1Tau = 5e-7;
constexpr double kCCOffsetPerUnit = 0.15e-3;  // V of the CC command per CC offset DAC unit

struct State {
  double vm = 0, v2 = 0;         // membrane and second compartment
  double lastPipette = 0;        // pipette potential of the previous step
  double iPipette = 0;           // filtered pipette charging current
  double lastCommand = 0;
  double iFast = 0;              // filtered C-fast compensation (C-fast 2, its time constant)
  double iFast1 = 0;             // the fast component (C-fast 1)
  double vSlow = 0;              // C-slow compensation's filtered command
  double cell = 0, compensation = 0;
  double mux = 0;                // the multiplexer's current signal (volts) of the last step
  double stim = 0;               // command after the stimulus filter
  double out1 = 0, out2 = 0;     // the two stages of filter 1 on the monitor
  double iRs = 0;                // access current as the Rs compensation sees it
  double applied = 0;            // pipette potential the headstage drives (the voltage monitor)
  double vmon = 0;               // that potential as the voltage monitor's input reads it (delayed)
  double time = 0;               // model time (sum of the steps)
  double interval = 1e-5;        // the sample interval of the last step (the monitors read that far back)
  struct Sample {
    double time, monitor, mux, applied;  // applied: as the voltage monitor's input reads it
  };
  std::deque<Sample> line;       // monitor history for the delay
  uint64_t random = 0x9E3779B97F4A7C15ull;
  bool first = true;
  bool brokenIn = false;         // a sealed patch was zapped open
};

// The multiplexer channel of the board's stimulus path.
constexpr int32_t kMuxStimulus = 10;

struct Link {
  int32_t input = 0;
  int32_t mux = -1;
  int32_t vmon = -1;
  double vmonGain = 10;
  double unitsPerVolt = 3200, stimulusScale = 0.1, interval = 1e-5, lastTime = -1;
  double lastCommand = 0;      // command of the last step the monitor input made
  bool monitorRead = false;    // the monitor input was read since the last voltage reading
  int32_t commandOutput = -1;  // the output that drives the command (-1: not watched)
  double outputUnitsPerVolt = 3200;
  bool outputSeen = false;     // the watched output was given a value
  double outputCommand = 0;    // the command of its last value (V)
  // The watched output's values since the cell was last moved on, with the
  // times they went out (a stimulus's words at their sample slots), and the
  // command in force before the first of them.
  struct Change {
    double time, command;
  };
  std::deque<Change> changes;
  double commandBefore = 0;
  int32_t board = -1;  // the board whose headstage holds the cell (-1: the latched board)
  int32_t rack = 0;    // the interface's rack that board sits in
  // The order of the two monitors in the interface's frame: the one read
  // first after the interface starts, or after a pause, leads (-1: none
  // yet); the last read of either and the spacing before it.
  int32_t leader = -1;
  double lastRead = -1, spacing = 0;
  // The voltage monitor, leading its frame, moved the cell on: the current
  // monitor of the same frame reads at the instant it set.
  bool vmonMoved = false;
  bool attached = false;  // Attach cabled the headstage to the interface
};

// The rig's headstages, each a cell of its own on a board of its own: its
// parameters, its state and the lines that reach it. The calls act on the
// selected one (gH; Select), and the interface's inputs and outputs reach
// the one cabled to them.
struct Headstage {
  Params params;
  State state;
  Link link;
};
Headstage gHeadstages[kHeadstages];
Headstage* gH = &gHeadstages[0];

// The board of the headstage's rack whose registers shape the cell's
// command and monitor: the one its headstage is on, else the latched board
// (-1 none).
int32_t CellBoard() { return gH->link.board >= 0 ? gH->link.board : AmplSim::LatchedBoard(gH->link.rack); }

// Most output values kept between two moves of the cell: a stimulus that
// samples no monitor drops its oldest values, the command they left stays.
constexpr size_t kMaxChanges = 1 << 16;
// s, the last stretch of a pause before the output changes: longer than the
// monitor's delays (the interface's and the current path's, some us)
constexpr double kPauseEnd = 5e-5;

// The command the headstage gets now: the watched output's last value when
// there is one, else the command of the monitor input's last step.
double CommandNow() { return gH->link.outputSeen ? gH->link.outputCommand : gH->link.lastCommand; }

// Moves the cell on from its last time to `time`, each stretch at the
// command the watched output held then: the output's values change the
// command at the times they went out, so a pause between two recordings
// passes at the value the output held through it (its holding), not at the
// next stimulus's first word. Without a watched output the whole stretch is
// at `command`. Returns the monitor (Step's value) of the last stretch.
double MoveOn(double time, double command, const uint16_t* registers) {
  double from = gH->link.lastTime;
  const double last = from >= 0 && time > from ? time - from : gH->link.interval;
  if (from < 0) from = time - last;
  if (!gH->link.outputSeen) return StepOf(command, last, last, registers);
  double held = gH->link.commandBefore;
  while (!gH->link.changes.empty() && gH->link.changes.front().time < time) {
    const Link::Change c = gH->link.changes.front();
    gH->link.changes.pop_front();
    if (c.time > from) {
      // the monitor reads the step's start a delay ago: a long pause ends
      // in a stretch of its own, so that the reading falls inside it
      if (c.time - from > 2 * kPauseEnd) {
        StepOf(held, c.time - kPauseEnd - from, last, registers);
        from = c.time - kPauseEnd;
      }
      StepOf(held, c.time - from, last, registers);
      from = c.time;
    }
    held = c.command;
  }
  gH->link.commandBefore = held;
  return StepOf(held, time > from ? time - from : last, last, registers);
}

// Moves the cell on to `time` when the monitor input has not done so: a
// recording of the potential alone (the voltage monitor, or the
// multiplexer's stimulus channel) still moves the cell on.
void StepUnlessMonitored(double time) {
  if (!gH->link.monitorRead && time > gH->link.lastTime) {
    int32_t board = CellBoard();
    if (board >= 0) MoveOn(time, CommandNow(), AmplSim::Registers(gH->link.rack, board));
    gH->link.lastTime = time;
  }
  gH->link.monitorRead = false;
}

// Notes a read of one of the monitors at `time`: the first read after the
// interface starts (Started), and a read after a pause (a gap of more than
// one and a half times the spacing before it, the read that follows a pause
// taken as the spacing), begins a frame, and its input leads the frames
// that follow. The interface reads its inputs in the order of its
// sequence, one slot after another, so the frames repeat that order until
// the next start or pause. An interface that reports its starts tells the
// order of every acquisition; the gaps alone cannot when an acquisition
// ends a read into a frame and the next one begins with the other monitor
// (that read takes the pause as its spacing).
void NoteRead(int32_t input, double time) {
  if (gH->link.lastRead >= 0 && time <= gH->link.lastRead) return;
  const double gap = gH->link.lastRead >= 0 ? time - gH->link.lastRead : 0;
  if (gH->link.lastRead < 0 || (gH->link.spacing > 0 && gap > 1.5 * gH->link.spacing)) {
    gH->link.leader = input;
    gH->link.spacing = 0;
  } else {
    gH->link.spacing = gap;
  }
  gH->link.lastRead = time;
}

int16_t ToUnits(double volts) {
  const double units = std::round(volts * gH->link.unitsPerVolt);
  return static_cast<int16_t>(std::clamp(units, -32768.0, 32767.0));
}

double Gaussian() {
  auto uniform = [] {
    gH->state.random = gH->state.random * 6364136223846793005ull + 1442695040888963407ull;
    return (static_cast<double>(gH->state.random >> 11) + 0.5) / 9007199254740992.0;
  };
  double u1 = uniform(), u2 = uniform();
  return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
}

double GainOfSegment(int32_t sw, const int16_t* switches, const double* gains, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    if (switches[i] == sw) return gains[i];
  return gains[0];
}

// Drops the network's state and its discrete form.
void ForgetNetwork();

}  // namespace

Params Electrochemical(double rs, double rct, double cdl, double eoc) {
  Params p;
  p.rSeal = 0;
  p.rAccess = rs;
  p.rMembrane = rct;
  p.cMembrane = cdl;
  p.cPipette = 0;
  p.pipetteOffset = 0;
  p.eoc = eoc;
  return p;
}

void Reset(const Params& params) {
  gH->params = params;
  gH->state = State();
  ForgetNetwork();
}

Params& Settings() { return gH->params; }

namespace {
double OutputGain(const uint16_t* r) {
  int32_t step = r[31] & 3;
  return (step == 0 ? 1 : step == 1 ? 2 : 4) * ((r[30] & 4) != 0 ? 1 : 10);
}
}  // namespace

namespace {
double RangeGain(const uint16_t* r) {
  static const double kRangeGains[3] = {5e6, 5e8, 5e10};
  int32_t resistor = (r[40] >> 2) & 3;
  return kRangeGains[resistor == 0 ? 0 : resistor == 3 ? 2 : 1];
}
}  // namespace

double CurrentGain(const uint16_t* r) { return RangeGain(r) * OutputGain(r); }

int32_t FilterGenerationOf(char boardVersion) {
  switch (boardVersion) {
    case 'E': case 'F': case 'G': return 1;
    case 'I': case 'K': return 2;
    case 'H': case 'J': case 'L': case 'M': case 'N': case 'O': case 'Q': case 'R': case 'S': case 'T': case 'U':
    case 'Y': return 3;
    default: return 0;
  }
}

double PathDelay(int32_t generation, int32_t range) {
  // degrees per Hz by design (0..3) and range
  static const double kDegreesPerHz[4][3] = {
      {0.0005, 0.0015, 0.0028}, {0, 0.0008, 0.0016}, {0.0007, 0.0005, 0.0018}, {0.0024, 0.0009, 0.0016}};
  if (generation < 0 || generation > 3) generation = 0;
  range = std::clamp(range, 0, 2);
  return kDegreesPerHz[generation][range] / 360.0;
}

namespace {
// The gain range of a register image: 0 low, 1 medium, 2 high.
int32_t RangeOf(const uint16_t* r) {
  const int32_t resistor = (r[40] >> 2) & 3;
  return resistor == 0 ? 0 : resistor == 3 ? 2 : 1;
}
}  // namespace

namespace {
// The stimulus filter's two stages: 10.5 us on (switch 33 bit 2), 0.5 us off.
double StimulusTau(const uint16_t* r) { return (r[33] & 4) != 0 ? 1.05e-5 : 5e-7; }

// Filter 1's setting (0..3) from its switch word: 1, 2, 4, 8; anything else
// counts as the widest (setting 0).
int32_t Filter1Setting(const uint16_t* r) {
  switch (r[28]) {
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    default: return 0;
  }
}

// A filter section on the monitor: 1 / (1 + s b + s^2 a); a = 0 is a
// first-order stage, a = b = 0 passes the signal unchanged.
struct Section {
  double a = 0, b = 0;
};
constexpr int32_t kSections = 5;

// Filter 1 as sections of its components. The last boards (generation 3)
// have a five-pole design: a first-order input stage (3920 ohm and the set's
// capacitor), two second-order stages (R1 R2 C1 C2, R3 R4 C3 C4, each
// 1 + s C2 (R1 + R2) + s^2 R1 R2 C1 C2, natural frequency
// 1 / (2 pi sqrt(R1 R2 C1 C2))) and an output stage. So built, the Bessel
// settings step without overshoot and the 100 kHz one is 3 dB down at
// 99 kHz (with the stages at half their natural frequency they would
// overshoot by 11 % to 35 %). The earlier boards have a second-order stage
// (1 + s 2 R C1 + s^2 R^2 C1 C2) and an output stage.
void Filter1Sections(const uint16_t* r, Section* out) {
  const int32_t setting = Filter1Setting(r);
  for (int32_t i = 0; i < kSections; ++i) out[i] = Section{};
  if (gH->params.filterGeneration >= 3) {
    struct Components {
      double a, r1, r2, c1, c2, r3, r4, c3, c4, tau;
    };
    static const Components kSets[4] = {
        {2.7e-10, 2000, 18200, 1e-9, 8.7e-10, 2210, 10000, 2.7e-9, 3.2e-10, 1e-5},
        {2.2e-10, 4990, 1500, 4.7e-10, 5e-11, 4320, 33200, 2.7e-10, 1.32e-10, 1.5e-6},
        {3.3e-10, 2430, 2430, 2.2e-9, 6e-11, 15000, 15000, 2.2e-9, 6e-11, 1.5e-6},
        {1e-10, 2430, 18200, 2.7e-10, 5e-11, 4320, 33200, 1e-10, 5e-11, 0.0},
    };
    // settings 0..3 (100, 30, 10 kHz, 30 kHz) use the sets 3, 1, 0, 2
    static const int32_t kSetOfSetting[4] = {3, 1, 0, 2};
    const Components& k = kSets[kSetOfSetting[setting]];
    out[0].b = 3920.0 * k.a;
    out[1] = {k.r1 * k.r2 * k.c1 * k.c2, k.c2 * (k.r1 + k.r2)};
    out[2] = {k.r3 * k.r4 * k.c3 * k.c4, k.c4 * (k.r3 + k.r4)};
    out[3].b = k.tau;
    return;
  }
  double res = 12000, c1 = 8.3e-11, c2 = 1.82e-9, tau = gH->params.model9 ? 1.5e-6 : 2.5e-6;
  if (setting == 0) {
    res = 10000, c1 = 7.2e-11, c2 = 1e-10, tau = 0.0;
  } else if (setting == 1) {
    res = 10000, c1 = 2e-10, c2 = 4.7e-10;
  } else if (setting == 2) {
    res = 16000, c1 = 5.2e-10, c2 = 1e-9, tau = 1e-5;
  }
  out[0] = {res * res * c1 * c2, 2 * res * c1};
  out[1].b = tau;
}

// Filter 2 on the current monitor as its two sections (none when the
// monitor bypasses it, or filter 2 filters the voltage monitor).
constexpr int32_t kF2Sections = 2;
void Filter2Sections(const uint16_t* r, Section* out) {
  for (int32_t i = 0; i < kF2Sections; ++i) out[i] = Section{};
  if ((r[29] & 2) != 0 || (r[44] & 4) != 0) return;
  const bool butterworth = (r[39] & 1) != 0;
  const double hzPerCode[2] = {butterworth ? 100.0 : 1.432 / 0.01417, butterworth ? 100.0 : 1.606 / 0.01589};
  const double damping[2] = {butterworth ? 1.848 : 1.916, butterworth ? 0.765 : 1.241};
  const uint16_t codes[2] = {static_cast<uint16_t>(r[10] & 0xFF), static_cast<uint16_t>(r[12] & 0xFF)};
  for (int32_t k = 0; k < kF2Sections; ++k) {
    if (codes[k] == 0) continue;
    const double w = 6.283185307179586 * hzPerCode[k] * codes[k];
    out[k] = {1 / (w * w), damping[k] / w};
  }
}

// Rs compensation (switch 38 bit 1 on): DAC x (10 with switch 38 bit 2, else
// 1) x the range gain / 20500 ohm.
double RsCompensation(const uint16_t* r) {
  if ((r[38] & 2) == 0) return 0;
  return (r[23] & 0xFFF) * ((r[38] & 4) != 0 ? 10.0 : 1.0) * RangeGain(r) / 20500.0;
}

// Its time constant: 100 us slow (switch 38 bit 3), else by filter 1's setting.
double RsTau(const uint16_t* r) {
  if ((r[38] & 8) != 0) return 1e-4;
  switch (r[28]) {
    case 1: return 1e-6;
    case 2: return 5e-6;
    case 4: return 1e-5;
    case 8: return 2e-6;
    default: return 5e-6;
  }
}
}  // namespace

namespace {

// The cell's linear network as a state-space system driven by two inputs
// held over each step: the command (the DAC's value) and the pipette offset.
// States: the interface's output filter on the command, the stimulus
// filter, membrane and second compartment, the filtered pipette charging
// current, the C-fast and C-slow compensations, the access current the Rs
// compensation sees, the sections of filter 1 on the monitor and the
// interface's input filter. A step advances it by the exact solution for inputs held
// constant over the step, x' = Phi x + Gamma u, so a sine comes out with the
// network's own amplitude and phase at any sample interval.
constexpr int32_t kStim1 = 0, kStim = 1, kVm = 2, kV2 = 3, kPip = 4, kFast = 5, kSlow = 6, kRs = 7, kFast1 = 8,
                  kDac = 9, kMon = 10;
// the monitor's filter states: two per section of filter 1, then the
// interface's input filter, then two per section of filter 2
constexpr int32_t kMonStates = 2 * (kSections + 1 + kF2Sections);
// the voltage monitor through the interface's input filter, as every input
constexpr int32_t kVmonIn = kMon + kMonStates;
constexpr int32_t kStates = kVmonIn + 1, kInputs = 3;  // inputs: command, offset, open-circuit potential

struct Network {
  double A[kStates][kStates];
  double B[kStates][kInputs];
  // Outputs as rows over [states, inputs]: the monitor current before
  // filter 1, the cell current, the compensation, the applied potential.
  double current[kStates + kInputs], cell[kStates + kInputs], compensation[kStates + kInputs],
      applied[kStates + kInputs];
  double monitor[kStates + kInputs];  // the monitor current after the filters (Imon2)
  double mux[kStates + kInputs];      // the current ahead of filter 2 (Imon1)
  double vmon[kStates + kInputs];     // the applied potential through the interface's input filter
  double dt;
};

struct Discrete {
  Network net{};
  double Phi[kStates][kStates];
  double Gamma[kStates][kInputs];
  bool valid = false;
  size_t kept = 0;  // its entry among the propagators kept (gPropagators)
  uint64_t keptMade = 0;  // that entry's number (Propagated::made)
};
// What the network is built from: the cell's parameters, the register image,
// whether the patch broke in, and the step. While they stay as they were,
// a step reuses the network and its propagator as they are: the network is
// built (and compared with the last) only when one of them changes, so a
// sample costs the product of the state with the propagator. Copied and
// compared as bytes: a copy made by memcpy matches its source, padding
// included, and a mismatch only builds the network once more.
struct Inputs {
  Params params;
  uint16_t registers[AmplSim::kRegisters];
  bool brokenIn;
  double dt;
};

// A headstage's network in its discrete form, its state and what it was
// built from (gSolver: the selected headstage's).
struct Solver {
  Discrete discrete;
  double x[kStates] = {};
  Inputs inputs{};
};
Solver gSolvers[kHeadstages];
Solver* gSolver = &gSolvers[0];

// The network of the parameters and the register image.
Network Build(const uint16_t* r, double dt) {
  const Params& p = gH->params;
  Network n{};
  n.dt = dt;
  const int32_t u1 = kStates + 1;  // the offset column of the output rows
  const bool hasSeal = p.rSeal > 0;
  // current clamp: the headstage injects the command times ccScale
  const bool resistor = p.calibrationResistor > 0;
  const bool cc = (r[33] & 8) != 0 && !resistor;
  // sealed on the cell: nothing behind the pipette but the seal
  const bool sealed = p.onCell && !gH->state.brokenIn && !resistor;
  // stimulus filter on the command: two first-order stages of 10.5 us when
  // it is on, of 0.5 us when it is off
  const double tauS = StimulusTau(r);
  // the interface's output filter in front of it
  if (p.outputTau > 0) {
    n.A[kDac][kDac] = -1 / p.outputTau;
    n.B[kDac][0] = 1 / p.outputTau;
    n.A[kStim1][kDac] = 1 / tauS;
  } else {
    n.A[kDac][kDac] = -1 / 1e-6;  // unused: stays at rest
    n.B[kStim1][0] = 1 / tauS;
  }
  n.A[kStim1][kStim1] = -1 / tauS;
  n.A[kStim][kStim1] = 1 / tauS;
  n.A[kStim][kStim] = -1 / tauS;
  // d(command after the filter)/dt as a row over the states and inputs
  double slope[kStates + kInputs] = {};
  slope[kStim1] = 1 / tauS;
  slope[kStim] = -1 / tauS;
  // the pipette as the headstage drives it: the filtered command, the
  // offset (pipette offset and Vp-offset DAC) and Rc times the access current
  const double rc = cc ? 0.0 : RsCompensation(r);
  double vpe[kStates + kInputs] = {};
  double access[kStates + kInputs] = {};
  if (cc && sealed) {
    // the injected current flows through the seal alone
    vpe[kStim] = p.ccScale * (hasSeal ? p.rSeal : 1e12);
  } else if (cc) {
    // the injected current I divides between the seal and the access
    // resistance: the pipette floats at (I Rs + vm) Rseal / (Rs + Rseal)
    const double k = hasSeal ? p.rSeal / (p.rAccess + p.rSeal) : 1.0;
    vpe[kStim] = p.ccScale * p.rAccess * k;
    vpe[kVm] = k;
    access[kStim] = p.ccScale * k;
    if (hasSeal) access[kVm] = -1 / (p.rAccess + p.rSeal);
  } else {
    vpe[kStim] = 1;
    vpe[u1] = 1;
    vpe[kRs] = rc;
    // access current (vpe - vm) / Ra; with the calibration resistor in place
    // of the cell, the current through it
    if (!sealed) {
      for (int32_t i = 0; i < kStates + kInputs; ++i) access[i] = vpe[i] / (resistor ? p.calibrationResistor : p.rAccess);
      if (!resistor) access[kVm] -= 1 / p.rAccess;
    }
  }
  auto addRow = [&](int32_t state, const double* row, double scale) {
    for (int32_t i = 0; i < kStates; ++i) n.A[state][i] += scale * row[i];
    for (int32_t k = 0; k < kInputs; ++k) n.B[state][k] += scale * row[kStates + k];
  };
  // membrane: Cm dvm/dt = access current - vm / Rm (- to the second compartment)
  if (resistor || sealed) {
    n.A[kVm][kVm] = -1 / 1e-6;  // no cell (or none reached yet): stays at rest
  } else {
    addRow(kVm, access, 1 / p.cMembrane);
    // the membrane resistance returns to the open-circuit potential
    n.A[kVm][kVm] -= 1 / (p.rMembrane * p.cMembrane);
    n.B[kVm][2] += 1 / (p.rMembrane * p.cMembrane);
  }
  if (p.cSlow2 > 0 && !resistor && !sealed) {
    n.A[kVm][kVm] -= 1 / (p.rSlow2 * p.cMembrane);
    n.A[kVm][kV2] += 1 / (p.rSlow2 * p.cMembrane);
    n.A[kV2][kV2] = -1 / (p.rSlow2 * p.cSlow2);
    n.A[kV2][kVm] = 1 / (p.rSlow2 * p.cSlow2);
  } else {
    n.A[kV2][kV2] = -1 / 1e-6;  // unused: stays at rest
  }
  // pipette capacitance: its charging current Cp dvp/dt through tauPipette
  n.A[kPip][kPip] = -1 / p.tauPipette;
  addRow(kPip, slope, p.cPipette / p.tauPipette);
  // C-fast: C-fast 1 is the fast component (0.5 us, the shortest step),
  // C-fast 2 follows the time constant of the register: Cf dV/dt each
  // In the extended C-fast range (switch 29 bit 2) the stage drives two
  // thirds of the 10 pF capacitor besides the 1 pF one.
  const double range = (r[29] & 4) != 0 ? 1.0 + 2.0 / 3.0 * 10.0 : 1.0;
  const double cf1 = (200.0 * (r[43] & 7) + (r[9] & 0xFF)) / 170.667 * 1e-12 * range;
  const double cf2 = (200.0 * (r[37] & 0xF) + (r[8] & 0xFF)) / 170.667 * 1e-12 * range;
  const double tau2 = std::max(((r[36] & 0xF) + 1) * 5e-7, 1e-9);
  n.A[kFast][kFast] = -1 / tau2;
  addRow(kFast, slope, cf2 / tau2);
  n.A[kFast1][kFast1] = -1 / kFast1Tau;
  addRow(kFast1, slope, cf1 / kFast1Tau);
  // C-slow: the compensation capacitor charged through G-series; its current
  // is Gs (V - vSlow)
  double gs = 0, cs = 0;
  const uint16_t cslowDac = r[20] & 0xFFF;
  const double injection = (r[42] & 1) != 0 ? 1e-12 : (r[42] & 2) != 0 ? 1e-11 : (r[43] & 8) != 0 ? 3e-13 : 0;
  if (cslowDac != 4080 && injection > 0) {  // 4080 switches C-slow off
    const int32_t segment = (r[34] & 0xF) | ((r[35] & 1) << 4);
    const double value = 2048.0 * segment + cslowDac;
    cs = value > 0 ? 1e4 * injection / value : 0;
    static const int16_t kGsSwitches[4] = {7, 3, 1, 0};
    static const double kGsGains[4] = {0.3, 1, 10, 100};
    gs = (r[21] & 0xFFF) * GainOfSegment((r[35] >> 1) & 7, kGsSwitches, kGsGains, 4) * injection / 0.41;
  }
  if (cs > 0 && gs > 0) {
    n.A[kSlow][kSlow] = -gs / cs;
    n.A[kSlow][kStim] = gs / cs;
  } else {
    gs = 0;
    n.A[kSlow][kSlow] = -1 / 1e-6;
  }
  // the access current as the Rs compensation sees it
  const double tauRs = RsTau(r);
  n.A[kRs][kRs] = -1 / tauRs;
  if (rc > 0) addRow(kRs, access, 1 / tauRs);
  // outputs
  for (int32_t i = 0; i < kStates + kInputs; ++i) {
    n.cell[i] = (resistor || !hasSeal || cc ? 0.0 : vpe[i] / p.rSeal) + access[i];
    n.applied[i] = vpe[i];
  }
  if (cc) {
    // the monitor shows the injected current; the voltage monitor the
    // floating pipette with its offset
    for (double& v : n.cell) v = 0;
    n.cell[kStim] = p.ccScale;
    n.applied[u1] = 1;
  } else {
    if (!resistor) n.cell[kPip] += 1;
    n.applied[u1] = 0;  // the voltage monitor shows the command and the Rs correction
    const double gLeak = (r[22] & 0xFFF) * ((r[38] & 1) != 0 ? 10.0 : 1.0) / (409.6 * RangeGain(r));
    n.compensation[kFast] = 1;
    n.compensation[kFast1] = 1;
    n.compensation[kStim] = gs + gLeak;
    n.compensation[kSlow] = -gs;
  }
  for (int32_t i = 0; i < kStates + kInputs; ++i) n.current[i] = n.cell[i] - n.compensation[i];
  // filter 1's sections on the monitor current, then the interface's input
  // filter; the last state is the monitor
  Section sections[kSections + 1 + kF2Sections];
  Filter1Sections(r, sections);
  sections[kSections].b = p.inputTau;
  Filter2Sections(r, sections + kSections + 1);
  double in[kStates + kInputs];
  std::copy(std::begin(n.current), std::end(n.current), in);
  for (int32_t k = 0; k < kSections + 1 + kF2Sections; ++k) {
    // the multiplexer reads the current ahead of filter 2
    if (k == kSections + 1) std::copy(std::begin(in), std::end(in), n.mux);
    const Section& f = sections[k];
    const int32_t y = kMon + 2 * k, z = y + 1;  // output, its derivative over w0
    auto input = [&](int32_t state, double scale) {
      for (int32_t i = 0; i < kStates; ++i) n.A[state][i] += scale * in[i];
      for (int32_t j = 0; j < kInputs; ++j) n.B[state][j] += scale * in[kStates + j];
    };
    if (z < kStates) n.A[z][z] = -1 / 1e-6;  // unused unless second order
    if (f.a > 0) {
      // a y'' + b y' + y = in with z = y' / w0, w0 = 1 / sqrt(a): y' = w0 z,
      // z' = w0 (in - y) - (b / a) z (states of the output's own scale, so
      // the exponential keeps its precision)
      const double w0 = 1 / std::sqrt(f.a);
      n.A[y][z] = w0;
      input(z, w0);
      n.A[z][z] = -f.b / f.a;
      n.A[z][y] = -w0;
    } else if (f.b > 0) {
      input(y, 1 / f.b);
      n.A[y][y] = -1 / f.b;
    } else {
      n.A[y][y] = -1 / 1e-6;  // no section: unused, the signal passes
      continue;
    }
    std::fill(std::begin(in), std::end(in), 0.0);
    in[y] = 1;
  }
  std::copy(std::begin(in), std::end(in), n.monitor);
  // The voltage monitor passes the interface's input filter as the current
  // monitor does (not the current path's filters).
  if (p.inputTau > 0) {
    for (int32_t i = 0; i < kStates; ++i) n.A[kVmonIn][i] += n.applied[i] / p.inputTau;
    for (int32_t j = 0; j < kInputs; ++j) n.B[kVmonIn][j] += n.applied[kStates + j] / p.inputTau;
    n.A[kVmonIn][kVmonIn] -= 1 / p.inputTau;
    n.vmon[kVmonIn] = 1;
  } else {
    n.A[kVmonIn][kVmonIn] = -1 / 1e-6;  // unused: the potential passes
    std::copy(std::begin(n.applied), std::end(n.applied), n.vmon);
  }
  return n;
}

// exp(M) of an m x m matrix by scaling and squaring with a Taylor series.
void Exponential(std::vector<double>& m, int32_t size) {
  double norm = 0;
  for (int32_t i = 0; i < size; ++i) {
    double row = 0;
    for (int32_t j = 0; j < size; ++j) row += std::fabs(m[static_cast<size_t>(i * size + j)]);
    norm = std::max(norm, row);
  }
  int32_t squarings = 0;
  while (norm > 0.25 && squarings < 60) {
    norm /= 2;
    ++squarings;
  }
  const double scale = std::ldexp(1.0, -squarings);
  for (double& v : m) v *= scale;
  // (by rows through plain pointers: the product is taken at every change
  // of the cell's step, and the checked build's indexing would cost more
  // than the arithmetic)
  auto multiply = [size](const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> c(static_cast<size_t>(size * size), 0.0);
    const double* const pa = a.data();
    const double* const pb = b.data();
    double* const pc = c.data();
    for (int32_t i = 0; i < size; ++i) {
      const double* const ai = pa + i * size;
      double* const ci = pc + i * size;
      for (int32_t k = 0; k < size; ++k) {
        const double x = ai[k];
        if (x == 0) continue;
        const double* const bk = pb + k * size;
        for (int32_t j = 0; j < size; ++j) ci[j] += x * bk[j];
      }
    }
    return c;
  };
  std::vector<double> result(static_cast<size_t>(size * size), 0.0), term(static_cast<size_t>(size * size), 0.0);
  for (int32_t i = 0; i < size; ++i) result[static_cast<size_t>(i * size + i)] = term[static_cast<size_t>(i * size + i)] = 1;
  for (int32_t k = 1; k <= 18; ++k) {
    term = multiply(term, m);
    for (double& v : term) v /= k;
    for (size_t i = 0; i < result.size(); ++i) result[i] += term[i];
  }
  for (int32_t i = 0; i < squarings; ++i) result = multiply(result, result);
  m = result;
}

// Phi and Gamma of the network over a time t: the exponential of the
// augmented matrix [[A, B], [0, 0]] times t.
void Propagator(const Network& n, double t, double (&phi)[kStates][kStates], double (&gamma)[kStates][kInputs]) {
  constexpr int32_t size = kStates + kInputs;
  std::vector<double> m(static_cast<size_t>(size * size), 0.0);
  for (int32_t i = 0; i < kStates; ++i) {
    for (int32_t j = 0; j < kStates; ++j) m[static_cast<size_t>(i * size + j)] = n.A[i][j] * t;
    for (int32_t k = 0; k < kInputs; ++k) m[static_cast<size_t>(i * size + kStates + k)] = n.B[i][k] * t;
  }
  Exponential(m, size);
  for (int32_t i = 0; i < kStates; ++i) {
    for (int32_t j = 0; j < kStates; ++j) phi[i][j] = m[static_cast<size_t>(i * size + j)];
    for (int32_t k = 0; k < kInputs; ++k) gamma[i][k] = m[static_cast<size_t>(i * size + kStates + k)];
  }
}

// The propagators of the networks met lately. A run moves between a few
// settings again and again (a method's ranges and sample intervals, a
// protocol's sweeps, a pause's last stretch between two steps of the
// interval), and one exponential costs as much as thousands of samples: a
// network met before takes its propagator from here. A propagator follows
// from its network alone, so an entry holds for the life of the process
// and changes with the cell or the sampling only by being another entry.
// The oldest entry makes way for a new one.
//
// Each entry keeps besides, for the first part of its step up to an
// instant inside it at which the interface will read the monitors
// (Advance), the monitors' rows over the state and the inputs at the
// step's start: the propagator over that part taken into the rows, one for
// each of the last few lengths of that part, which the sample interval and
// the delays fix. Reading at those instants costs three products of a row
// with the state, not the state's own product with a propagator.
enum Monitors : int32_t { kMonitorRow, kMuxRow, kVmonRow, kMonitorRows };
struct Inner {
  double t = 0;
  double rows[kMonitorRows][kStates + kInputs];
};
constexpr size_t kInnersKept = 4;
struct Propagated {
  Network net;
  uint64_t hash = 0;  // of the network's bytes (HashOf)
  double Phi[kStates][kStates];
  double Gamma[kStates][kInputs];
  Inner inners[kInnersKept];
  size_t innerCount = 0, oldestInner = 0;
  uint64_t made = 0;  // which entry this is (gMade when it was made)
};
// A calibration's C-fast table meets some 600 networks again and again:
// they all stay (some 18 kB each), found through their hash.
constexpr size_t kPropagatorsKept = 1024;
std::vector<Propagated> gPropagators;
std::unordered_multimap<uint64_t, size_t> gPropagatorIndex;
size_t gOldestPropagator = 0;
// The entries made so far: a headstage's entry is still its own while its
// number is the one the headstage took (the other headstage's networks
// may have made way for theirs in its place).
uint64_t gMade = 0;

// FNV-1a over the network's bytes: networks compared as bytes (padding
// included, see Inputs) hash alike when they are alike.
uint64_t HashOf(const Network& n) {
  const auto* const bytes = reinterpret_cast<const unsigned char*>(&n);
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < sizeof n; ++i) {
    h ^= bytes[i];
    h *= 1099511628211ull;
  }
  return h;
}

// The propagator of the selected headstage's network over the part `t` of its step. Parts
// that differ by the rounding of the sample times only (the sample interval
// is a difference of two clock readings) share one: the values then belong
// to the kept part's length, which the caller takes as their time.
void Discretize(const Network& n);

const Inner& InnerOf(double t) {
  if (gPropagators[gSolver->discrete.kept].made != gSolver->discrete.keptMade) {
    const Network n = gSolver->discrete.net;
    Discretize(n);
  }
  Propagated& e = gPropagators[gSolver->discrete.kept];
  const double same = 1e-9 * e.net.dt;
  for (size_t i = 0; i < e.innerCount; ++i)
    if (std::fabs(e.inners[i].t - t) <= same) return e.inners[i];
  size_t at = e.innerCount;
  if (at < kInnersKept) {
    ++e.innerCount;
  } else {
    at = e.oldestInner;
    e.oldestInner = (e.oldestInner + 1) % kInnersKept;
  }
  Inner& made = e.inners[at];
  double phi[kStates][kStates], gamma[kStates][kInputs];
  Propagator(e.net, t, phi, gamma);
  // a row r over [x(t), u] is, with x(t) = Phi x + Gamma u, the row
  // [r_x Phi, r_x Gamma + r_u] over the state at the step's start
  const double* const outputs[kMonitorRows] = {e.net.monitor, e.net.mux, e.net.vmon};
  for (int32_t k = 0; k < kMonitorRows; ++k) {
    const double* const r = outputs[k];
    double* const row = made.rows[k];
    for (int32_t j = 0; j < kStates; ++j) {
      double v = 0;
      for (int32_t i = 0; i < kStates; ++i) v += r[i] * phi[i][j];
      row[j] = v;
    }
    for (int32_t j = 0; j < kInputs; ++j) {
      double v = r[kStates + j];
      for (int32_t i = 0; i < kStates; ++i) v += r[i] * gamma[i][j];
      row[kStates + j] = v;
    }
  }
  made.t = t;
  return made;
}

void Discretize(const Network& n) {
  gSolver->discrete.net = n;
  gSolver->discrete.valid = true;
  const uint64_t hash = HashOf(n);
  const auto same = gPropagatorIndex.equal_range(hash);
  for (auto it = same.first; it != same.second; ++it) {
    const Propagated& kept = gPropagators[it->second];
    if (std::memcmp(&kept.net, &n, sizeof n) != 0) continue;
    std::memcpy(gSolver->discrete.Phi, kept.Phi, sizeof kept.Phi);
    std::memcpy(gSolver->discrete.Gamma, kept.Gamma, sizeof kept.Gamma);
    gSolver->discrete.kept = it->second;
    gSolver->discrete.keptMade = kept.made;
    return;
  }
  Propagator(n, n.dt, gSolver->discrete.Phi, gSolver->discrete.Gamma);
  size_t at = gPropagators.size();
  if (at < kPropagatorsKept) {
    gPropagators.emplace_back();
  } else {
    at = gOldestPropagator;
    gOldestPropagator = (gOldestPropagator + 1) % kPropagatorsKept;
    const auto old = gPropagatorIndex.equal_range(gPropagators[at].hash);
    for (auto it = old.first; it != old.second; ++it) {
      if (it->second != at) continue;
      gPropagatorIndex.erase(it);
      break;
    }
  }
  Propagated& made = gPropagators[at];
  made.net = n;
  made.hash = hash;
  gPropagatorIndex.emplace(hash, at);
  std::memcpy(made.Phi, gSolver->discrete.Phi, sizeof made.Phi);
  std::memcpy(made.Gamma, gSolver->discrete.Gamma, sizeof made.Gamma);
  made.innerCount = made.oldestInner = 0;
  made.made = ++gMade;
  gSolver->discrete.kept = at;
  gSolver->discrete.keptMade = made.made;
}


bool SameInputs(const uint16_t* r, double dt) {
  return gSolver->discrete.valid && dt == gSolver->inputs.dt && gSolver->inputs.brokenIn == gH->state.brokenIn &&
         std::memcmp(gSolver->inputs.registers, r, sizeof gSolver->inputs.registers) == 0 &&
         std::memcmp(&gSolver->inputs.params, &gH->params, sizeof gH->params) == 0;
}

void KeepInputs(const uint16_t* r, double dt) {
  std::memcpy(&gSolver->inputs.params, &gH->params, sizeof gH->params);
  std::memcpy(gSolver->inputs.registers, r, sizeof gSolver->inputs.registers);
  gSolver->inputs.brokenIn = gH->state.brokenIn;
  gSolver->inputs.dt = dt;
}


void ForgetNetwork() {
  gSolver->discrete.valid = false;
  std::fill(std::begin(gSolver->x), std::end(gSolver->x), 0.0);
}

// The state at rest for held inputs: A x + B u = 0.
void Rest(const Network& n, const double* u) {
  double m[kStates][kStates + 1];
  for (int32_t i = 0; i < kStates; ++i) {
    for (int32_t j = 0; j < kStates; ++j) m[i][j] = n.A[i][j];
    m[i][kStates] = 0;
    for (int32_t k = 0; k < kInputs; ++k) m[i][kStates] -= n.B[i][k] * u[k];
  }
  for (int32_t c = 0; c < kStates; ++c) {
    int32_t pivot = c;
    for (int32_t i = c + 1; i < kStates; ++i)
      if (std::fabs(m[i][c]) > std::fabs(m[pivot][c])) pivot = i;
    if (m[pivot][c] == 0) return;
    for (int32_t j = 0; j <= kStates; ++j) std::swap(m[c][j], m[pivot][j]);
    for (int32_t i = 0; i < kStates; ++i) {
      if (i == c) continue;
      const double f = m[i][c] / m[c][c];
      for (int32_t j = c; j <= kStates; ++j) m[i][j] -= f * m[c][j];
    }
  }
  for (int32_t i = 0; i < kStates; ++i) gSolver->x[i] = m[i][kStates] / m[i][i];
}

double RowOf(const double* row, const double* x, const double* u) {
  double v = 0;
  for (int32_t k = 0; k < kInputs; ++k) v += row[kStates + k] * u[k];
  for (int32_t i = 0; i < kStates; ++i) v += row[i] * x[i];
  return v;
}

double Row(const double* row, const double* u) { return RowOf(row, gSolver->x, u); }

// Keeps the step's values in the history, back to the longest delay asked for.
void Keep(State::Sample now, double longest) {
  State& s = gH->state;
  s.line.push_back(now);
  const double t = s.time - longest;
  while (s.line.size() > 2 && s.line[1].time <= t) s.line.pop_front();
}

// The values as they were the delay ago, linear between the steps' values.
State::Sample Delayed(double delay) {
  const State& s = gH->state;
  const double t = s.time - delay;
  if (delay <= 0) return s.line.back();
  size_t i = 0;
  while (i + 2 < s.line.size() && s.line[i + 1].time <= t) ++i;
  if (s.line.size() < 2 || t <= s.line[i].time) return s.line[i];
  const State::Sample& a = s.line[i];
  const State::Sample& b = s.line[i + 1];
  if (t >= b.time) return b;
  const double x = (t - a.time) / (b.time - a.time);
  return {t, a.monitor + (b.monitor - a.monitor) * x, a.mux + (b.mux - a.mux) * x,
          a.applied + (b.applied - a.applied) * x};
}

}  // namespace

namespace {
// Advances the network by `dt` at the held inputs `u` and keeps the
// monitors' values at the new time and at the times `before` (at most two,
// each taken modulo the step) before its end: the moments the interface
// reads the voltage and the current monitor when later steps of the same
// length end one sample interval and a whole number of steps after this
// one, so that a level of the staircase, and a current turning within a
// step, are read as they stand there, not as a line between the steps'
// ends.
void Advance(const double* u, double dt, const uint16_t* r, double longest, const double (&before)[2]) {
  State& s = gH->state;
  if (gSolver->discrete.valid && std::fabs(dt - gSolver->discrete.net.dt) <= 1e-5 * gSolver->discrete.net.dt) dt = gSolver->discrete.net.dt;
  if (!SameInputs(r, dt)) {
    const Network built = Build(r, dt);
    if (!gSolver->discrete.valid || std::memcmp(&built, &gSolver->discrete.net, sizeof built) != 0) Discretize(built);
    KeepInputs(r, dt);
  }
  const Network& n = gSolver->discrete.net;
  if (s.first) {
    Rest(n, u);
    s.first = false;
  }
  double parts[2];
  for (int32_t k = 0; k < 2; ++k) parts[k] = dt - std::fmod(before[k], dt);
  if (parts[1] < parts[0]) std::swap(parts[0], parts[1]);
  for (int32_t k = 0; k < 2; ++k) {
    const double part = parts[k];
    if (part <= 1e-3 * dt || part >= (1 - 1e-3) * dt || (k == 1 && part - parts[0] <= 1e-3 * dt)) continue;
    const Inner& at = InnerOf(part);
    Keep({s.time + at.t, Row(at.rows[kMonitorRow], u), Row(at.rows[kMuxRow], u), Row(at.rows[kVmonRow], u)},
         longest);
  }
  double next[kStates];
  for (int32_t i = 0; i < kStates; ++i) {
    double v = 0;
    for (int32_t k = 0; k < kInputs; ++k) v += gSolver->discrete.Gamma[i][k] * u[k];
    for (int32_t j = 0; j < kStates; ++j) v += gSolver->discrete.Phi[i][j] * gSolver->x[j];
    next[i] = v;
  }
  std::copy(next, next + kStates, gSolver->x);
  s.cell = Row(n.cell, u);
  s.compensation = Row(n.compensation, u);
  s.applied = Row(n.applied, u);
  s.time += dt;
  Keep({s.time, Row(n.monitor, u), Row(n.mux, u), Row(n.vmon, u)}, longest);
}

}  // namespace

namespace {
double ReadMonitor(const uint16_t* r);
}  // namespace

double Step(double command, double dt, const uint16_t* r) { return StepOf(command, dt, dt, r); }

double StepOf(double command, double dt, double interval, const uint16_t* r) {
  const Params& p = gH->params;
  State& s = gH->state;
  if (dt <= 0) dt = 1e-5;
  const double vpOffset = (static_cast<double>(r[16] & 0xFFF) - 2048.0) / 10240.0;
  // in current clamp the CC offset DAC's distance from the zero of the CC
  // gain in force joins the command (0.15 mV a unit)
  if ((r[33] & 8) != 0 && p.calibrationResistor <= 0)
    command += (static_cast<double>(r[15] & 0xFFF) - p.ccOffsetZeros[CCSim::CCGainOf(r)]) * kCCOffsetPerUnit;
  const double u[kInputs] = {command, p.pipetteOffset + vpOffset, p.eoc};
  if (interval <= 0) interval = dt;
  // Both monitors pass the interface's input filter and are read at one
  // instant, one sample interval and the interface's DA-to-AD delay back,
  // as its converter takes them: the voltage monitor shows the level of the
  // staircase (or the filtered command) standing there, the current monitor
  // the current path's delay earlier. Advance keeps the values at those
  // instants inside a step, so neither is a line drawn between two steps'
  // ends.
  const double interfaceDelay = interval + p.delay;
  const double delay = interfaceDelay + PathDelay(p.filterGeneration, RangeOf(r));
  const double longest = std::max(delay, interfaceDelay + interval);
  Advance(u, dt, r, longest, {p.delay, delay - interval});
  s.interval = interval;
  s.vmon = Delayed(interfaceDelay).applied;
  return ReadMonitor(r);
}

namespace {
// The current monitor as the interface reads it at the model's time: one
// sample interval of the last step, its DA-to-AD delay and the current
// path's delay back; the multiplexer's signal kept beside it.
double ReadMonitor(const uint16_t* r) {
  const Params& p = gH->params;
  State& s = gH->state;
  State::Sample out = Delayed(s.interval + p.delay + PathDelay(p.filterGeneration, RangeOf(r)));
  if (p.noise > 0) {
    const double noise = p.noise * Gaussian();
    out.monitor += noise;
    out.mux += noise;
  }
  const double gain = CurrentGain(r);
  s.mux = std::clamp(out.mux * gain, -10.0, 10.0);
  return std::clamp(out.monitor * gain, -10.0, 10.0);
}
}  // namespace

double MuxMonitor() { return gH->state.mux; }

namespace {
// The extended stimulus range (switch 29 bit 3 of the latched board, the
// reference doubled): the command takes five times the stimulus DAC's
// volts, and the voltage monitor gives a fifth of its volts per volt.
constexpr double kExtendedRange = 5;
double RangeFactor() {
  const int32_t board = CellBoard();
  return board >= 0 && (AmplSim::Registers(gH->link.rack, board)[29] & 8) != 0 ? kExtendedRange : 1.0;
}
}  // namespace

double CellCurrent() { return gH->state.cell; }
double CompensationCurrent() { return gH->state.compensation; }

namespace {

// What the selected headstage's cell answers on `input`.
int16_t HeadstageInput(int32_t input, int16_t loopback, double time) {
  if (input == gH->link.vmon && input != gH->link.input && input != gH->link.mux) {
    // The interface's converter takes all inputs of a frame at one instant:
    // the voltage monitor read first in its frame (a current-clamp
    // recording's response, its current beside it) moves the cell on to
    // its own time, and the current monitor read after it in the same frame
    // reads at that instant; read after the current monitor it shows the
    // instant that one set.
    NoteRead(input, time);
    if (gH->link.leader == input && time > gH->link.lastTime) {
      const int32_t board = CellBoard();
      if (board >= 0) MoveOn(time, CommandNow(), AmplSim::Registers(gH->link.rack, board));
      gH->link.lastTime = time;
      gH->link.monitorRead = false;
      gH->link.vmonMoved = true;
    } else {
      StepUnlessMonitored(time);
      gH->link.vmonMoved = false;
    }
    return ToUnits(VoltageMonitor());
  }
  if (input != gH->link.input && input != gH->link.mux) return loopback;
  int32_t board = CellBoard();
  if (board < 0) return 0;
  const int32_t muxChannel = AmplSim::Registers(gH->link.rack, board)[41] & 0xF;
  if (input != gH->link.input && muxChannel == kMuxStimulus) {
    // The stimulus channel carries the pipette potential the headstage
    // applies in stimulus-DAC volts, inverted.
    StepUnlessMonitored(time);
    return ToUnits(std::clamp(-gH->state.applied / (gH->link.stimulusScale * RangeFactor()), -10.0, 10.0));
  }
  if (input != gH->link.input && muxChannel != 14) return loopback;
  double command = loopback / gH->link.unitsPerVolt * gH->link.stimulusScale * RangeFactor();
  gH->link.lastCommand = command;
  gH->link.monitorRead = true;
  double volts = 0;
  if (input == gH->link.input) NoteRead(input, time);
  if (input == gH->link.input && gH->link.vmonMoved && gH->link.leader == gH->link.vmon && time >= gH->link.lastTime) {
    // the voltage monitor led this frame: the same instant, the cell not moved
    volts = ReadMonitor(AmplSim::Registers(gH->link.rack, board));
  } else {
    volts = MoveOn(time, command, AmplSim::Registers(gH->link.rack, board));
    gH->link.lastTime = time;
  }
  if (input == gH->link.input) gH->link.vmonMoved = false;
  if (input != gH->link.input) volts = MuxMonitor();
  double units = std::round(volts * gH->link.unitsPerVolt);
  return static_cast<int16_t>(std::clamp(units, -32768.0, 32767.0));
}

void SelectHeadstage(int32_t headstage) {
  const int32_t n = headstage >= 0 && headstage < kHeadstages ? headstage : 0;
  gH = &gHeadstages[n];
  gSolver = &gSolvers[n];
}

// The headstage cabled to `input`: a further headstage whose current
// monitor, multiplexer or voltage monitor it is, else the first.
int32_t HeadstageOf(int32_t input) {
  for (int32_t n = 1; n < kHeadstages; ++n) {
    const Link& l = gHeadstages[n].link;
    if (l.attached && (input == l.input || input == l.mux || input == l.vmon)) return n;
  }
  return 0;
}

// The selected headstage hears an output's value (its command when it is
// the output that drives it).
void HeadstageOutput(int32_t output, int16_t value, double time) {
  if (output != gH->link.commandOutput) return;
  const double command = value / gH->link.outputUnitsPerVolt * gH->link.stimulusScale * RangeFactor();
  if (!gH->link.outputSeen) gH->link.commandBefore = command;
  gH->link.outputSeen = true;
  gH->link.outputCommand = command;
  gH->link.changes.push_back({time, command});
  if (gH->link.changes.size() > kMaxChanges) {
    gH->link.commandBefore = gH->link.changes.front().command;
    gH->link.changes.pop_front();
  }
  if (OnCell() && std::fabs(command) > kBreakInPotential) gH->state.brokenIn = true;
}

}  // namespace

void Select(int32_t headstage) { SelectHeadstage(headstage); }

int32_t Selected() { return static_cast<int32_t>(gH - gHeadstages); }

int16_t Input(int32_t, int32_t input, int16_t loopback, double time) {
  const int32_t was = Selected();
  SelectHeadstage(HeadstageOf(input));
  const int16_t value = HeadstageInput(input, loopback, time);
  SelectHeadstage(was);
  return value;
}

void Attach(int32_t monitorInput, double unitsPerVolt, double stimulusScale, double sampleInterval) {
  gH->link = Link();
  gH->link.input = monitorInput;
  gH->link.unitsPerVolt = unitsPerVolt;
  gH->link.stimulusScale = stimulusScale;
  gH->link.interval = sampleInterval;
  gH->link.attached = true;
  AmplSim::SetAnswer(&Input);
  AmplSim::SetStartHook(&Started);
}

void Started(int32_t, double) {
  for (Headstage& h : gHeadstages) {
    h.link.leader = -1;
    h.link.lastRead = -1;
    h.link.spacing = 0;
    h.link.vmonMoved = false;
  }
}

void Detach() { gH->link = Link(); }

void AttachMux(int32_t muxInput) { gH->link.mux = muxInput; }

void PlaceOnBoard(int32_t board, int32_t rack) {
  gH->link.board = board;
  gH->link.rack = rack >= 0 && rack < AmplSim::kRacks ? rack : 0;
}

void AttachVmon(int32_t vmonInput, double gain) {
  gH->link.vmon = vmonInput;
  gH->link.vmonGain = gain;
}

double VoltageMonitor() { return std::clamp(gH->state.vmon * gH->link.vmonGain / RangeFactor(), -10.0, 10.0); }

void AttachCommandOutput(int32_t output, double unitsPerVolt) {
  gH->link.commandOutput = output;
  gH->link.outputUnitsPerVolt = unitsPerVolt > 0 ? unitsPerVolt : 3200;
}

void AnalogOutput(void*, int32_t, int32_t output, int16_t value, double time) {
  const int32_t was = Selected();
  for (int32_t n = 0; n < kHeadstages; ++n) {
    if (n > 0 && !gHeadstages[n].link.attached) continue;
    SelectHeadstage(n);
    HeadstageOutput(output, value, time);
  }
  SelectHeadstage(was);
}

void Mdk88Analog(void* context, int32_t unit, int32_t dac, int16_t value, double time) {
  const int32_t output = AmplSim::Mdk88Output(unit, dac);
  if (output >= 0) AnalogOutput(context, AmplSim::kMdk88, output, value, time);
}

bool OnCell() { return gH->params.onCell && !gH->state.brokenIn && gH->params.calibrationResistor <= 0; }

}  // namespace AmplCell
