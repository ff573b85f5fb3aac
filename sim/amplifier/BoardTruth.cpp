// BoardTruth: see BoardTruth.h.
#include "sim/amplifier/BoardTruth.h"

#include <cmath>

#include "sim/amplifier/BoardSim.h"

namespace BoardTruth {

namespace {
Truth gTruth[BoardSim::kRacks][BoardSim::kBoards];
Truth gScratch;

// ---- series conductance, Rs compensation and fraction, filters 1 and 2 ----

// The signs of these constants come from a hash of the seed, apart from the
// seed's own bits that the other constants use.
void OffsetSeriesAndFilters(uint32_t seed, double fraction, double units, Truth& t) {
  auto sign = [seed](uint32_t k) {
    uint32_t h = seed * 0x9E3779B1u + k * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return (h & 1) != 0 ? -1.0 : 1.0;
  };
  t.gSeries *= 1 + sign(1) * fraction;
  t.gSeriesFactors[0] *= 1 + sign(2) * fraction * 0.5;
  t.gSeriesFactors[2] *= 1 + sign(3) * fraction * 0.5;
  t.gSeriesFactors[3] *= 1 + sign(4) * fraction * 0.5;
  t.rsComp *= 1 + sign(5) * fraction;
  t.rsRangeFactor *= 1 + sign(6) * fraction * 0.5;
  t.rsFraction *= 1 + sign(7) * fraction;
  for (uint32_t i = 0; i < 4; ++i) t.f1Bandwidth[i] *= 1 + sign(8 + i) * fraction * 0.5;
  t.f2Section1 *= 1 + sign(12) * fraction;
  t.f2Section2 *= 1 + sign(13) * fraction;
  t.f2OffsetImon += sign(14) * units * 0.5;
  t.f2OffsetVmon += sign(15) * units * 0.5;
}

double TwoPoleSquared(double f, double fo, double q) {
  double x = f / fo;
  return 1.0 / ((1 - x * x) * (1 - x * x) + x * x / (q * q));
}

// The circuit's own constants for the truth: the C-slow network's time
// constants at DAC 410 for the single switch bits, the Rs terms, filter 1's
// corners (found by bisection for the board's own Q and probe poles),
// filter 2's Hz per code and its offset DAC's null.
void ApplySeriesAndFilters(const Truth& t, BoardSim::Board& b) {
  BoardSim::CapPath& p = b.cap;
  const double* f = t.gSeriesFactors;
  const double tauUnit = 10.0 * t.gSeries / 410.0;  // the unit setting at DAC 410
  p.gsTau[3] = tauUnit / f[1];                       // word 3
  p.gsTau[2] = tauUnit / f[2];                       // word 1
  p.gsTau[0] = tauUnit / f[3];                       // word 0
  p.gsTau[1] = p.gsTau[0] * f[1] / f[0];            // word 4: bit 3 makes word 7 of word 3
  p.rsFracFull = t.rsFraction;
  b.rsFeedThru = 0.0;
  b.rsGain = -4095.0 / t.rsComp;
  b.rsRange = t.rsRangeFactor;
  for (int32_t i = 0; i < 4; ++i) {
    double low = 100, high = 1e7;
    for (int32_t k = 0; k < 100; ++k) {
      double mid = std::sqrt(low * high);
      if (Minus3dB(mid, b.f1Q[i], b.probeFo, b.probeQ) < t.f1Bandwidth[i]) low = mid;
      else high = mid;
    }
    b.f1Fo[i] = std::sqrt(low * high);
  }
  b.f2HzPerCode = 1.0 / t.f2Section1;
  b.f2Section2Off = t.f2Section1 / t.f2Section2;
  // filter 2 from the mux at channel 5 (test input 0) carries the mux
  // offset to the current monitor, inverted
  const double through = b.muxOffset * b.f2Section1Gain * b.f2Section2Gain * b.imon2Gain;
  b.f2OffsetNull = t.f2OffsetImon - 128.0 / b.f2OffsetSpan * (b.muxOffset + through - b.imonOffset);
}
}  // namespace

Truth Nominal() {
  Truth t;
  t.installed = true;
  return t;
}

Truth Offset(uint32_t seed, double fraction, double units) {
  Truth t = Nominal();
  // Each constant gets its own sign from the seed's bits.
  auto sign = [seed](int32_t bit) { return ((seed >> bit) & 1) != 0 ? -1.0 : 1.0; };
  t.muxGain *= 1 + sign(0) * fraction * 0.25;  // the mux amplifier is close to 1
  t.muxOffset = sign(1) * 0.002;
  t.stimDacGain *= 1 + sign(2) * fraction;
  t.vcStimZero = sign(3) * units;
  t.vpOffsetZero += sign(4) * units;
  t.vpOffsetScale *= 1 + sign(5) * fraction;
  t.gLeak *= 1 + sign(6) * fraction;
  t.gLeakX10 *= 1 + sign(7) * fraction;
  t.probeOffset = sign(8) * 0.003;
  t.vmonX100Factor *= 1 + sign(9) * fraction;
  t.vmonX100Offset = sign(10) * 0.004;
  for (int32_t g = 0; g < 4; ++g) t.ccOffsetZeros[g] += sign(11 + g % 2) * units * (1.5 + 0.25 * g);
  t.oldCCStimZero = sign(15) * units * 0.75;
  t.probeOffsetDacZero += sign(12) * units * 2;
  t.stimScaleZero += sign(13) * units * 0.5;
  t.stimScaleK *= 1 + sign(14) * fraction;
  OffsetSeriesAndFilters(seed, fraction, units, t);
  // capacitance compensation: the constants by the whole fraction, the
  // range-switch bits by 0.4 of it (so that neighbouring settings stay
  // within the 8-bit C-fast DACs' reach of each other); their signs from
  // the seed's bits spread over the word, so that small seeds vary them too
  const uint32_t spread = seed * 2654435761u;
  auto capSign = [spread](int32_t bit) { return ((spread >> bit) & 1) != 0 ? -1.0 : 1.0; };
  t.cFastAmp *= 1 + capSign(16) * fraction;
  for (int32_t k = 0; k < 3; ++k) t.cFast1Bits[k] *= 1 + capSign(17 + k) * fraction * 0.4;
  for (int32_t k = 0; k < 4; ++k) t.cFast2Bits[k] *= 1 + capSign(20 + k) * fraction * 0.4;
  t.cSlow *= 1 + capSign(24) * fraction;
  for (int32_t k = 0; k < 5; ++k) t.cSlowBits[k] *= 1 + capSign(25 + k) * fraction * 0.4;
  t.cInj1pF *= 1 + capSign(30) * fraction;
  t.cInj10pF *= 1 + capSign(31) * fraction;
  // HF poles of the medium and high range
  for (int32_t r = 1; r < 3; ++r) {
    t.hfMainTau[r] *= 1 + sign(2 * r + 1) * 2 * fraction;
    t.hfFastTau[r] *= 1 - sign(2 * r + 3) * fraction;
    t.hfSlowTau[r] *= 1 + sign(2 * r + 6) * 2 * fraction;
  }
  return t;
}

void Apply(int32_t rack, int32_t board, const Truth& truth) {
  Truth& slot = Edit(rack, board);
  slot = truth;
  slot.installed = true;
  BoardSim::Board& b = BoardSim::Of(rack, board);
  b.testInputGain = 1.0;
  b.stimulusGain = 1.0;
  b.muxGain = truth.muxGain;
  b.muxOffset = truth.muxOffset;
  // The circuit's own gains: the mux amplifier's gain acts on what the mux
  // shows, never on the reference or the pipette.
  b.vrefGain = truth.stimDacGain;
  b.vrefX2 = truth.vrefX2;
  // The reference (and the pipette) gets (code - zero) / 2048 x span.
  b.vpOffsetSpan = 2048.0 / truth.vpOffsetScale;
  // The probe-offset DAC's code of no offset is the current path's zero
  // too: the value the calibration finds on channel 14 leaves no offset on
  // the current monitor.
  b.probeOffsetZero = truth.probeOffsetDacZero;
  // The pipette that the current path's probe current flows from sits at
  // the same potential as the one mux 6 shows: after the stimulus DAC's and
  // the Vp-offset DAC's zeros.
  b.pipetteStimZero = truth.vcStimZero;
  b.pipetteVpZero = truth.vpOffsetZero;
  // The G-leak injection, monitor volts per stimulus-DAC volt: full DAC x
  // the command per stimulus-DAC volt / kGLeak, inverted.
  b.gLeakGain = -4095.0 * truth.stimDacGain / truth.gLeak;
  b.gLeakX10 = truth.gLeakX10;
  b.gLeakFeedThru = 0.0;
  for (int32_t g = 0; g < 4; ++g) b.cc.ccOffsetZeros[g] = truth.ccOffsetZeros[g];
  b.cc.oldStimZero = truth.oldCCStimZero;
  // The capacitance compensation, in the circuit's own terms: gains in
  // monitor volts per stimulus-DAC volt (the monitors show the compensation
  // voltages) and capacitors in farads.
  BoardSim::CapPath& cap = b.cap;
  const double perUnit = b.vrefGain / truth.cFastAmp;
  cap.cfFeed = 0.0;
  cap.cf1Dac = cap.cf2Dac = 255.0 * perUnit;
  for (int32_t k = 0; k < 3; ++k) cap.cf1Steps[k] = truth.cFast1Bits[k] * perUnit;
  for (int32_t k = 0; k < 4; ++k) cap.cf2Steps[k] = truth.cFast2Bits[k] * perUnit;
  cap.csDivider = truth.cSlow * b.vrefGain;
  cap.csDac = 1.0;  // the C-slow DAC's full scale
  for (int32_t k = 0; k < 5; ++k) cap.csDividerBits[k] = truth.cSlowBits[k];
  // the G-series time constants hold at the C-slow DAC value the G-series
  // step sets (a tenth of the C-slow constant)
  cap.csTauUnits = truth.cSlow / 10;
  cap.cInj1pF = truth.cInj1pF;
  cap.cInj10pF = truth.cInj10pF;
  cap.cInjSmall = 0.319 * truth.cInj1pF;
  for (int32_t r = 0; r < 3; ++r) {
    HfSim::Range& p = b.hf.range[r];
    p.mainTau = truth.hfMainTau[r];
    p.fastTau = truth.hfFastTau[r];
    p.fastAmp = truth.hfFastAmp[r];
    p.slowTau = truth.hfSlowTau[r];
    p.slowAmp = truth.hfSlowAmp[r];
  }
  ApplySeriesAndFilters(truth, b);
}

double Minus3dB(double fo, double q, double probeFo, double probeQ) {
  auto squared = [&](double f) { return TwoPoleSquared(f, fo, q) * TwoPoleSquared(f, probeFo, probeQ); };
  // upward in small steps to the first point below half power, then bisection
  double f = fo * 0.01, step = 1.005;
  while (squared(f * step) >= 0.5 && f < fo * 100) f *= step;
  double low = f, high = f * step;
  for (int32_t k = 0; k < 60; ++k) {
    double mid = 0.5 * (low + high);
    if (squared(mid) >= 0.5) low = mid;
    else high = mid;
  }
  return 0.5 * (low + high);
}

double SwitchUnits(const double* bits, int32_t count, int32_t switches) {
  double sum = 0;
  for (int32_t k = 0; k < count; ++k)
    if ((switches & (1 << k)) != 0) sum += bits[k];
  return sum;
}

double VmonVolts(const Truth& truth, double stimulus, bool x100) {
  return x100 ? stimulus * 0.1 / truth.vmonX100Factor - truth.vmonX100Offset : stimulus * 0.1;
}

const Truth& Of(int32_t rack, int32_t board) { return Edit(rack, board); }

Truth& Edit(int32_t rack, int32_t board) {
  if (rack < 0 || rack >= BoardSim::kRacks || board < 0 || board >= BoardSim::kBoards) return gScratch;
  return gTruth[rack][board];
}

void Reset() {
  for (auto& rack : gTruth)
    for (Truth& t : rack) t = Truth{};
  gScratch = Truth{};
}

}  // namespace BoardTruth
