#include "sim/amplifier/AmplCell.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <utility>

#include "sim/amplifier/AmplSim.h"

namespace AmplCell {

namespace {

constexpr double kFast1Tau = 5e-7;

struct State {
  double vm = 0, v2 = 0;         // membrane and second compartment
  double lastPipette = 0;        // pipette potential of the previous step
  double iPipette = 0;           // filtered pipette charging current
  double lastCommand = 0;
  double iFast = 0;              // filtered C-fast compensation (C-fast 2, its time constant)
  double iFast1 = 0;             // the fast component (C-fast 1)
  double vSlow = 0;              // C-slow compensation's filtered command
  double cell = 0, compensation = 0;
  double stim = 0;               // command after the stimulus filter
  double out1 = 0, out2 = 0;     // the two stages of filter 1 on the monitor
  double iRs = 0;                // access current as the Rs compensation sees it
  double applied = 0;            // pipette potential the headstage drives (the voltage monitor)
  double time = 0;               // model time (sum of the steps)
  std::deque<std::pair<double, double>> line;  // monitor history for the delay
  uint64_t random = 0x9E3779B97F4A7C15ull;
  bool first = true;
};

Params gParams;
State gState;

struct Link {
  int32_t input = 0;
  int32_t mux = -1;
  int32_t vmon = -1;
  double vmonGain = 10;
  double unitsPerVolt = 3200, stimulusScale = 0.1, interval = 1e-5, lastTime = -1;
} gLink;

double Gaussian() {
  auto uniform = [] {
    gState.random = gState.random * 6364136223846793005ull + 1442695040888963407ull;
    return (static_cast<double>(gState.random >> 11) + 0.5) / 9007199254740992.0;
  };
  double u1 = uniform(), u2 = uniform();
  return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
}

double GainOfSegment(int32_t sw, const int16_t* switches, const double* gains, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    if (switches[i] == sw) return gains[i];
  return gains[0];
}

}  // namespace

void Reset(const Params& params) {
  gParams = params;
  gState = State();
}

Params& Settings() { return gParams; }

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

namespace {
// One first-order stage with time constant tau over a step dt (exact for a
// constant input).
void LowPass(double& y, double x, double dt, double tau) { y += (1 - std::exp(-dt / std::max(tau, 1e-12))) * (x - y); }

// Filter 1 on the monitor as two equal first-order stages with the setting's
// -3 dB frequency (30 kHz at settings 1 and 3, 10 kHz at 2, else 100 kHz).
double MonitorTau(const uint16_t* r) {
  double hz = r[28] == 2 || r[28] == 8 ? 30e3 : r[28] == 4 ? 10e3 : 100e3;
  return 0.6436 / (6.283185307179586 * hz);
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
// The monitor as it was the headstage delay ago (linear between the steps).
double Delayed(double value, double dt) {
  State& s = gState;
  s.time += dt;
  s.line.emplace_back(s.time, value);
  double t = s.time - gParams.delay;
  while (s.line.size() > 2 && s.line[1].first <= t) s.line.pop_front();
  if (gParams.delay <= 0 || s.line.size() < 2 || t <= s.line.front().first) return s.line.front().second;
  const auto& a = s.line[0];
  const auto& b = s.line[1];
  if (t >= b.first) return b.second;
  return a.second + (b.second - a.second) * (t - a.first) / (b.first - a.first);
}
}  // namespace

double Step(double command, double dt, const uint16_t* r) {
  const Params& p = gParams;
  State& s = gState;
  if (dt <= 0) dt = 1e-5;
  // the stimulus filter (10 kHz, first order) acts on the command before the
  // headstage and the compensations
  if (s.first) s.stim = command;
  if ((r[33] & 4) != 0) LowPass(s.stim, command, dt, 1 / (6.283185307179586 * 10e3));
  else s.stim = command;
  command = s.stim;
  // pipette potential: the offset left after the Vp-offset DAC
  double vpOffset = (static_cast<double>(r[16] & 0xFFF) - 2048.0) / 10240.0;
  double vp = command + p.pipetteOffset + vpOffset;
  if (s.first) {
    s.lastPipette = vp;
    s.lastCommand = command;
    s.vm = vp * p.rMembrane / (p.rMembrane + p.rAccess);
    s.v2 = s.vm;
    s.vSlow = command;
    s.first = false;
  }
  // Series-resistance compensation: the pipette is driven with the command
  // plus Rc times the access current, delayed by the Rc time constant; the
  // loop is integrated in substeps short against that time constant.
  const double rc = RsCompensation(r);
  const double tauRs = RsTau(r);
  const int32_t substeps = rc > 0 ? std::clamp(static_cast<int32_t>(std::ceil(4 * dt / tauRs)), 1, 64) : 1;
  const double h = dt / substeps;
  double vpEffective = vp;
  for (int32_t i = 0; i < substeps; ++i) {
    vpEffective = vp + rc * s.iRs;
    // membrane (implicit Euler: stable for any step)
    double g = 1 / p.rAccess + 1 / p.rMembrane;
    double in = vpEffective / p.rAccess;
    if (p.cSlow2 > 0) {
      g += 1 / p.rSlow2;
      in += s.v2 / p.rSlow2;
    }
    double k = h / p.cMembrane;
    s.vm = (s.vm + k * in) / (1 + k * g);
    if (p.cSlow2 > 0) {
      double k2 = h / (p.cSlow2 * p.rSlow2);
      s.v2 = (s.v2 + k2 * s.vm) / (1 + k2);
    }
    if (rc > 0) LowPass(s.iRs, (vpEffective - s.vm) / p.rAccess, h, tauRs);
    else s.iRs = 0;
  }
  // pipette capacitance, filtered by its time constant
  double charge = p.cPipette * (vp - s.lastPipette) / dt;
  double a = 1 - std::exp(-dt / p.tauPipette);
  s.iPipette += a * (charge - s.iPipette);
  s.lastPipette = vp;
  double cell = vpEffective / p.rSeal + (vpEffective - s.vm) / p.rAccess + s.iPipette;

  // compensations of the register image
  double dV = command - s.lastCommand;
  s.lastCommand = command;
  double cf1 = (200.0 * (r[43] & 7) + (r[9] & 0xFF)) / 170.667 * 1e-12;
  double cf2 = (200.0 * (r[37] & 0xF) + (r[8] & 0xFF)) / 170.667 * 1e-12;
  double tau2 = ((r[36] & 0xF) + 1) * 5e-7;
  // C-fast 1 is the fast component (0.5 us, the shortest step); C-fast 2
  // follows the time constant of the register.
  s.iFast1 += (1 - std::exp(-dt / kFast1Tau)) * (cf1 * dV / dt - s.iFast1);
  s.iFast += (1 - std::exp(-dt / std::max(tau2, 1e-9))) * (cf2 * dV / dt - s.iFast);
  double compensation = s.iFast1 + s.iFast;
  uint16_t cslowDac = r[20] & 0xFFF;
  // the injection capacitor of the C-slow range: 0.3 pF, 1 pF or 10 pF
  double injection = (r[42] & 1) != 0 ? 1e-12 : (r[42] & 2) != 0 ? 1e-11 : (r[43] & 8) != 0 ? 3e-13 : 0;
  if (cslowDac != 4080 && injection > 0) {  // 4080 switches C-slow off
    int32_t segment = (r[34] & 0xF) | ((r[35] & 1) << 4);
    double value = 2048.0 * segment + cslowDac;
    double cs = value > 0 ? 1e4 * injection / value : 0;
    static const int16_t kGsSwitches[4] = {7, 3, 1, 0};
    static const double kGsGains[4] = {0.3, 1, 10, 100};
    double gs = (r[21] & 0xFFF) * GainOfSegment((r[35] >> 1) & 7, kGsSwitches, kGsGains, 4) * injection / 0.41;
    if (cs > 0 && gs > 0) {
      double before = s.vSlow;
      double ks = dt * gs / cs;
      s.vSlow = (s.vSlow + ks * command) / (1 + ks);
      compensation += cs * (s.vSlow - before) / dt;
    }
  }
  // G-leak: DAC x (10 with switch 38 bit 0, else 1) / (409.6 x the range gain)
  compensation += (r[22] & 0xFFF) * ((r[38] & 1) != 0 ? 10.0 : 1.0) / (409.6 * RangeGain(r)) * command;
  double current = cell - compensation;
  if (s.out1 == 0 && s.out2 == 0) s.out1 = s.out2 = current;
  double tauF = MonitorTau(r);
  LowPass(s.out1, current, dt, tauF);
  LowPass(s.out2, s.out1, dt, tauF);
  current = Delayed(s.out2, dt);
  if (p.noise > 0) current += p.noise * Gaussian();
  s.cell = cell;
  s.compensation = compensation;
  s.applied = command + (vpEffective - vp);
  return std::clamp(current * CurrentGain(r), -10.0, 10.0);
}

double CellCurrent() { return gState.cell; }
double CompensationCurrent() { return gState.compensation; }

namespace {
int16_t Answer(int32_t, int32_t input, int16_t loopback, double time) {
  if (input == gLink.vmon && input != gLink.input && input != gLink.mux) {
    double units = std::round(VoltageMonitor() * gLink.unitsPerVolt);
    return static_cast<int16_t>(std::clamp(units, -32768.0, 32767.0));
  }
  if (input != gLink.input && input != gLink.mux) return loopback;
  int32_t board = AmplSim::LatchedBoard(0);
  if (board < 0) return 0;
  if (input != gLink.input && (AmplSim::Registers(0, board)[41] & 0xF) != 14) return loopback;
  double dt = gLink.lastTime >= 0 && time > gLink.lastTime ? time - gLink.lastTime : gLink.interval;
  gLink.lastTime = time;
  double command = loopback / gLink.unitsPerVolt * gLink.stimulusScale;
  double volts = Step(command, dt, AmplSim::Registers(0, board));
  double units = std::round(volts * gLink.unitsPerVolt);
  return static_cast<int16_t>(std::clamp(units, -32768.0, 32767.0));
}
}  // namespace

void Attach(int32_t monitorInput, double unitsPerVolt, double stimulusScale, double sampleInterval) {
  gLink = Link();
  gLink.input = monitorInput;
  gLink.unitsPerVolt = unitsPerVolt;
  gLink.stimulusScale = stimulusScale;
  gLink.interval = sampleInterval;
  AmplSim::SetAnswer(&Answer);
}

void AttachMux(int32_t muxInput) { gLink.mux = muxInput; }

void AttachVmon(int32_t vmonInput, double gain) {
  gLink.vmon = vmonInput;
  gLink.vmonGain = gain;
}

double VoltageMonitor() { return std::clamp(gState.applied * gLink.vmonGain, -10.0, 10.0); }

}  // namespace AmplCell
