#include "sim/amplifier/AmplCell.h"

#include <algorithm>
#include <cmath>

#include "sim/amplifier/AmplSim.h"

namespace AmplCell {

namespace {

struct State {
  double vm = 0, v2 = 0;         // membrane and second compartment
  double lastPipette = 0;        // pipette potential of the previous step
  double iPipette = 0;           // filtered pipette charging current
  double lastCommand = 0;
  double iFast = 0;              // filtered C-fast compensation
  double vSlow = 0;              // C-slow compensation's filtered command
  double cell = 0, compensation = 0;
  uint64_t random = 0x9E3779B97F4A7C15ull;
  bool first = true;
};

Params gParams;
State gState;

struct Link {
  int32_t input = 0;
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

double CurrentGain(const uint16_t* r) {
  static const double kRangeGains[3] = {5e6, 5e8, 5e10};
  int32_t resistor = (r[40] >> 2) & 3;
  int32_t range = resistor == 0 ? 0 : resistor == 3 ? 2 : 1;
  int32_t step = r[31] & 3;
  double factor = (step == 0 ? 1 : step == 1 ? 2 : 4) * ((r[30] & 4) != 0 ? 1 : 10);
  return kRangeGains[range] * factor;
}

double Step(double command, double dt, const uint16_t* r) {
  const Params& p = gParams;
  State& s = gState;
  if (dt <= 0) dt = 1e-5;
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
  // membrane (implicit Euler: stable for any step)
  double g = 1 / p.rAccess + 1 / p.rMembrane;
  double in = vp / p.rAccess;
  if (p.cSlow2 > 0) {
    g += 1 / p.rSlow2;
    in += s.v2 / p.rSlow2;
  }
  double k = dt / p.cMembrane;
  s.vm = (s.vm + k * in) / (1 + k * g);
  if (p.cSlow2 > 0) {
    double k2 = dt / (p.cSlow2 * p.rSlow2);
    s.v2 = (s.v2 + k2 * s.vm) / (1 + k2);
  }
  // pipette capacitance, filtered by its time constant
  double charge = p.cPipette * (vp - s.lastPipette) / dt;
  double a = 1 - std::exp(-dt / p.tauPipette);
  s.iPipette += a * (charge - s.iPipette);
  s.lastPipette = vp;
  double cell = vp / p.rSeal + (vp - s.vm) / p.rAccess + s.iPipette;

  // compensations of the register image
  double dV = command - s.lastCommand;
  s.lastCommand = command;
  double cf1 = (200.0 * (r[43] & 7) + (r[9] & 0xFF)) / 170.667 * 1e-12;
  double cf2 = (200.0 * (r[37] & 0xF) + (r[8] & 0xFF)) / 170.667 * 1e-12;
  double tau2 = ((r[36] & 0xF) + 1) * 5e-7;
  double fast = (cf1 + cf2) * dV / dt;
  s.iFast += (1 - std::exp(-dt / std::max(tau2, 1e-9))) * (fast - s.iFast);
  double compensation = s.iFast;
  uint16_t cslowDac = r[20] & 0xFFF;
  if (cslowDac != 4080) {  // 4080 switches C-slow off
    int32_t segment = (r[34] & 0xF) | ((r[35] & 1) << 4);
    double cs = (2048.0 * segment + cslowDac) / 10000.0 * 1e-11;
    static const int16_t kGsSwitches[4] = {7, 3, 1, 0};
    static const double kGsGains[4] = {0.3, 1, 10, 100};
    double gs = (r[21] & 0xFFF) * GainOfSegment((r[35] >> 1) & 7, kGsSwitches, kGsGains, 4) / 0.41 * 1e-9;
    if (cs > 0 && gs > 0) {
      double before = s.vSlow;
      double ks = dt * gs / cs;
      s.vSlow = (s.vSlow + ks * command) / (1 + ks);
      compensation += cs * (s.vSlow - before) / dt;
    }
  }
  if ((r[38] & 1) != 0) compensation += (r[22] & 0xFFF) / 409.6 * 1e-9 * command;
  double current = cell - compensation;
  if (p.noise > 0) current += p.noise * Gaussian();
  s.cell = cell;
  s.compensation = compensation;
  return std::clamp(current * CurrentGain(r), -10.0, 10.0);
}

double CellCurrent() { return gState.cell; }
double CompensationCurrent() { return gState.compensation; }

namespace {
int16_t Answer(int32_t, int32_t input, int16_t loopback, double time) {
  if (input != gLink.input) return loopback;
  int32_t board = AmplSim::LatchedBoard(0);
  if (board < 0) return 0;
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

}  // namespace AmplCell
