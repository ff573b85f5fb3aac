// BoardTruth: see BoardTruth.h.
#include "sim/amplifier/BoardTruth.h"

#include "sim/amplifier/BoardSim.h"

namespace BoardTruth {

namespace {
Truth gTruth[BoardSim::kRacks][BoardSim::kBoards];
Truth gScratch;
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
  t.ccOffsetZero += sign(11) * units * 1.5;
  t.probeOffsetDacZero += sign(12) * units * 2;
  t.stimScaleZero += sign(13) * units * 0.5;
  t.stimScaleK *= 1 + sign(14) * fraction;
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
  // The record's stimulus-DAC gain and Vp-offset scale are measured through
  // the mux amplifier, so they include its gain.
  b.vrefGain = truth.stimDacGain / truth.muxGain;
  // The reference channel shows (code - zero) / 2048 x span.
  b.vpOffsetSpan = 2048.0 / (truth.vpOffsetScale * truth.muxGain);
  // The G-leak injection: full DAC x stimulus DAC gain / kGLeak, inverted.
  b.gLeakGain = -4095.0 * truth.stimDacGain / truth.gLeak;
  b.gLeakX10 = truth.gLeakX10;
  b.gLeakFeedThru = 0.0;
  for (int32_t r = 0; r < 3; ++r) {
    HfSim::Range& p = b.hf.range[r];
    p.mainTau = truth.hfMainTau[r];
    p.fastTau = truth.hfFastTau[r];
    p.fastAmp = truth.hfFastAmp[r];
    p.slowTau = truth.hfSlowTau[r];
    p.slowAmp = truth.hfSlowAmp[r];
  }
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
