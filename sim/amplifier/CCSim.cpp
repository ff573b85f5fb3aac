// CCSim: see CCSim.h.
#include "sim/amplifier/CCSim.h"

#include <algorithm>
#include <cmath>

namespace CCSim {

namespace {

// The time-dependent parts, each advanced from its own last time.
struct State {
  // A negative last time marks a part that has not run yet, so its first call only sets the time
  // base.
  double oldTime = -1, oldV = 0;
  bool oldReleased = false;
  double fastTime = -1, fastY = 0;
  double stepTime = -1, stepY = 0;
  double trackTime = -1, trackV = 0;
  // the register image up to the last word (the tracking loop follows it
  // between samples)
  uint16_t registers[48] = {};
  bool haveRegisters = false;
};
State gState;

bool Bit(uint16_t value, int32_t bit) { return ((value >> bit) & 1) != 0; }

// Overwrites `last` even when time stands still or runs back, and then returns 0. A second read at
// the same time therefore leaves the state where it was.
double Elapsed(double& last, double time) {
  double dt = last < 0 ? 0.0 : time - last;
  last = time;
  return dt > 0 ? dt : 0.0;
}

// Exact solution for u held over dt, so long steps stay stable; a tau of 0 or less jumps straight
// to u.
double OnePole(double y, double u, double tau, double dt) { return tau > 0 ? u + (y - u) * std::exp(-dt / tau) : u; }

// The tracking time constant's index of the code in register 25 (0: off).
int32_t TrackIndex(uint16_t code) {
  static constexpr uint16_t kCodes[6] = {0, 14, 12, 8, 13, 9};
  // Starts at 1 because entry 0 stands for off. Code 8 gives index 3, which selects trackTaus[3].
  for (int32_t i = 1; i < 6; ++i)
    if ((code & 0xF) == kCodes[i]) return i;
  return 0;
}

double OldCCOutput(const Circuit& c, const uint16_t* r, const Inputs& in, double time) {
  State& s = gState;
  const double dt = Elapsed(s.oldTime, time);
  const bool released = !Bit(r[33], 1) || Bit(r[32], 3);
  if (!released) {
    s.oldV = 0;
  } else if (s.oldReleased) {
    // The first call that finds the amplifier released leaves V at 0; integration starts with the
    // next one, as the moment of release within the interval is not known here.
    const double scale = Bit(r[24], 0) ? c.oldScale[0] : Bit(r[33], 0) ? c.oldScale[2] : c.oldScale[1];
    const double test = Bit(r[26], 1) ? in.test * c.oldTestGain : 0.0;
    const double u = test - (in.stimulus - c.oldStimZero / 3200.0) * c.oldStimGain * scale;
    // The level where U / oldIntTau balances V / oldLeakTau. With the default taus the factor is
    // 4000: 1 mV heads for 4 V, starting at 4 V/s.
    const double asymptote = u * c.oldLeakTau / c.oldIntTau;
    s.oldV = OnePole(s.oldV, asymptote, c.oldLeakTau, dt);
  }
  s.oldReleased = released;
  return s.oldV;
}

double FastCCOutput(const Circuit& c, const uint16_t* r, const Inputs& in, double time) {
  State& s = gState;
  const double dt = Elapsed(s.fastTime, time);
  const double u = Bit(r[32], 3) ? in.test * c.fastStepGain : 0.0;
  // A pause over 0.1 s, five times the default slow tau, counts as settled.
  if (dt > 0.1) s.fastY = u;
  else s.fastY = OnePole(s.fastY, u, Bit(r[33], 0) ? c.fastTauSlow : c.fastTauFast, dt);
  return s.fastY;
}

double TrueStep(const Circuit& c, const uint16_t* r, const Inputs& in, double time) {
  State& s = gState;
  const double dt = Elapsed(s.stepTime, time);
  const double u = Bit(r[26], 1) ? in.test * c.trueStepGain : 0.0;
  if (dt > 0.01) s.stepY = u;
  else s.stepY = OnePole(s.stepY, u, c.trueStepTau, dt);
  return s.stepY;
}

// Advances the tracked potential to `time` under the registers r.
double TrackedPotential(const Circuit& c, const uint16_t* r, double time) {
  State& s = gState;
  // Taken even with tracking off, so that time spent holding is not made up once tracking starts.
  const double dt = Elapsed(s.trackTime, time);
  const int32_t index = Bit(r[33], 3) ? TrackIndex(r[25]) : 0;
  const double tau = c.trackTaus[index];
  if (index > 0 && tau > 0) {
    // A DAC code of 1047 gives 0.1 V; codes above 2047 give a negative hold.
    const double hold = (2047.0 - r[14]) / 10000.0;
    s.trackV = OnePole(s.trackV, hold, tau, dt);
  }
  return s.trackV;
}

}  // namespace

int32_t CCGainOf(const uint16_t* r) {
  // Any nonzero resistor field counts as medium here; field 0 with register 24 bit 0 clear gives 2
  // + 1 = 3.
  const int32_t resistor = (r[40] >> 2) & 3;
  return (resistor == 0 ? 2 : 0) + (Bit(r[24], 0) ? 0 : 1);
}

Generation FromOptions(uint32_t options) {
  // Tested first, so 0x100 wins when both option bits are set.
  if ((options & 0x100) != 0) return Generation::kTrue;
  if ((options & 0x8) != 0) return Generation::kFast;
  return Generation::kOld;
}

// Scales the values already in the circuit, so a second call compounds the spread. Each draw
// advances one sequence: adding or reordering a line changes the later constants for a given seed.
void Healthy(Circuit& c, uint32_t seed) {
  uint64_t state = 0xD1B54A32D192ED03ull ^ (static_cast<uint64_t>(seed) * 0x100000001B3ull);
  auto uniform = [&state]() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return (static_cast<double>(state >> 11) + 0.5) / 9007199254740992.0;
  };
  auto spread = [&uniform](double& value, double fraction) { value *= 1.0 + fraction * (2.0 * uniform() - 1.0); };
  spread(c.oldIntTau, 0.03);
  spread(c.oldTestGain, 0.005);
  spread(c.oldStimGain, 0.005);
  spread(c.oldVmonGain, 0.005);
  for (double& v : c.oldScale) spread(v, 0.005);
  spread(c.fastStepGain, 0.005);
  spread(c.fastTauSlow, 0.03);
  spread(c.fastTauFast, 0.03);
  spread(c.fastVmonGain, 0.005);
  // Assigned rather than spread, since scaling the nominal 0 would leave it 0.
  c.fastFeedThru = 0.002 * (2.0 * uniform() - 1.0);
  for (double& v : c.fastStimGain) spread(v, 0.005);
  c.trueFeedThru = 0.002 * (2.0 * uniform() - 1.0);
  spread(c.trueStepGain, 0.005);
  spread(c.trueStepTau, 0.03);
  for (double& v : c.trueGains) spread(v, 0.005);
  spread(c.trackMonitorGain, 0.005);
  for (double& v : c.trackTaus) spread(v, 0.03);
}

