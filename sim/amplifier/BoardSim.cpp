// BoardSim: see BoardSim.h.
#include "sim/amplifier/BoardSim.h"

#include <cmath>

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

double Output(int32_t channel) { return channel >= 0 && channel < 8 ? gModel.outputs[channel] : 0.0; }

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
  for (int32_t i = 0; i < steps; ++i) {
    // semi-implicit Euler of y'' = w^2 (u - y) - (w / q) y'
    m.stimV += h * (w * w * (stimIn - m.stimY) - w / q * m.stimV);
    m.stimY += h * m.stimV;
  }
  m.rsY = rsIn + (m.rsY - rsIn) * std::exp(-dt / tau);
}

}  // namespace

void Reset() {
  gModel = Model{};
  BoardTruth::Reset();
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
  b.gLeakGain = spread(1.0, 0.01);
  b.gLeakX10 = spread(10.0, 0.01);
  b.gLeakFeedThru = spread(0.002, 0.2);
  b.vrefGain = spread(1.0, 0.005);
  b.vrefX2 = spread(2.0, 0.005);
  b.vpOffsetSpan = spread(0.5, 0.02);
  b.stimTo10pF = spread(0.5, 0.01);
  b.rsGain = spread(1.0, 0.01);
  b.rsRange = spread(10.0, 0.01);
  b.rsTauFast = spread(15e-6, 0.05);
  b.rsTauSlow = spread(40e-6, 0.05);
  return b;
}

void AnalogOutput(void*, int32_t, int32_t channel, int16_t value, double) {
  if (channel >= 0 && channel < 8) gModel.outputs[channel] = value / gModel.wiring.unitsPerVolt;
}

bool MuxVolts(int32_t rack, int32_t board, const uint16_t* r, double time, double& volts) {
  const Board& b = Of(rack, board);
  int32_t channel = r[41] & 0xF;
  bool testConnected = (r[45] & 1) == 0 && !b.testDacOpen;
  double testInput = testConnected ? Output(gModel.wiring.testDac) * b.testInputGain : 0.0;
  const BoardTruth::Truth& truth = BoardTruth::Of(rack, board);
  double stimulus = Output(gModel.wiring.stimulusDac) - truth.vcStimZero / gModel.wiring.unitsPerVolt;
  double scaleDac = b.stimScaleDacStuck ? 0.0 : r[4];
  double stimIn = -(testInput * b.stimScaleGain * (1.0 + scaleDac / 255.0) * r[5] / 128.0 + stimulus * b.stimDacGain);
  double rsTerm = (r[38] & 2) != 0 ? r[23] / 4095.0 * b.rsGain * ((r[38] & 4) != 0 ? b.rsRange : 1.0) : 0.0;
  double rsIn = (r[26] & 2) != 0 ? testInput * rsTerm : 0.0;
  Advance(time, stimIn, (r[33] & 4) != 0 ? b.stimFilterFo : b.stimFilterFoOff, b.stimFilterQ, rsIn,
          (r[38] & 8) != 0 ? b.rsTauSlow : b.rsTauFast);
  double signal;
  switch (channel) {
    case 5: signal = testInput; break;
    case 13: signal = (testInput + stimulus) * b.stimulusGain; break;
    case 11: signal = testInput * b.stimBufferGain; break;
    case 10: signal = gModel.stimY; break;
    case 14:
      signal = stimulus * (b.gLeakGain * r[22] / 4095.0 * ((r[38] & 1) != 0 ? b.gLeakX10 : 1.0) + b.gLeakFeedThru);
      if (truth.headstageLoaded) signal *= 0.3;
      if (truth.installed) {
        if (AmplSim::PanelOf(rack, board).currentClamp) signal += (r[15] - truth.ccOffsetZero) * 0.00015;
        else signal += (r[17] - truth.probeOffsetDacZero) * 0.002;
      }
      break;
    case 0:
      signal = stimulus * b.vrefGain * ((r[29] & 8) != 0 ? b.vrefX2 : 1.0) + (r[16] - (truth.installed ? truth.vpOffsetZero : 2048.0)) / 2048.0 * b.vpOffsetSpan;
      if ((r[26] & 2) != 0) signal += testInput + gModel.rsY;
      if (truth.installed && (r[32] & 1) != 0)
        signal += testInput * (r[4] - truth.stimScaleZero) * r[5] / (truth.stimScaleK * 255.0 * 255.0);
      break;
    case 2: signal = stimulus * b.stimTo10pF; break;
    case 6:
      if (!truth.installed) return false;
      signal = -truth.probeOffset / 1.33;
      break;
    default: return false;
  }
  if (channel == b.deadMuxChannel) signal = 0;
  double gain = b.muxGain * (channel == 13 && (r[39] & 2) != 0 ? b.muxX64 : 1.0);
  // The mux amplifier saturates at its rails, before the converter clips.
  double out = std::fmax(-11.0, std::fmin(11.0, signal * gain));
  volts = out + b.muxOffset + (b.noise > 0 ? b.noise * Gauss(gModel.random) : 0.0);
  return true;
}

int16_t Answer(int32_t, int32_t input, int16_t loopback, double) {
  const Wiring& w = gModel.wiring;
  int32_t board = AmplSim::LatchedBoard(0);
  if (board < 0) return loopback;
  const Board& b = Of(0, board);
  const uint16_t* r = AmplSim::Registers(0, board);
  if (input == w.vmonInput && input != w.imonInput) {
    const BoardTruth::Truth& t = BoardTruth::Of(0, board);
    if (!t.installed) return loopback;
    double v = BoardTruth::VmonVolts(t, Output(w.stimulusDac) - t.vcStimZero / w.unitsPerVolt, (r[33] & 1) != 0);
    v += b.noise > 0 ? b.noise * Gauss(gModel.random) : 0.0;
    return static_cast<int16_t>(std::fmax(-32768.0, std::fmin(32767.0, std::round(v * w.unitsPerVolt))));
  }
  if (input != w.imonInput) return loopback;
  double volts = b.imonOffset;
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

void Attach() {
  AmplSim::SetMuxInput(gModel.wiring.muxInput);
  AmplSim::SetMuxInput2(gModel.wiring.muxInput2);
  AmplSim::SetMuxModel(&MuxVolts);
  if (gModel.wiring.imonInput >= 0 || gModel.wiring.vmonInput >= 0) AmplSim::SetAnswer(&Answer);
}

}  // namespace BoardSim
