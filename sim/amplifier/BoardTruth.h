// BoardTruth: the true calibration constants of a simulated model-9/10
// board, in the units of the scale record, so that a calibration run on the
// board model can be checked against what it should find.
//
// Nominal() holds the values the scale record starts from
// (Q9Scale::LoadDefaults); Offset() departs from them by a settable
// fraction (gains and constants) and a number of DAC units (zeros), each
// in its own direction. Apply() turns the constants into the board model's
// circuit values (BoardSim::Board) and installs the zeros and the
// headstage load that BoardSim reads through Of():
//   - the stimulus DAC's own zero (vcStimZero, DAC units) shifts the
//     stimulus input of every channel;
//   - the pipette-offset DAC's zero (vpOffsetZero) and its scale
//     (vpOffsetScale, DAC units per volt) set the reference channel 0;
//   - the probe offset (volts) shows on mux channel 6 as -offset / 1.33
//     (through the mux amplifier, so the Vp-offset zero that cancels it
//     lies offset x vpOffsetScale x muxGain below vpOffsetZero);
//   - the voltage monitor (BoardSim's V-mon input) shows the stimulus at
//     gain 0.1, or 0.1 / vmonX100Factor with the x100 switch on (register
//     33 bit 0), shifted down by vmonX100Offset;
//   - with the external stimulus source selected (register 32 bit 0) the
//     reference channel 0 adds the test input x (zero DAC - stimScaleZero)
//     x scale DAC / (stimScaleK x 255 x 255), so that the scaler at (0, 255)
//     has the gain -stimScaleZero / (stimScaleK x 255);
//   - outside current clamp, mux channel 14 also shows (probe-offset DAC -
//     probeOffsetDacZero) x 2 mV;
//   - in current clamp, mux channel 14 shows (CC offset DAC - its zero) x
//     0.15 mV;
//   - a loaded headstage (a cell left on the probe) takes 70 % of the
//     leak-conductance injection seen on channel 14;
//   - each current range's HF poles set the probe's HF response (HfSim).
// Boards without installed truth (the default) behave as BoardSim alone.
// Not thread-safe: used by BoardSim under the interface simulator's lock.
#pragma once

#include <cstdint>

namespace BoardTruth {

struct Truth {
  bool installed = false;
  double muxGain = 1.0;        // mux amplifier (scale record TestAdcGain)
  double muxOffset = 0.0;      // V at the mux output
  double stimDacGain = 0.1;    // stimulus DAC to the reference through the mux (StimDacScale)
  double vcStimZero = 0;       // DAC units that zero the stimulus (StimDacOffsetVC)
  double vpOffsetZero = 2048;  // Vp-offset DAC code of no offset (VpOffsetZero)
  double vpOffsetScale = 10240;  // Vp-offset DAC units per volt at the mux (VpOffsetScale)
  double gLeak = 409.6;        // leak-conductance constant (GLeakFactor)
  double gLeakX10 = 10.0;      // the G-leak range switch's factor (GLeakTable.Gains[1])
  double probeOffset = 0.0;    // V
  double probeOffsetDacZero = 2048;  // probe-offset DAC code of no offset (ProbeOffsetDac)
  double stimScaleZero = 128;  // external stimulus scaler's zero DAC value (StimScaleOffset)
  double stimScaleK = -10;     // its scale constant (StimScaleFactor)
  double vmonX100Factor = 0.01;  // 0.1 / the V-mon gain with x100 on (VmonX100Factor)
  double vmonX100Offset = 0.0;   // V-mon reading with x100 off less with it on (VmonX100Offset)
  bool headstageLoaded = false;  // something left connected to the probe
  // CC offset DAC code of no current (CCOffsetDacs, the same for every CC
  // gain here); the current-clamp offset shows on channel 14 at 0.15 mV
  // per DAC unit
  double ccOffsetZero = 2048;
  // HF compensation: each current range's probe response (low, medium,
  // high; HfSim::Range): its main pole and its fast and slow tails, which
  // fix the six HF DAC values that flatten the range (HfSim::Best)
  double hfMainTau[3] = {8e-6, 400e-6, 1.32e-3};
  double hfFastTau[3] = {30e-6, 130e-6, 150e-6}, hfFastAmp[3] = {0.1, 0.25, 0.2};
  double hfSlowTau[3] = {400e-6, 2.5e-3, 6e-3}, hfSlowAmp[3] = {0.05, 0.25, 0.25};
};

// The nominal constants (installed).
Truth Nominal();
// Nominal constants off by `fraction` (gains, constants) and `units` DAC
// units (zeros); the signs alternate with the seed. The main and slow HF
// poles of the medium and high range are off by twice the fraction, the
// fast ones by the fraction.
Truth Offset(uint32_t seed, double fraction, double units);
// Installs the truth for the board and sets its circuit values.
void Apply(int32_t rack, int32_t board, const Truth& truth);
// The board's installed truth (a default, not installed, for others).
const Truth& Of(int32_t rack, int32_t board);
Truth& Edit(int32_t rack, int32_t board);
// The voltage monitor's reading for a stimulus DAC voltage.
double VmonVolts(const Truth& truth, double stimulus, bool x100);
// Removes every board's truth.
void Reset();

}  // namespace BoardTruth