// Reading a channel can advance the shared state to `time`. On false, `volts` is left untouched.
bool Signal(const Circuit& c, const uint16_t* r, int32_t channel, const Inputs& in, double time, double& volts) {
  switch (c.generation) {
    case Generation::kOld:
      if (channel == 9) {
        volts = OldCCOutput(c, r, in, time);
        return true;
      }
      if (channel == 10) {
        // Must run before the test below, because it refreshes oldReleased from the present
        // registers.
        const double v = OldCCOutput(c, r, in, time);
        if (!gState.oldReleased && !Bit(r[33], 3)) return false;
        volts = v * c.oldVmonGain;
        return true;
      }
      return false;
    case Generation::kFast:
      if (channel == 9) {
        // Run even with the CC select clear, so the pole decays towards 0 meanwhile.
        const double y = FastCCOutput(c, r, in, time);
        volts = Bit(r[32], 3) ? -y : in.test * c.fastFeedThru + in.stimulus * c.fastStimGain[r[33] & 3];
        return true;
      }
      if (channel == 10 && Bit(r[33], 3)) {
        volts = -FastCCOutput(c, r, in, time) * c.fastVmonGain;
        return true;
      }
      return false;
    case Generation::kTrue: {
      const bool currentClamp = Bit(r[33], 3);
      if (channel == 9) {
        volts = in.stimulus * c.trueGains[Bit(r[24], 0) ? 0 : 1];
        return true;
      }
      // Checked before the CC select, so current clamp decides mux 10 when both bits are set.
      if (channel == 10 && currentClamp) {
        volts = -TrackedPotential(c, r, time) * c.trackMonitorGain;
        return true;
      }
      if (channel == 10 && Bit(r[32], 3)) {
        volts = -in.stimulus * c.trueFeedThru;
        return true;
      }
      if (channel == 15 && !currentClamp && !Bit(r[44], 0)) {
        volts = TrueStep(c, r, in, time);
        return true;
      }
      if (channel == 14 && currentClamp) {
        const int32_t g = CCGainOf(r);
        // An offset DAC 100 codes above its zero adds 15 mV.
        volts = in.stimulus * c.trueGains[g] + (r[15] - c.ccOffsetZeros[g]) * 0.00015 + in.extCC;
        return true;
      }
      return false;
    }
  }
  return false;
}

void RegistersChanged(const Circuit& c, const uint16_t* r, double time) {
  State& s = gState;
  // Must precede the copy: the elapsed interval belongs to the old registers, and the new word
  // would otherwise act retroactively. The first call has no earlier image to run under.
  if (c.generation == Generation::kTrue && s.haveRegisters) TrackedPotential(c, s.registers, time);
  std::copy(r, r + 48, s.registers);
  s.haveRegisters = true;
}

void Reset() { gState = State{}; }

}  // namespace CCSim
